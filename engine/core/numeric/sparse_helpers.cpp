/*
 * Finds the column of each row's entry, builds diagonals and changes single entries of unsigned
 * incidence matrices, with checks that refuse positions outside the matrix and negative values.
 */
#include "numeric/sparse_helpers.h"

namespace tarvik {

arma::uvec rowColumnPositions(const UwordSpMat& M) {
  M.sync();
  arma::uvec out(M.n_rows, arma::fill::zeros);
  for (arma::uword j = 0; j < M.n_cols; ++j)
    for (arma::uword k = M.col_ptrs[j]; k < M.col_ptrs[j + 1]; ++k) out[M.row_indices[k]] = j;
  return out;
}

UwordSpMat sparseDiagonal(const arma::uvec& v) {
  arma::uvec col_ptrs(v.n_elem + 1);
  std::vector<arma::uword> rows, values;
  col_ptrs[0] = 0;
  for (arma::uword i = 0; i < v.n_elem; ++i) {
    if (v[i] != 0) {
      rows.push_back(i);
      values.push_back(v[i]);
    }
    // Written for a zero element too, leaving its column empty: v = {3, 0, 5} gives column starts
    // 0, 1, 1, 2 and rows 0, 2.
    col_ptrs[i + 1] = rows.size();
  }
  return UwordSpMat(arma::uvec(rows), col_ptrs, arma::uvec(values), v.n_elem, v.n_elem);
}

void setSparseValue(UwordSpMat& M, uint64_t row, uint64_t col, arma::uword value) {
  if (row >= M.n_rows || col >= M.n_cols)
    throw std::out_of_range("position (" + std::to_string(row) + ", " + std::to_string(col) +
                            ") outside a " + std::to_string(M.n_rows) + " x " +
                            std::to_string(M.n_cols) + " matrix");
  M(row, col) = value;
}

arma::uword connectionValue(int32_t value) {
  // Checked before the cast, which would turn -1 into the largest unsigned value.
  if (value < 0) throw std::invalid_argument("A connection value cannot be negative: " + std::to_string(value));
  return static_cast<arma::uword>(value);
}

}  // namespace tarvik
