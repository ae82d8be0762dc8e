#pragma once

#include <cstddef>
#include <vector>

#include "grid_fixtures.h"
#include "numeric/q_limits.h"
#include "power_flow/power_flow_options.h"
#include "power_flow/solver_inputs.h"

namespace tarvik::testing {

// A test grid as the Newton-type solvers receive an island (island_power_flow.cpp builds it the
// same way). The island refers to the grid's columns and to q_limits: both must outlive the
// solve, so pass the island straight into the solver call.
inline NewtonIsland newtonIsland(const TestGrid& grid, const QLimits& q_limits,
                                 const std::vector<char>* pinned = nullptr) {
  return {.nbus = grid.nbus(),
          .nbr = grid.nbr(),
          .Ybus = grid.admittances.Ybus,
          .V0 = grid.V0,
          .Sbus = grid.Sbus,
          .I0 = grid.I0,
          .Y0 = grid.Y0,
          .q_limits = q_limits,
          .pinned = pinned};
}

inline NewtonSettings newtonSettings(double tolerance, std::size_t max_iter,
                                     ReactivePowerControlMode q_mode = ReactivePowerControlMode::NoControl) {
  return {.tolerance = tolerance, .max_iter = max_iter, .control_q_mode = q_mode};
}

// Step lengths mu0, mu0 factor, mu0 factor^2, ..., at most backtracks of them.
inline StepSearch stepSearch(double mu0, double factor, std::size_t backtracks) {
  return {.mu0 = mu0, .correction_parameter = factor, .max_backtracks = backtracks};
}

}  // namespace tarvik::testing
