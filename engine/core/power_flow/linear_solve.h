#pragma once

#include <armadillo>
#include <cstddef>
#include <functional>

#include "power_flow/numeric_power_flow_results.h"

namespace tarvik {

// The frame the linear power flows share: V starts at V0 and the clock runs around the solve.
// With no PQ and no PV bus the start is the answer (converged, error 0). Otherwise solve(results)
// runs once: it returns false when its system cannot be solved, and the try is then not
// converged with error +inf and V = V0; when it returns true it has set V, Scalc, norm_f and
// converged. Scalc is otherwise the power Ybus draws at V0. No iterations.
NumericPowerFlowResults runLinearSolve(std::size_t nbus, std::size_t nbr, SolverType solver,
                                       const arma::sp_cx_mat& Ybus, const arma::cx_vec& V0,
                                       const arma::uvec& pq, const arma::uvec& pv,
                                       const std::function<bool(NumericPowerFlowResults&)>& solve);

}  // namespace tarvik
