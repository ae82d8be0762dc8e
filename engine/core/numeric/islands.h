#pragma once

#include <armadillo>
#include <vector>

#include "numeric/sparse_helpers.h"

namespace tarvik {

// Bus adjacency diag(bus_active) C' C with C = diag(branch_active) (Cf + Ct), nbus x nbus: entry
// (a, b) is non-zero when bus a is active and an active branch joins a and b. Built branch by
// branch in compressed-column form.
UwordSpMat buildBusAdjacency(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::uvec& branch_active,
                             const arma::uvec& bus_active);

// The electrical islands: per island its active buses, ascending; islands ordered by their
// smallest bus. A depth-first search over the adjacency columns; inactive buses belong to none.
std::vector<arma::uvec> findIslands(const UwordSpMat& adjacency, const arma::uvec& bus_active);

// The islands findIslands finds on buildBusAdjacency's matrix, straight from the incidence
// matrices: the active ends of every active branch are joined (union-find), with no adjacency
// matrix built. Linear in the buses plus the stored entries.
std::vector<arma::uvec> findIslands(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::uvec& branch_active,
                                    const arma::uvec& bus_active);

}  // namespace tarvik
