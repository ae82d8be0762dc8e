// The SCIP driver: one SCIP instance per solve with the default plugins, one variable per column
// and one linear constraint lhs <= a'x <= rhs per row (±1e20 act as infinite). Values are read
// from the best solution; row duals (LPs) go to row_duals.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lp_interface/outside_drivers.h"
#include "common/console.h"

namespace tarvik {

// Table of C entry points that load fills as a plain array of pointers, so a field's position is
// what binds it to its function. Its order must match kScipNames exactly; a swapped pair would
// still compile and then call the wrong function.
struct ScipDriver::Api {
  using Scip = void;
  using Var = void;
  using Cons = void;
  int (*majorVersion)();
  int (*minorVersion)();
  int (*techVersion)();
  void (*printErrorHeader)(const char*, int);
  void (*printError)(const char*, ...);
  int (*create)(Scip**);
  int (*includeDefaultPlugins)(Scip*);
  int (*createProbBasic)(Scip*, const char*);
  int (*createVarBasic)(Scip*, Var**, const char*, double, double, double, int);
  int (*addVar)(Scip*, Var*);
  int (*createConsBasicLinear)(Scip*, Cons**, const char*, int, Var**, double*, double, double);
  int (*addCons)(Scip*, Cons*);
  int (*setObjsense)(Scip*, int);
  int (*presolve)(Scip*);
  int (*solve)(Scip*);
  int (*solveConcurrent)(Scip*);
  void (*infoMessage)(Scip*, FILE*, const char*, ...);
  int (*getStage)(Scip*);
  void* (*getSols)(Scip*);
  int (*getNSols)(Scip*);
  void* (*getBestSol)(Scip*);
  double (*getSolOrigObj)(Scip*, void*);
  double (*getVarSol)(Scip*, Var*);
  int (*getDualSolVal)(Scip*, Cons*, double*, unsigned int*);
  int (*printStatistics)(Scip*, FILE*);
  int (*releaseVar)(Scip*, Var**);
  int (*releaseCons)(Scip*, Cons**);
  int (*free)(Scip**);
  double (*getSolVal)(Scip*, void*, Var*);
  int (*getStatus)(Scip*);
};

namespace {

// Entry i is looked up and written into slot i of Api. A new entry point needs a field and a name
// at the same position, plus a new count in the assertion below, which compares only the struct's
// size and sees neither order nor the length of this list.
const std::vector<const char*> kScipNames = {
    "SCIPmajorVersion", "SCIPminorVersion", "SCIPtechVersion", "SCIPmessagePrintErrorHeader",
    "SCIPmessagePrintError", "SCIPcreate", "SCIPincludeDefaultPlugins", "SCIPcreateProbBasic",
    "SCIPcreateVarBasic", "SCIPaddVar", "SCIPcreateConsBasicLinear", "SCIPaddCons",
    "SCIPsetObjsense", "SCIPpresolve", "SCIPsolve", "SCIPsolveConcurrent", "SCIPinfoMessage",
    "SCIPgetStage", "SCIPgetSols", "SCIPgetNSols", "SCIPgetBestSol", "SCIPgetSolOrigObj",
    "SCIPgetVarSol", "SCIPgetDualSolVal", "SCIPprintStatistics", "SCIPreleaseVar",
    "SCIPreleaseCons", "SCIPfree", "SCIPgetSolVal", "SCIPgetStatus"};
static_assert(sizeof(ScipDriver::Api) == 30 * sizeof(void*));

// SCIP reports success as 1, not 0, so the usual test against zero would read every good call as a
// failure.
constexpr int kScipOkay = 1;
constexpr int kScipStatusOptimal = 1;  // SCIP 10 numbering
constexpr int kObjSenseMaximize = -1, kObjSenseMinimize = 1;  // SCIP_OBJSENSE_MAXIMIZE, _MINIMIZE
// SCIP_VARTYPE_BINARY, SCIP_VARTYPE_INTEGER, SCIP_VARTYPE_CONTINUOUS of the column kinds.
int scipVarType(char kind) { return kind == 'B' ? 0 : kind == 'I' ? 1 : 3; }

}  // namespace

ScipDriver& ScipDriver::instance() {
  // One per process: the solver library is loaded once into the process and holds its own state.
  static ScipDriver driver;
  return driver;
}

// Searches SCIP_HOME/lib first, then the pyscipopt.libs folder beside each package folder, unless
// TARVIK_SCIP_LIBRARY names the file. Each early return leaves initialised_ false, so
// isAvailable() stays false and the object still exists. The version joins three numbers with
// dots: 9, 2 and 1 give "9.2.1".
ScipDriver::ScipDriver() : api_(new Api{}) {
  std::vector<std::string> folders;
  if (const char* home = std::getenv("SCIP_HOME"); home && *home)
    folders.push_back(std::string(home) + "/lib");
  for (const auto& site : getSolverPackageFolders()) folders.push_back(site + "/pyscipopt.libs");
  const auto [path, found] = locateSolverLibrary(
      {"TARVIK_SCIP_LIBRARY", folders, "libscip(-[0-9a-f]+)?\\.so(\\.[0-9]+)*"});
  if (!found) return;
  found_ = load(path, "", kScipNames, reinterpret_cast<void**>(api_));
  if (!found_) return;
  version_ = std::to_string(api_->majorVersion()) + "." + std::to_string(api_->minorVersion()) +
             "." + std::to_string(api_->techVersion());
  initialised_ = true;
}

// The base destructor closes nothing, so the library has to be closed here. The pointers in the
// table are dead after that and must not be called.
ScipDriver::~ScipDriver() {
  unload();
  delete api_;
}

// Calls go through api_ unchecked, so isAvailable() must hold before this is used. The model is
// built step by step while ok stays true; the first failing step skips the rest, and control still
// reaches release() at the end.
void ScipDriver::solve(LpSolution& solution, const LpModel& model, bool verbose) {
  const LpVarColumnMap columns = model.getVarColumnMap();
  const ColumnArrays c = makeColumnArrays(model, columns);
  // Set before any solver call, so a solve that fails or finds nothing leaves the caller with this
  // empty result and not an earlier one.
  solution = emptySolution(model);
  const auto& rows = model.getConstraints();
  // Bounds and sense are dealt with before the lock and before an instance exists, so an exception
  // from them leaves nothing to release.
  for (const auto& row : rows) checkRowBounds(*row);
  const int sense = solverSense(model.getSense(), kObjSenseMaximize, kObjSenseMinimize);

  // Held until the function returns, so solves through this driver run one after another.
  std::lock_guard<std::mutex> lock(mutex_);
  Api& a = *api_;
  void* scip = nullptr;
  std::vector<void*> vars, conss;
  // Returns true when the step failed. A code of 0 also counts as failure but prints nothing;
  // other codes go out through SCIP's own error printer with the line of the call.
  auto failed = [&](int code, int line) {
    if (code == kScipOkay) return false;
    if (code != 0) {
      a.printErrorHeader(__FILE__, line);
      a.printError("SCIP error <%d> in function call\n", code);
    }
    return true;
  };
  // Everything made so far is released on every path.
  auto release = [&] {
    // A null instance means create did not succeed, so there is nothing to give back. Otherwise
    // the references to variables and constraints are dropped first, since releasing them needs
    // the instance that free destroys.
    if (!scip) return;
    for (auto& v : vars) a.releaseVar(scip, &v);
    for (auto& k : conss) a.releaseCons(scip, &k);
    a.free(&scip);
  };
  // The && chain stops at the first failure, so the later calls never run on an instance that was
  // not set up.
  bool ok = !failed(a.create(&scip), __LINE__) && !failed(a.includeDefaultPlugins(scip), __LINE__) &&
            !failed(a.createProbBasic(scip, model.getName().c_str()), __LINE__);
  for (std::size_t j = 0; ok && j < c.obj.size(); ++j) {
    void* var = nullptr;
    const int type = scipVarType(c.kind[j]);
    ok = !failed(a.createVarBasic(scip, &var, model.getVars()[j]->nameRef().c_str(), c.lb[j],
                                  c.ub[j], c.obj[j], type),
                 __LINE__);
    if (!ok) break;
    // Stored before addVar, so a variable that was created but could not be added is still
    // released. The position also matters: vars[j] is column j, which the row terms and the
    // reading of values rely on.
    vars.push_back(var);
    ok = !failed(a.addVar(scip, var), __LINE__);
  }
  std::vector<void*> row_vars;
  std::vector<double> row_vals;
  for (std::size_t r = 0; ok && r < rows.size(); ++r) {
    // Both buffers are reused from row to row; clearing keeps the terms of the previous row out of
    // this one.
    row_vars.clear();
    row_vals.clear();
    for (const auto& t : rows[r]->terms()) {
      // Only a message: the coefficient still goes into the row and the solve carries on.
      if (t->getCoef() > 1e15)
        ConsoleText() << "Model error: LP matrix packed vector contains greater than 1e+15 in "
                  << rows[r]->getName() << "\n";
      row_vars.push_back(vars[columnOf(columns, t->getVar1())]);
      row_vals.push_back(t->getCoef());
    }
    void* cons = nullptr;
    ok = !failed(a.createConsBasicLinear(scip, &cons, rows[r]->getName().c_str(),
                                         static_cast<int>(row_vars.size()), row_vars.data(),
                                         row_vals.data(), rows[r]->getLowerBound(),
                                         rows[r]->getUpperBound()),
                 __LINE__);
    if (!ok) break;
    // Same rule as for variables: kept before it is added, and conss[r] stays row r for the duals.
    conss.push_back(cons);
    ok = !failed(a.addCons(scip, cons), __LINE__);
  }
  if (ok) ok = !failed(a.setObjsense(scip, sense), __LINE__);
  if (ok) {
    a.infoMessage(scip, nullptr, "\n");
    ok = !failed(a.presolve(scip), __LINE__);
  }
  if (ok) {
    a.infoMessage(scip, nullptr, "\nSolving...\n");
    ok = !failed(a.solveConcurrent(scip), __LINE__);
  }
  if (ok) {
    int stage = a.getStage(scip);
    // When the concurrent solve ends in none of these three stages, the ordinary solve runs. The
    // stage read again afterwards decides whether there is a result to take.
    if (stage != 5 && stage != 9 && stage != 10) a.solve(scip);
    stage = a.getStage(scip);
    if ((stage == 5 || stage == 9 || stage == 10) && a.getNSols(scip) >= 1) {
      void* best = a.getBestSol(scip);
      // SCIP received only the column coefficients, so the model's constant term is added here.
      solution.setObjective(a.getSolOrigObj(scip, best) + model.getObjective()->getConstant());
      for (std::size_t j = 0; j < vars.size(); ++j)
        solution.setColValue(j, a.getSolVal(scip, best, vars[j]));
      // Duals are read only for models without integer columns. A row whose dual cannot be read
      // keeps the value from the empty solution.
      if (!c.has_integers) {
        for (std::size_t r = 0; r < conss.size(); ++r) {
          double dual = 0.0;
          unsigned int bound = 0;
          if (a.getDualSolVal(scip, conss[r], &dual, &bound) == kScipOkay)
            solution.setRowDual(r, dual);
        }
      }
      // One solution is enough to count as solved; optimal also needs SCIP's final status. A run
      // that stops early with a feasible point is therefore solved but not optimal.
      solution.setSolved(true);
      solution.setOptimal(a.getStatus(scip) == kScipStatusOptimal);
    }
    if (verbose) a.printStatistics(scip, nullptr);
  }
  // Must come after the last read, because the best solution and the statistics belong to the
  // instance.
  release();
}

}  // namespace tarvik
