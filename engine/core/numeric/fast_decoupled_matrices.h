#pragma once

#include <armadillo>

#include "numeric/branch_data.h"

namespace tarvik {

// The two constant matrices of the fast-decoupled power flow, reduced to the unknowns of the
// solve: B1 (B', active power against angles) over the non-slack buses and B2 (B'', reactive
// power against magnitudes) over the PQ buses, each in the order of its list.
struct FastDecoupledMatrices {
  arma::sp_mat B1;  // |no_slack| x |no_slack|
  arma::sp_mat B2;  // |pq| x |pq|
};

// B1 from the series reactances alone (taps and resistance ignored); B2 from the reactances with
// the charging, the tap module and the virtual taps of both ends. conn gives the active branches
// (its row count must equal the branch count). no_slack and pq are bus positions without
// repetitions (std::out_of_range for a bus beyond the bus count, std::invalid_argument for one
// listed twice).
FastDecoupledMatrices buildFastDecoupledMatrices(const ConnectivityMatrices& conn,
                                                 const BranchData& branches,
                                                 const arma::uvec& no_slack, const arma::uvec& pq);

}  // namespace tarvik
