#pragma once

#include <stdexcept>
#include <string>

#include "lp_interface/lp_solvers.h"

namespace tarvik {

// Checks the linear and the AC OPF options share: each returns its value when it is in range and
// refuses any other with std::invalid_argument naming it.
inline LpSolvers checkedLpSolver(LpSolvers value) {
  if (value < LpSolvers::Highs || value > LpSolvers::Scip) {
    throw std::invalid_argument("Unknown LP solver " + std::to_string(static_cast<int>(value)));
  }
  return value;
}

inline int checkedCostSegments(int value) {
  if (value < 1) throw std::invalid_argument("cost_segments must be at least 1, not " + std::to_string(value));
  return value;
}

}  // namespace tarvik
