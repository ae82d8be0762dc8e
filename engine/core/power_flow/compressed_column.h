#pragma once

#include <armadillo>

namespace tarvik {

// An Armadillo sparse matrix with the given compressed-column pattern (row indices sorted within
// each column), stored zeros kept: Armadillo's pattern constructor drops zeros, its coordinate
// constructor with check_for_zeros off does not.
template <typename Values>
arma::SpMat<typename Values::elem_type> compressedColumnMatrix(arma::uword n_rows,
                                                               arma::uword n_cols,
                                                               const arma::uword* col_ptrs,
                                                               const arma::uword* row_indices,
                                                               const Values& values) {
  arma::umat locations(2, values.n_elem);
  for (arma::uword c = 0; c < n_cols; ++c) {
    for (arma::uword k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k) {
      locations(0, k) = row_indices[k];
      locations(1, k) = c;
    }
  }
  return arma::SpMat<typename Values::elem_type>(locations, values, n_rows, n_cols, false, false);
}

}  // namespace tarvik
