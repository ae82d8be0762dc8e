#pragma once

#include <armadillo>
#include <cstddef>

#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/solver_island.h"

namespace tarvik {

// Linearised AC power flow, one sparse solve around the flat profile:
//   [ -Im Yseries(pvpq, pvpq)   Re Ybus(pvpq, pq) ] [ Va(pvpq) ]   [ Re Sbus(pvpq) ]
//   [ -Re Yseries(pq, pvpq)    -Im Ybus(pq, pq)   ] [ dVm(pq)  ] = [ Im Sbus(pq)   ]
// with pvpq = [pv; pq]. PQ magnitudes are 1 + dVm (a reactive load lowers the voltage), PV
// magnitudes |V0|, slack buses keep V0. Converged when the AC mismatch of the result is strictly
// below the tolerance. An unsolvable system gives not converged, error +inf, V = V0. No
// iterations. Yseries comes from SeriesAdmittanceMatrices; island.I0 is checked, not used.
NumericPowerFlowResults solveLinearAc(const SolverIsland& island, const arma::sp_cx_mat& Yseries, double tolerance);

}  // namespace tarvik
