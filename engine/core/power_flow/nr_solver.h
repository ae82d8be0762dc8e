#pragma once

#include <armadillo>
#include <cstddef>

#include "common/logger.h"
#include "numeric/admittance_matrices.h"
#include "numeric/q_limits.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

// Settles the islands that need no iteration and returns true only when the iteration must run.
// Always copies V0 into results.V. With an admittance matrix of at least one stored entry per
// column, an island of PQ buses only has no source: V = 0, Scalc = Sbus, converged. With fewer
// stored entries than columns the island cannot be solved: not converged, error +inf. Without
// any stored entry: Scalc = Sbus, converged.
bool screenTrivialIsland(NumericPowerFlowResults& results, const arma::sp_cx_mat& Ybus,
                         const arma::cx_vec& Sbus, const arma::cx_vec& V0, arma::uword npq);

// The verbose trace of one trial step of the step-length search: its mismatch, and for the later
// trials the step length that follows.
void printTrialError(std::size_t trial, double error, double mu);

// Newton-Raphson power flow in polar coordinates with a backtracking step search and, when
// control_q_mode is not NoControl, reactive-limit control of the PV buses (controlQLimits).
// Sbus, pv and pq are the solver's own copies: the limit control changes them. Each iteration
// solves J dx = f and steps x - mu dx, mu = mu0, mu0 * correction_parameter, ... for at most
// max_backtracks trials, accepting the first trial that lowers the mismatch; when no trial is
// accepted the solve stops at the last accepted point. A failed solve reports the mismatch of
// its last accepted point, or +inf when the linear system could not be solved.
NumericPowerFlowResults solveNr(std::size_t nbus, std::size_t nbr, Logger& logger, bool verbose,
                                const AdmittanceMatrices& admittances, const arma::cx_vec& V0,
                                arma::cx_vec Sbus, const arma::cx_vec& I0, const arma::cx_vec& Y0,
                                const QLimits& q_limits, arma::uvec pv, arma::uvec pq,
                                double tolerance, std::size_t max_iter,
                                double correction_parameter, std::size_t max_backtracks,
                                double mu0, ReactivePowerControlMode control_q_mode);

}  // namespace tarvik
