#pragma once

#include <armadillo>
#include <cstddef>

#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/solver_island.h"

namespace tarvik {

// Linear DC power flow: the angles of the no_slack buses solve
//   Bbus(no_slack, no_slack) Va = Re Sbus + Vm Re I0 + Vm^2 Re Y0 - Bbus(no_slack, vd) Va(vd)
//                                 - (Btau tap_angle)
// at the no_slack buses; the magnitudes stay |V0| and the slack angles arg V0(vd). Bbus and Btau
// come from LinearMatrices, tap_angle per branch in radians.
// The try is converged when the linear system is solved; its error is then the active-power
// mismatch of the DC model (the residual of that system), not the AC mismatch of the DC voltages:
// a direct solve has no tolerance. An unsolvable system gives not converged, error +inf, V = V0.
// Scalc is the AC power injection at the resulting voltages. No iterations.
NumericPowerFlowResults solveLinearDc(const SolverIsland& island, const arma::sp_mat& Bbus, const arma::sp_mat& Btau,
                                      const arma::vec& tap_angle);

}  // namespace tarvik
