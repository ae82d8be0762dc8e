#pragma once

#include <cstdint>

namespace tarvik {

// The LP/MIP solvers an optimisation can be handed to; 0 is no solver.
enum class LpSolvers : int32_t {
  Highs = 1,
  Xpress = 2,
  Gurobi = 3,
  CPLEX = 4,
  Scip = 5,
};

}  // namespace tarvik
