#pragma once

#include <armadillo>
#include <vector>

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

// The stored values of M for writing in place. The element cache is dropped first, so that it
// cannot go stale.
inline arma::cx_double* writableValues(arma::sp_cx_mat& M) {
  M.sync();
  M.mem_resize(M.n_nonzero);
  return arma::access::rwp(M.values);
}

// A square matrix in compressed-column form whose pattern stays fixed while its values are
// refilled: the storage the iterative solvers factorise and refactorise in place.
class SquareCompressedColumn {
 public:
  arma::uword size() const { return col_ptrs_.n_elem == 0 ? 0 : col_ptrs_.n_elem - 1; }
  arma::uword nonZeros() const { return row_indices_.n_elem; }
  const arma::uvec& colPtrs() const { return col_ptrs_; }
  const arma::uvec& rowIndices() const { return row_indices_; }
  const arma::vec& values() const { return values_; }

  // Sets the stored entries at the given storage positions to one value; the pattern stays.
  void fillEntries(const std::vector<arma::uword>& positions, double value) {
    double* values = values_.memptr();
    for (const arma::uword p : positions) values[p] = value;
  }

  // A copy as an Armadillo matrix, stored zeros kept.
  arma::sp_mat toSparse() const {
    return compressedColumnMatrix(size(), size(), col_ptrs_.memptr(), row_indices_.memptr(), values_);
  }

 protected:
  arma::uvec col_ptrs_;
  arma::uvec row_indices_;  // sorted within each column
  arma::vec values_;
};

}  // namespace tarvik
