#pragma once

// Writing one row of a time-by-element matrix from an element column.

#include <armadillo>

namespace tarvik {

// target.row(row) = values.t() (values.st() for complex columns). A matrix without columns (a grid
// without batteries or HVDC lines) has nothing to write; Armadillo would bind a reference to its
// null memory.
template <typename Matrix, typename Column>
void setRow(Matrix& target, arma::uword row, const Column& values) {
  if (target.n_cols == 0) return;
  target.row(row) = arma::strans(values);
}

}  // namespace tarvik
