#pragma once

#include <armadillo>
#include <cstddef>

#include "common/logger.h"
#include "numeric/admittance_matrices.h"
#include "power_flow/numeric_power_flow_results.h"

namespace tarvik {

// Linearised AC power flow, one sparse solve around the flat profile:
//   [ -Im Yseries(pvpq, pvpq)   Re Ybus(pvpq, pq) ] [ Va(pvpq) ]   [ Re Sbus(pvpq) ]
//   [ -Re Yseries(pq, pvpq)    -Im Ybus(pq, pq)   ] [ dVm(pq)  ] = [ Im Sbus(pq)   ]
// with pvpq = [pv; pq]. PQ magnitudes are 1 + dVm (a reactive load lowers the voltage), PV
// magnitudes |V0|, slack buses keep V0. Converged when the AC mismatch of the result is strictly
// below the tolerance. An unsolvable system gives not converged, error +inf, V = V0. No
// iterations. logger and verbose are part of the common solver arguments and not used.
NumericPowerFlowResults solveLinearAc(std::size_t nbus, std::size_t nbr, Logger& logger,
                                      bool verbose, const AdmittanceMatrices& admittances,
                                      const arma::sp_cx_mat& Yseries, const arma::cx_vec& Sbus,
                                      const arma::cx_vec& I0, const arma::cx_vec& V0,
                                      const arma::uvec& pq, const arma::uvec& pv, double tolerance);

}  // namespace tarvik
