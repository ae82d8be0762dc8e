// The CPLEX driver: all columns in one call, all rows in one call (sense 'E', 'L', 'G', or 'R'
// from lb with range ub - lb; a free row goes in as 'L' with right-hand side 1e20), then the LP or
// MIP optimiser. Slacks go to row_values; for LPs the duals and reduced costs are read as well.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "common/text.h"
#include "common/console.h"
#include "lp_interface/outside_drivers.h"

namespace tarvik {

// Holds the addresses of the CPLEX C functions, which the driver calls after loading the library
// at run time. The constructor looks for the library, fills this table and opens one environment;
// solve turns a model into arrays, builds a problem in that environment, optimises it and copies
// the results out; the destructor closes the environment and unloads. env_ is shared by the solves
// and guarded by mutex_, while each solve has a problem of its own. solve tests neither the table
// nor env_, so it needs a driver whose constructor got as far as initialised_.
struct CplexDriver::Api {
  using Env = void;
  using Lp = void;
  Env* (*openCPLEX)(int*);
  const char* (*geterrorstring)(const Env*, int, char*);
  int (*setintparam)(Env*, int, int);
  Lp* (*createprob)(const Env*, int*, const char*);
  // The void* members are not called here; they keep the table in step with kCplexNames.
  void* copylp;
  void* copyctype;
  int (*mipopt)(const Env*, Lp*);
  int (*lpopt)(const Env*, Lp*);
  int (*getstat)(const Env*, const Lp*);
  int (*getobjval)(const Env*, const Lp*, double*);
  int (*getnumrows)(const Env*, const Lp*);
  int (*getnumcols)(const Env*, const Lp*);
  int (*getx)(const Env*, const Lp*, double*, int, int);
  int (*getslack)(const Env*, const Lp*, double*, int, int);
  void* writeprob;
  int (*freeprob)(const Env*, Lp**);
  int (*closeCPLEX)(Env**);
  const char* (*version)(const Env*);
  int (*newcols)(const Env*, Lp*, int, const double*, const double*, const double*, const char*,
                 char**);
  int (*addrows)(const Env*, Lp*, int, int, int, const double*, const char*, const int*,
                 const int*, const double*, char**, char**);
  void* newrows;
  void* solution;
  int (*chgobjsen)(const Env*, Lp*, int);
  int (*chgrngval)(const Env*, Lp*, int, const int*, const double*);
  int (*getpi)(const Env*, const Lp*, double*, int, int);
  int (*getdj)(const Env*, const Lp*, double*, int, int);
};

namespace {

// load gets the table as a plain array of pointers, so the n-th name must belong to the n-th
// member of Api. The assertion below checks the number of slots, not their order: two swapped
// names would still compile.
const std::vector<const char*> kCplexNames = {
    "CPXopenCPLEX", "CPXgeterrorstring", "CPXsetintparam", "CPXcreateprob", "CPXcopylp",
    "CPXcopyctype", "CPXmipopt", "CPXlpopt", "CPXgetstat", "CPXgetobjval", "CPXgetnumrows",
    "CPXgetnumcols", "CPXgetx", "CPXgetslack", "CPXwriteprob", "CPXfreeprob", "CPXcloseCPLEX",
    "CPXversion", "CPXnewcols", "CPXaddrows", "CPXnewrows", "CPXsolution", "CPXchgobjsen",
    "CPXchgrngval", "CPXgetpi", "CPXgetdj"};
static_assert(sizeof(CplexDriver::Api) == 26 * sizeof(void*));

constexpr int kMax = -1, kMin = 1;  // CPX_MAX, CPX_MIN
constexpr int kParamScreenOutput = 1035;  // CPX_PARAM_SCRIND

}  // namespace

// The first call runs the search and opens the environment; a failed search is not repeated, since
// later calls return the same object.
CplexDriver& CplexDriver::instance() {
  // One per process: the solver library is loaded once into the process and holds its own state.
  static CplexDriver driver;
  return driver;
}

CplexDriver::CplexDriver() : api_(new Api{}) {
  std::vector<std::string> folders;
  // The variable is matched by prefix, so the environment is scanned instead of asked for one
  // name. CPLEX_STUDIO_BINARIES_X=/a:/b adds /a and /b, ahead of the package folders.
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string::npos || !startsWith(entry, "CPLEX_STUDIO_BINARIES")) continue;
    for (const auto& piece : split(entry.substr(eq + 1), ":")) folders.push_back(piece);
  }
  for (const auto& site : getSolverPackageFolders()) folders.push_back(site + "/cplex/_internal");
  const auto [path, found] =
      locateSolverLibrary({"TARVIK_CPLEX_LIBRARY", folders, "libcplex[0-9]+\\.so"});
  if (!found) return;
  found_ = load(path, "", kCplexNames, reinterpret_cast<void**>(api_));
  if (!found_) return;
  int status = 0;
  env_ = api_->openCPLEX(&status);
  // found_ stays true and initialised_ false here, which tells a library that is present from one
  // that can be used. With no environment open, the message is fetched with a null one.
  if (!env_) {
    char buffer[1024] = {0};
    api_->geterrorstring(nullptr, status, buffer);
    ConsoleText(ConsoleStream::Err) << "Could not open CPLEX environment. " << buffer << '\n';
    return;
  }
  version_ = api_->version(env_);
  initialised_ = true;
}

