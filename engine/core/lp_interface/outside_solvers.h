#pragma once

#include <string>

#include "lp_interface/lp_solution.h"
#include "lp_interface/lp_solvers.h"

namespace tarvik {

// The solvers loaded at run time (Xpress, Gurobi, CPLEX, SCIP): one driver per process, created by
// the first request. Available when its library was found, loaded and started.
bool isOutsideSolverAvailable(LpSolvers solver);

// One solve through that solver's driver (which must be available).
LpSolution solveWithOutsideSolver(LpSolvers solver, const LpModel& model, bool verbose);

}  // namespace tarvik
