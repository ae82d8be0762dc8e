#include "lp_interface/outside_solvers.h"

#include <stdexcept>

namespace tarvik {

bool isOutsideSolverAvailable(LpSolvers) { return false; }

LpSolution solveWithOutsideSolver(LpSolvers, const LpModel&, bool) {
  throw std::runtime_error("No outside solver is available");
}

}  // namespace tarvik
