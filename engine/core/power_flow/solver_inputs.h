#pragma once

#include <armadillo>
#include <cstddef>

namespace tarvik {

// Checks of the inputs every solver receives from its caller; a solver never indexes with an
// unchecked value.

// std::invalid_argument "Power flow: <what> has N entries, expected M" when the sizes differ.
void requireSize(arma::uword actual, std::size_t expected, const char* what);

// std::out_of_range when an index is at or beyond nbus.
void requireBusIndices(const arma::uvec& indices, std::size_t nbus, const char* what);

}  // namespace tarvik
