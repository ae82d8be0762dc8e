// The Gurobi driver: a model with one column per variable, then one row per constraint ('=', '<',
// '>' or a range; a free row is refused), optimised; values always, duals and reduced costs of
// LPs from "Pi" and "RC". No file is written.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "lp_interface/outside_drivers.h"
#include "common/console.h"

namespace tarvik {

// Holds the addresses of the Gurobi C functions, which the driver calls after loading the library
// at run time. The constructor finds the library, fills this table and starts one environment;
// solve checks the rows, builds a model column by column and row by row, optimises it and reads
// the results back as attributes. The environment is shared by the solves under mutex_, and each
// solve frees the model it made. As solve calls through the table without a test, it needs a
// driver that reached initialised_.
struct GurobiDriver::Api {
  using Env = void;
  using Model = void;
  int (*emptyenv)(Env**);
  int (*startenv)(Env*);
  void* setstrparam;
  int (*setintparam)(Env*, const char*, int);
  int (*newmodel)(Env*, Model**, const char*, int, double*, double*, double*, char*, char**);
  void* addvars;
  int (*setintattr)(Model*, const char*, int);
  int (*addconstr)(Model*, int, int*, double*, char, double, const char*);
  int (*addrangeconstr)(Model*, int, int*, double*, double, double, const char*);
  int (*optimize)(Model*);
  int (*updatemodel)(Model*);
  void* write;
  int (*getintattr)(Model*, const char*, int*);
  int (*getdblattr)(Model*, const char*, double*);
  int (*getdblattrarray)(Model*, const char*, int, int, double*);
  const char* (*geterrormsg)(Env*);
  int (*freemodel)(Model*);
  void (*freeenv)(Env*);
  void (*version)(int*, int*, int*);
};

namespace {

// The order must be that of the members of Api, as load sees the struct as an array of pointers;
// the assertion below catches a missing slot but not a swapped pair. The void* members only hold
// the place of names that are not called here.
const std::vector<const char*> kGurobiNames = {
    "GRBemptyenv", "GRBstartenv", "GRBsetstrparam", "GRBsetintparam", "GRBnewmodel",
    "GRBaddvars", "GRBsetintattr", "GRBaddconstr", "GRBaddrangeconstr", "GRBoptimize",
    "GRBupdatemodel", "GRBwrite", "GRBgetintattr", "GRBgetdblattr", "GRBgetdblattrarray",
    "GRBgeterrormsg", "GRBfreemodel", "GRBfreeenv", "GRBversion"};
static_assert(sizeof(GurobiDriver::Api) == 19 * sizeof(void*));

constexpr int kMaximize = -1, kMinimize = 1;  // GRB_MAXIMIZE, GRB_MINIMIZE

}  // namespace

GurobiDriver& GurobiDriver::instance() {
  // One per process: the solver library is loaded once into the process and holds its own state.
  static GurobiDriver driver;
  return driver;
}

GurobiDriver::GurobiDriver() : api_(new Api{}) {
  std::vector<std::string> folders;
  // An empty GUROBI_HOME counts as unset; otherwise the folder "/lib" would be searched.
  if (const char* home = std::getenv("GUROBI_HOME"); home && *home)
    folders.push_back(std::string(home) + "/lib");
  for (const auto& site : getSolverPackageFolders()) folders.push_back(site + "/gurobipy/.libs");
  const auto [path, found] = locateSolverLibrary(
      {"TARVIK_GUROBI_LIBRARY", folders, "libgurobi[0-9]+\\.so(\\.[0-9]+)*"});
  if (!found) return;
  found_ = load(path, "", kGurobiNames, reinterpret_cast<void**>(api_));
  if (!found_) return;
  // The environment is created first and started second. If the start fails, env_ is already set,
  // so it can supply the message and the destructor still frees it, while initialised_ stays
  // false.
  int code = api_->emptyenv(&env_);
  if (code == 0) code = api_->startenv(env_);
  if (code != 0) {
    ConsoleText(ConsoleStream::Err) << "Gurobi error: " << (env_ ? api_->geterrormsg(env_) : "") << '\n';
    return;
  }
  int major = 0, minor = 0, technical = 0;
  api_->version(&major, &minor, &technical);
  version_ = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(technical);
  initialised_ = true;
}

// freeenv is code of the loaded library, so it has to run before unload.
GurobiDriver::~GurobiDriver() {
  if (handle_ && env_) api_->freeenv(env_);
  unload();
  delete api_;
}

// The caller's solution is replaced by an empty one at once, so a failed step leaves it without an
// optimal mark from an earlier solve. A free row throws before the lock is taken and before a
// model exists, so there is nothing to free.
void GurobiDriver::solve(LpSolution& solution, const LpModel& model, bool verbose) {
  const LpVarColumnMap columns = model.getVarColumnMap();
  ColumnArrays c = makeColumnArrays(model, columns);
  solution = emptySolution(model);
  const auto& rows = model.getConstraints();
  for (const auto& row : rows) {
    checkRowBounds(*row);
    if (row->getLowerBound() <= -kLpInfinity && row->getUpperBound() >= kLpInfinity)
      throw std::runtime_error("Unbounded constraint...not implemented in Gurobi");
  }
  const int sense = solverSense(model.getSense(), kMaximize, kMinimize);

  std::lock_guard<std::mutex> lock(mutex_);
  Api& a = *api_;
  void* grb = nullptr;
  auto failed = [&](int code) {
    if (code == 0) return false;
    ConsoleText() << "Gurobi error " << code << ": " << a.geterrormsg(env_) << '\n';
    return true;
  };
  // Set before newmodel, because a model takes a copy of the environment's parameters and later
  // changes would not reach it.
  bool ok = !failed(a.setintparam(env_, "OutputFlag", verbose ? 1 : 0));
  if (ok)
    ok = !failed(a.newmodel(env_, &grb, model.getName().c_str(), static_cast<int>(c.obj.size()),
                            c.obj.data(), c.lb.data(), c.ub.data(), c.kind.data(), nullptr));
  std::vector<int> index;
  std::vector<double> values;
  // Rows go in one at a time, with index and values reused as buffers; the loop ends at the first
  // row that is refused.
  for (std::size_t r = 0; ok && r < rows.size(); ++r) {
    const LpConstraint& row = *rows[r];
    index.clear();
    values.clear();
    for (const auto& t : row.terms()) {
      // Only a warning: the coefficient still goes into the row as it is.
      if (t->getCoef() > 1e15)
        ConsoleText() << "Model error: LP matrix packed vector contains greater than 1e+15 in "
                  << row.getName() << "\n";
      index.push_back(columnOf(columns, t->getVar1()));
      values.push_back(t->getCoef());
    }
    const double lb = row.getLowerBound(), ub = row.getUpperBound();
    const int n = static_cast<int>(index.size());
    const char* name = row.getName().c_str();
    int code = 0;
    // Free rows were refused above, so an infinite bound leaves one finite side here. 2 <= x + y
    // <= 5 has two and goes to addrangeconstr with both.
    if (lb == ub) code = a.addconstr(grb, n, index.data(), values.data(), '=', ub, name);
    else if (lb <= -kLpInfinity) code = a.addconstr(grb, n, index.data(), values.data(), '<', ub, name);
    else if (ub >= kLpInfinity) code = a.addconstr(grb, n, index.data(), values.data(), '>', lb, name);
    else code = a.addrangeconstr(grb, n, index.data(), values.data(), lb, ub, name);
    ok = !failed(code);
  }
  // Gurobi queues changes to a model; this call brings the added rows in.
  if (ok) ok = !failed(a.updatemodel(grb));
  if (ok) ok = !failed(a.setintattr(grb, "ModelSense", sense));
  if (ok) ok = !failed(a.optimize(grb));
  int status = 0;
  if (ok) ok = !failed(a.getintattr(grb, "Status", &status));
  double objective = 0.0;
  if (ok) ok = !failed(a.getdblattr(grb, "ObjVal", &objective));
  if (ok) {
    // The constant was not given to newmodel, so it is added here: for 2x + 7 with x = 3, ObjVal
    // is 6 and 13 is stored.
    solution.setObjective(objective + model.getObjective()->getConstant());
    // The count is that of the model's own columns. Gurobi adds a helper variable for each range
    // row, placed after them, so three variables and one range row make four columns, of which the
    // first three are read.
    ok = !failed(a.getdblattrarray(grb, "X", 0, static_cast<int>(c.obj.size()),
                                   solution.getColValues().memptr()));
  }
  // Duals and reduced costs exist for a continuous model solved to optimality, which is status 2;
  // a MIP has none to read.
  if (ok && !c.has_integers && status == 2) {
    a.getdblattrarray(grb, "Pi", 0, static_cast<int>(rows.size()), solution.getRowDuals().memptr());
    a.getdblattrarray(grb, "RC", 0, static_cast<int>(c.obj.size()),
                      solution.getColDuals().memptr());
  }
  if (ok) {
    if (status == 2) {
      solution.setOptimal(true);
    } else if (status == 4) {
      ConsoleText() << " Model is infeasible or unbounded \n ";
    } else {
      ConsoleText() << "Gurobi Optimization was stopped early : " << a.geterrormsg(env_) << '\n';
    }
  }
  // Runs after failed steps too, as long as newmodel delivered a model; an error in freeing it
  // withdraws the optimal mark.
  if (grb && a.freemodel(grb) != 0) solution.setOptimal(false);
}

}  // namespace tarvik
