// One entry for every solve. x* = the chosen driver's answer (HiGHS when an outside solver is
// unavailable); when it is not optimal, the slack model of the same rows (lp_model.cpp) is
// solved, every row r with p_r > 0 (slack p_r) or else n_r > 0 (slack -n_r) is reported and
// relaxed, and the relaxed model is solved once more.
#include "lp_interface/lp_solve.h"

#include <array>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "common/console.h"
#include "lp_interface/highs_driver.h"
#include "lp_interface/outside_solvers.h"

namespace tarvik {
namespace {

const char* fallbackMessage(LpSolvers solver) {
  switch (solver) {
    case LpSolvers::Xpress: return "Xpress not available, falling back to Highs\n";
    case LpSolvers::Gurobi: return "Gurobi not available, falling back to Highs\n";
    case LpSolvers::CPLEX: return "Cplex not available, falling back to Highs\n";
    default: return "SCIP not available, falling back to Highs\n";
  }
}

// Per LpSolvers code: whether this process has warned that the solver is replaced by HiGHS
// (process-wide by nature: the warning is once per process, as the library look-up is).
std::array<std::atomic<bool>, 6> fallback_warned{};

// A solver replaced by HiGHS is never quiet: the first replacement of each solver in the process is
// a warning on standard error whatever verbose says (its library is looked for once per process,
// so every later solve is replaced the same way); with verbose every later solve says so in its
// trace as well.
void reportFallback(LpSolvers solver, bool verbose) {
  const bool first = !fallback_warned[static_cast<std::size_t>(solver)].exchange(true);
  if (first) ConsoleText(ConsoleStream::Err) << "Warning: " << fallbackMessage(solver);
  else if (verbose) ConsoleText() << fallbackMessage(solver);
}

}  // namespace

LpSolution runLpSolver(const LpModel& model, LpSolvers solver, bool parallel,
                       std::size_t n_threads, double ipm_tolerance, bool verbose,
                       const std::optional<LpSolution>& warm_start) {
  const int code = static_cast<int>(solver);
  if (code < 1 || code > 5) throw std::runtime_error("Unspecified solver :(");
  if (solver != LpSolvers::Highs) {
    if (isOutsideSolverAvailable(solver)) return solveWithOutsideSolver(solver, model, verbose);
    reportFallback(solver, verbose);
  }
  HighsDriver driver(parallel, n_threads, verbose, ipm_tolerance);
  LpSolution solution;
  driver.solve(solution, model, warm_start);
  return solution;
}

InfeasibilityReport analyzeInfeasibilities(const LpModel& model, LpSolvers solver, bool parallel,
                                           std::size_t n_threads, double ipm_tolerance,
                                           bool verbose) {
  InfeasibilityReport report;
  LpModel slack = model.clone();
  slack.makeSlackModel();
  const LpSolution solution =
      runLpSolver(slack, solver, parallel, n_threads, ipm_tolerance, verbose, std::nullopt);
  const arma::vec pos = solution.getVarRange("slack_solve_pos");
  const arma::vec neg = solution.getVarRange("slack_solve_neg");
  const auto& rows = slack.getConstraints();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double v = 0.0;
    if (pos[i] > 0.0) v = pos[i];
    else if (neg[i] > 0.0) v = -neg[i];
    else continue;
    LogEntry entry;
    entry.type = "Infeasible constraint";
    entry.message = rows[i]->toString();
    entry.severity = static_cast<int>(LogSeverity::Error);
    entry.element = "Constraint";
    entry.name = rows[i]->getName();
    entry.idx = i;
    report.report.add(std::move(entry), v, 0.0, 0.0);
    report.addRow(i, v);
  }
  return report;
}

LpSolveResult solveLpModel(LpModel& model, LpSolvers solver, bool parallel, std::size_t n_threads,
                           double ipm_tolerance, bool verbose,
                           const std::optional<LpSolution>& warm_start) {
  LpSolveResult result;
  result.solution =
      runLpSolver(model, solver, parallel, n_threads, ipm_tolerance, verbose, warm_start);
  if (result.solution.isOptimal()) return result;

  if (verbose) ConsoleText() << "Analyzing the infeasibilities...\n";
  const InfeasibilityReport analysis =
      analyzeInfeasibilities(model, solver, parallel, n_threads, ipm_tolerance, verbose);
  result.report.addAll(analysis.report);
  if (verbose) {
    ConsoleText() << "Infeasiblity report\n";
    analysis.report.print();
    ConsoleText() << "\n" << "Relaxing the infeasibilities...\n";
  }
  model.relaxConstraints(analysis);
  result.solution =
      runLpSolver(model, solver, parallel, n_threads, ipm_tolerance, verbose, std::nullopt);
  result.relaxed = true;
  return result;
}

std::vector<std::string> getAvailableSolverStrList() {
  std::vector<std::string> out;
  const std::pair<LpSolvers, const char*> outside[] = {{LpSolvers::Xpress, "XPRESS"},
                                                       {LpSolvers::Gurobi, "GUROBI"},
                                                       {LpSolvers::CPLEX, "CPLEX"},
                                                       {LpSolvers::Scip, "SCIP"}};
  for (const auto& [solver, name] : outside)
    if (isOutsideSolverAvailable(solver)) out.push_back(name);
  out.push_back("HIGHS");
  return out;
}

}  // namespace tarvik
