/*
 * Builds sparse matrices by working directly on Armadillo's compressed column arrays: a submatrix
 * picked by index lists, four blocks joined into one, and the real or imaginary part of a complex
 * matrix. The builders call sync() before reading, because Armadillo may still hold element writes
 * in a cache outside those arrays. Each then passes row indices, column pointers and values to a
 * constructor, with rows ascending within each column as the format requires.
 */
#include "power_flow/sparse_blocks.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvik {

std::vector<arma::uword> listedRowPositions(arma::uword n_rows, const arma::uvec& rows, const char* message) {
  std::vector<arma::uword> position(n_rows, kUnlisted);
  for (arma::uword i = 0; i < rows.n_elem; ++i) {
    if (rows[i] >= n_rows) throw std::out_of_range(message);
    // A later listing overwrites an earlier one: rows {4, 1, 4} give position[4] = 2 and
    // position[1] = 1, so nothing maps to position 0.
    position[rows[i]] = i;
  }
  return position;
}

template <typename eT>
arma::SpMat<eT> extractSubmatrix(const arma::SpMat<eT>& A, const arma::uvec& rows,
                                 const arma::uvec& cols) {
  A.sync();
  const std::vector<arma::uword> position =
      listedRowPositions(A.n_rows, rows, "extractSubmatrix: row index out of range");
  arma::uvec col_ptrs(cols.n_elem + 1);
  col_ptrs[0] = 0;
  std::vector<std::pair<arma::uword, eT>> column;
  std::vector<arma::uword> row_indices;
  std::vector<eT> values;
  for (arma::uword j = 0; j < cols.n_elem; ++j) {
    // Columns are read straight from the list, so a column listed twice is copied twice, unlike a
    // row.
    if (cols[j] >= A.n_cols) throw std::out_of_range("extractSubmatrix: column index out of range");
    column.clear();
    for (arma::uword k = A.col_ptrs[cols[j]]; k < A.col_ptrs[cols[j] + 1]; ++k) {
      const arma::uword p = position[A.row_indices[k]];
      if (p != kUnlisted) column.emplace_back(p, A.values[k]);
    }
    // The entries come in A's row order, not the list's: with rows {5, 2}, stored rows 2 and 5
    // become positions 1 and 0 and have to change places.
    std::sort(column.begin(), column.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [row, value] : column) {
      row_indices.push_back(row);
      values.push_back(value);
    }
    // Set for a column without entries too, where it repeats the previous pointer.
    col_ptrs[j + 1] = row_indices.size();
  }
  return arma::SpMat<eT>(arma::uvec(row_indices), col_ptrs, arma::Col<eT>(values), rows.n_elem,
                         cols.n_elem);
}

// The template's body is visible only here and the header declares these instances extern, so
// another element type needs its own line in both places.
template arma::SpMat<double> extractSubmatrix(const arma::SpMat<double>&, const arma::uvec&,
                                              const arma::uvec&);
template arma::SpMat<arma::cx_double> extractSubmatrix(const arma::SpMat<arma::cx_double>&,
                                                       const arma::uvec&, const arma::uvec&);

arma::sp_mat stackBlocks(const arma::sp_mat& A11, const arma::sp_mat& A12, const arma::sp_mat& A21,
                         const arma::sp_mat& A22) {
  if (A11.n_rows != A12.n_rows || A21.n_rows != A22.n_rows || A11.n_cols != A21.n_cols ||
      A12.n_cols != A22.n_cols) {
    throw std::invalid_argument("stackBlocks: the blocks do not fit together");
  }
  const arma::sp_mat* left[2] = {&A11, &A21};
  const arma::sp_mat* right[2] = {&A12, &A22};
  const arma::uword top = A11.n_rows;
  const arma::uword n_rows = top + A21.n_rows;
  const arma::uword n_cols = A11.n_cols + A12.n_cols;
  for (const arma::sp_mat* block : {&A11, &A12, &A21, &A22}) block->sync();

  arma::uvec col_ptrs(n_cols + 1);
  col_ptrs[0] = 0;
  std::vector<arma::uword> row_indices;
  std::vector<double> values;
  // The sum is an upper bound, as zeros are skipped below.
  row_indices.reserve(A11.n_nonzero + A12.n_nonzero + A21.n_nonzero + A22.n_nonzero);
  values.reserve(row_indices.capacity());
  for (arma::uword j = 0; j < n_cols; ++j) {
    const bool is_left = j < A11.n_cols;
    const arma::uword c = is_left ? j : j - A11.n_cols;
    // Taking the upper block first and shifting the lower one by top keeps the rows ascending
    // without a sort: with top = 3, row 1 of A21 becomes row 4, after every row of A11.
    for (int half = 0; half < 2; ++half) {
      const arma::sp_mat& M = is_left ? *left[half] : *right[half];
      const arma::uword offset = half == 0 ? 0 : top;
      for (arma::uword k = M.col_ptrs[c]; k < M.col_ptrs[c + 1]; ++k) {
        if (M.values[k] == 0.0) continue;
        row_indices.push_back(M.row_indices[k] + offset);
        values.push_back(M.values[k]);
      }
    }
    col_ptrs[j + 1] = row_indices.size();
  }
  return arma::sp_mat(arma::uvec(row_indices), col_ptrs, arma::vec(values), n_rows, n_cols);
}

namespace {

template <typename Part>
arma::sp_mat partOf(const arma::sp_cx_mat& A, Part part) {
  A.sync();
  arma::vec values(A.n_nonzero);
  for (arma::uword k = 0; k < A.n_nonzero; ++k) values[k] = part(A.values[k]);
  // Both index vectors borrow A's arrays instead of copying them. The const_cast only satisfies
  // the constructor's signature; nothing may write through these views, and they must not outlive
  // A.
  const arma::uvec row_indices(const_cast<arma::uword*>(A.row_indices), A.n_nonzero, /*copy_aux_mem=*/false, /*strict=*/true);
  const arma::uvec col_ptrs(const_cast<arma::uword*>(A.col_ptrs), A.n_cols + 1, /*copy_aux_mem=*/false, /*strict=*/true);
  return arma::sp_mat(row_indices, col_ptrs, values, A.n_rows, A.n_cols);
}

}  // namespace

arma::sp_mat realPart(const arma::sp_cx_mat& A) {
  return partOf(A, [](const arma::cx_double& v) { return v.real(); });
}

arma::sp_mat imagPart(const arma::sp_cx_mat& A) {
  return partOf(A, [](const arma::cx_double& v) { return v.imag(); });
}

}  // namespace tarvik
