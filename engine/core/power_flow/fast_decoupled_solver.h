#pragma once

#include <armadillo>
#include <cstddef>

#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/solver_island.h"

namespace tarvik {

// Fast-decoupled power flow: angle half-iterations B1 dVa = P and magnitude half-iterations
// B2 dVm = Q, with P and Q the active and reactive mismatches (calculated minus specified,
// divided by |V|) at the no_slack and pq buses of island.indices. B1 and B2
// (FastDecoupledMatrices, in the order of no_slack and pq) are factorised once per call and every
// half-iteration reuses the factors.
// Converged when both mismatch norms are strictly below the tolerance. A factorisation or solve
// that fails ends the try as not converged with error +inf.
// Sizes are checked: std::invalid_argument for a column or matrix of the wrong size,
// std::out_of_range for a bus index beyond nbus.
NumericPowerFlowResults solveFastDecoupled(const SolverIsland& island, const arma::sp_mat& B1, const arma::sp_mat& B2,
                                           double tolerance, std::size_t max_iter);

}  // namespace tarvik
