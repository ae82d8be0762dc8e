#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/report_log.h"
#include "lp_interface/infeasibility_report.h"
#include "lp_interface/lp_solution.h"
#include "lp_interface/lp_solvers.h"

namespace tarvik {

// The answer of solveLpModel: the last solution, one report entry per relaxed row, and whether the
// model had to be relaxed and solved again.
struct LpSolveResult {
  LpSolution solution;
  ReportLog report;
  bool relaxed = false;
};

// Solves the model with the chosen solver (HiGHS when an outside one is unavailable). A model
// without an optimal answer is analysed with its slack model, the rows that cannot be met are
// relaxed in `model` itself, and it is solved once more.
LpSolveResult solveLpModel(LpModel& model, LpSolvers solver, bool parallel, std::size_t n_threads,
                           double ipm_tolerance, bool verbose,
                           const std::optional<LpSolution>& warm_start);

// One solve with the chosen driver; "Unspecified solver :(" for a value other than 1 to 5.
LpSolution runLpSolver(const LpModel& model, LpSolvers solver, bool parallel,
                       std::size_t n_threads, double ipm_tolerance, bool verbose,
                       const std::optional<LpSolution>& warm_start);

// The rows whose slack is positive in the optimum of the model's slack model (on a copy).
InfeasibilityReport analyzeInfeasibilities(const LpModel& model, LpSolvers solver, bool parallel,
                                           std::size_t n_threads, double ipm_tolerance,
                                           bool verbose);

// "XPRESS", "GUROBI", "CPLEX", "SCIP" for the available outside solvers, then "HIGHS".
std::vector<std::string> getAvailableSolverStrList();

}  // namespace tarvik
