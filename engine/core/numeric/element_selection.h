#pragma once

#include <armadillo>

#include "numeric/sparse_helpers.h"

// Which elements of a data block belong to a set of buses.
namespace tarvik {

// Ascending indices of the active elements (rows of Cf and Ct, element by bus) whose from bus and
// to bus both lie in `buses`.
arma::uvec selectBranchIndices(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::uvec& buses,
                               const arma::uvec& active);

// Ascending indices of the active elements attached to a bus of `buses`; `connectivity` is element
// by bus (the transpose of an injection block's C). Each element is listed once.
arma::uvec selectInjectionIndices(const UwordSpMat& connectivity, const arma::uvec& buses,
                                  const arma::uvec& active);

// Per column of C (bus by element), the row of its entry: the last one when a column holds several,
// 0 for an empty column.
arma::uvec elementBusIndices(const UwordSpMat& C);

}  // namespace tarvik
