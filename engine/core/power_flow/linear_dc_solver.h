#pragma once

#include <armadillo>
#include <cstddef>

#include "numeric/admittance_matrices.h"
#include "power_flow/numeric_power_flow_results.h"

namespace tarvik {

// Linear DC power flow: the angles of the no_slack buses solve
//   Bbus(no_slack, no_slack) Va = Re Sbus + Vm Re I0 + Vm^2 Re Y0 - Bbus(no_slack, vd) Va(vd)
//                                 - (Btau tap_angle)
// at the no_slack buses; the magnitudes stay |V0| and the slack angles arg V0(vd). Bbus and Btau
// come from LinearMatrices, tap_angle per branch in radians.
// The try is converged when the linear system is solved; its error is then the active-power
// mismatch of the DC model (the residual of that system), not the AC mismatch of the DC voltages.
// An unsolvable system gives not converged, error +inf, V = V0. Scalc is the AC power injection
// at the resulting voltages. `tolerance` is part of the common solver arguments; a direct solve
// does not use it. No iterations.
NumericPowerFlowResults solveLinearDc(std::size_t nbus, std::size_t nbr, const arma::sp_mat& Bbus,
                                      const arma::sp_mat& Btau,
                                      const AdmittanceMatrices& admittances,
                                      const arma::cx_vec& Sbus, const arma::cx_vec& I0,
                                      const arma::cx_vec& Y0, const arma::cx_vec& V0,
                                      const arma::vec& tap_angle, const arma::uvec& vd,
                                      const arma::uvec& no_slack, const arma::uvec& pq,
                                      const arma::uvec& pv, double tolerance);

}  // namespace tarvik
