#pragma once

#include <armadillo>
#include <cstddef>

#include "numeric/admittance_matrices.h"
#include "numeric/q_limits.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/power_flow_options.h"
#include "power_flow/solver_inputs.h"

namespace tarvik {

// Levenberg-Marquardt power flow: each iteration solves (H'H + lambda I) dx = H' dz, with H the
// polar Jacobian and dz the mismatch, and adapts lambda from the gain ratio between the achieved
// and the predicted decrease of |dz|^2 / 2. An accepted step moves the voltages by -dx and
// rebuilds H; a rejected one keeps both and raises the damping. pv, pq and island.Sbus are the
// solver's own copies (reactive-limit control with control_q_mode Direct switches PV buses to PQ).
// At least one iteration runs when max_iter >= 1; converged when the mismatch after an iteration
// is at most the tolerance. A system that cannot be factorised ends the try as not converged with
// error +inf (that pass not counted); without iterations the error is the mismatch at V0.
NumericPowerFlowResults solveLevenbergMarquardt(NewtonIsland island, arma::uvec pv, arma::uvec pq,
                                                const NewtonSettings& settings);

}  // namespace tarvik