// The environment must be closed before unload, because closeCPLEX is code of that library.
CplexDriver::~CplexDriver() {
  if (env_) {
    const int status = api_->closeCPLEX(&env_);
    if (status != 0) {
      char buffer[1024] = {0};
      api_->geterrorstring(nullptr, status, buffer);
      ConsoleText(ConsoleStream::Err) << "Could not close CPLEX environment. " << buffer << '\n';
    }
  }
  unload();
  delete api_;
}

// Results gather in a local solution and reach out only in the last line, so an exception on the
// way leaves out as it was. The first error clears ok, which skips the remaining steps but not
// freeprob.
void CplexDriver::solve(LpSolution& out, const LpModel& model, bool verbose) {
  const LpVarColumnMap columns = model.getVarColumnMap();
  const ColumnArrays c = makeColumnArrays(model, columns);
  LpSolution solution = emptySolution(model);
  const auto& rows = model.getConstraints();
  const int sense = solverSense(model.getSense(), kMax, kMin);

  // Rows: sense, right-hand side, ranged rows, the matrix row by row.
  std::vector<char> senses;
  std::vector<double> rhs, range_values;
  std::vector<int> ranged, starts, index;
  std::vector<double> values;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const LpConstraint& row = *rows[r];
    checkRowBounds(row);
    const double lb = row.getLowerBound(), ub = row.getUpperBound();
    if (lb == ub) {
      senses.push_back('E');
      rhs.push_back(ub);
    } else if (lb <= -kLpInfinity) {
      // A free row is 'L' against 1e20: as a range from -1e20 CPLEX 22.2 misjudged feasible models.
      senses.push_back('L');
      rhs.push_back(ub < kLpInfinity ? ub : kLpInfinity);
    } else if (ub >= kLpInfinity) {
      senses.push_back('G');
      rhs.push_back(lb);
    } else {
      // Reached only with two finite, different bounds: 2 <= x + y <= 5 becomes 'R' with
      // right-hand side 2 and range 3.
      senses.push_back('R');
      rhs.push_back(lb);
      ranged.push_back(static_cast<int>(r));
      range_values.push_back(ub - lb);
    }
    starts.push_back(static_cast<int>(values.size()));
    for (const auto& t : row.terms()) {
      index.push_back(columnOf(columns, t->getVar1()));
      values.push_back(t->getCoef());
    }
  }
  // The closing entry lets row r run from starts[r] to starts[r + 1]: rows of 2 and 3 terms give
  // 0, 2, 5.
  starts.push_back(static_cast<int>(values.size()));

  // Taken only now because the arrays above are local; from here on the calls use the shared env_.
  std::lock_guard<std::mutex> lock(mutex_);
  Api& a = *api_;
  void* lp = nullptr;
  auto failed = [&](int code) {
    if (code == 0) return false;
    char buffer[1024] = {0};
    a.geterrorstring(env_, code, buffer);
    ConsoleText() << "Cplex error " << code << ": " << buffer << '\n';
    solution.setOptimal(false);
    solution.setSolved(false);
    return true;
  };
  // Set on every solve, as the parameter stays in the environment and would otherwise carry over
  // from the solve before.
  bool ok = !failed(a.setintparam(env_, kParamScreenOutput, verbose ? 1 : 0));
  if (ok) {
    int status = 0;
    lp = a.createprob(env_, &status, model.getName().c_str());
    // A null problem is a failure even with status 0; there is just no message to print then.
    if (!lp) ok = !(status != 0 ? failed(status) : true);
  }
  if (ok) {
    a.chgobjsen(env_, lp, sense);
    // The kinds are passed only when there are integers: a type array, even an all-continuous one,
    // makes the problem a MIP, which lpopt refuses.
    ok = !failed(a.newcols(env_, lp, static_cast<int>(c.obj.size()), c.obj.data(), c.lb.data(),
                           c.ub.data(), c.has_integers ? c.kind.data() : nullptr, nullptr));
  }
  if (ok)
    ok = !failed(a.addrows(env_, lp, 0, static_cast<int>(rows.size()),
                           static_cast<int>(values.size()), rhs.data(), senses.data(),
                           starts.data(), index.data(), values.data(), nullptr, nullptr));
  // addrows has no argument for ranges, so the widths of the 'R' rows follow in a call of their
  // own, addressed by row index.
  if (ok && !ranged.empty())
    ok = !failed(a.chgrngval(env_, lp, static_cast<int>(ranged.size()), ranged.data(),
                             range_values.data()));
  if (ok) ok = !failed(c.has_integers ? a.mipopt(env_, lp) : a.lpopt(env_, lp));
  double objective = 0.0;
  if (ok) ok = !failed(a.getobjval(env_, lp, &objective));
  if (ok) {
    // The constant is not among the data sent to CPLEX: for 2x + 7 with x = 3 the solver reports 6
    // and 13 is stored.
    solution.setObjective(objective + model.getObjective()->getConstant());
    const int n_rows = a.getnumrows(env_, lp), n_cols = a.getnumcols(env_, lp);
    // The last index is inclusive, 0 to 2 for three columns; with none it would be -1, hence the
    // tests for > 0.
    if (n_cols > 0) ok = !failed(a.getx(env_, lp, solution.getColValues().memptr(), 0, n_cols - 1));
    if (ok && n_rows > 0)
      ok = !failed(a.getslack(env_, lp, solution.getRowValues().memptr(), 0, n_rows - 1));
    if (ok && !c.has_integers) {
      if (n_rows > 0) a.getpi(env_, lp, solution.getRowDuals().memptr(), 0, n_rows - 1);
      if (n_cols > 0) a.getdj(env_, lp, solution.getColDuals().memptr(), 0, n_cols - 1);
    }
  }
  if (ok) {
    // 1 optimal LP, 101 optimal MIP, 102 optimal within the MIP gap; 23 feasible.
    const int status = a.getstat(env_, lp);
    // A feasible solution with status 23 counts as solved but not as optimal.
    solution.setOptimal(status == 1 || status == 101 || status == 102);
    solution.setSolved(status == 1 || status == 101 || status == 102 || status == 23);
  }
  if (lp && a.freeprob(env_, &lp) != 0) {
    solution.setOptimal(false);
    solution.setSolved(false);
  }
  out = std::move(solution);
}

}  // namespace tarvik
