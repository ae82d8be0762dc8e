#pragma once

#include <armadillo>
#include <cstddef>

#include "common/logger.h"
#include "numeric/admittance_matrices.h"
#include "numeric/q_limits.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/power_flow_options.h"
#include "power_flow/solver_inputs.h"

namespace tarvik {

// Newton-Raphson in polar coordinates with Iwamoto's optimal multiplier: each correction dx
// (J dx = f) is applied as x - mu dx, mu minimising the squared mismatch along dx with its
// second-order term. pv, pq and island.Sbus are the solver's own copies: reactive-limit control
// (control_q_mode Direct) switches PV buses at their limits to PQ. Converged when the mismatch
// is at most the tolerance after an iteration (strictly below it at the start). A Jacobian that
// cannot be factorised or a voltage that is not a number ends the try as not converged; the
// error is then +inf when it is not a finite number.
NumericPowerFlowResults NRI(NewtonIsland island, arma::uvec pv, arma::uvec pq, const NewtonSettings& settings);

// Iwamoto's multiplier for the correction dx at the mismatch f: with b = J dx and the
// second-order term c = dx .* (J2 dx) / 2, J2 the Jacobian at the voltage correction dV, the
// root nearest zero of g0 + g1 mu + g2 mu^2 + g3 mu^3 (the stationary points of |f - mu b +
// mu^2 c|^2 / 2).
double iwamotoMultiplier(const arma::sp_cx_mat& Ybus, const arma::sp_mat& J, const arma::vec& f,
                         const arma::cx_vec& dV, const arma::vec& dx, const arma::uvec& pvpq,
                         const arma::uvec& pq);

// Bernoulli's method on the reversed cubic: x0 = x1 = x2 = 1,
// x_k = -(g1 x_{k-1} + g2 x_{k-2} + g3 x_{k-3}) / g0, returning x_{N-2} / x_{N-1}: the root of
// smallest magnitude when it is real and strictly smallest.
double bernoulliRoot(double g0, double g1, double g2, double g3, std::size_t N);

}  // namespace tarvik
