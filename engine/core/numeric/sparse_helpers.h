#pragma once

#include <algorithm>
#include <armadillo>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Incidence matrices of the numeric circuit: unsigned entries, built in compressed-column form,
// multiplied with columns without conversion to another element type.
namespace tarvik {

// Incidence and connection matrices hold unsigned 64-bit entries, 1 per connection.
using UwordSpMat = arma::SpMat<arma::uword>;

// Per row of M, the column of its stored entry (the last column when a row holds several, 0 for a
// row without entry).
arma::uvec rowColumnPositions(const UwordSpMat& M);

// Square sparse matrix with v on its diagonal; zero elements are not stored.
UwordSpMat sparseDiagonal(const arma::uvec& v);

// The rows and columns of M at the given positions, in their order: element (p, q) of the result is
// M(rows[p], cols[q]). A row listed twice keeps its later place. Built in compressed-column form
// in one pass; linear in M.n_rows plus the entries of the selected columns.
template <typename eT>
arma::SpMat<eT> subMatrix(const arma::SpMat<eT>& M, const arma::uvec& rows, const arma::uvec& cols) {
  M.sync();
  std::vector<arma::uword> place(M.n_rows, 0);
  for (arma::uword k = 0; k < rows.n_elem; ++k) {
    if (rows[k] >= M.n_rows) throw std::out_of_range("row position " + std::to_string(rows[k]) + " out of range");
    place[rows[k]] = k;
  }
  // Kept entries follow the input's ascending rows; with rows not ascending they are put back in
  // order per column so the result stays a valid compressed matrix.
  const bool ascending = std::is_sorted(rows.begin(), rows.end());
  arma::uvec col_ptrs(cols.n_elem + 1);
  std::vector<std::pair<arma::uword, eT>> entries;
  col_ptrs[0] = 0;
  for (arma::uword q = 0; q < cols.n_elem; ++q) {
    if (cols[q] >= M.n_cols) throw std::out_of_range("column position " + std::to_string(cols[q]) + " out of range");
    const std::size_t first = entries.size();
    for (arma::uword k = M.col_ptrs[cols[q]]; k < M.col_ptrs[cols[q] + 1]; ++k) {
      const arma::uword r = M.row_indices[k];
      const arma::uword p = place[r];
      if (p < rows.n_elem && rows[p] == r) entries.emplace_back(p, M.values[k]);
    }
    if (!ascending)
      std::sort(entries.begin() + first, entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    col_ptrs[q + 1] = entries.size();
  }
  arma::uvec row_indices(entries.size());
  arma::Col<eT> values(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    row_indices[k] = entries[k].first;
    values[k] = entries[k].second;
  }
  return arma::SpMat<eT>(row_indices, col_ptrs, values, rows.n_elem, cols.n_elem);
}

// M * x with the unsigned entries of M taken as numbers of x's type.
template <typename T>
arma::Col<T> multiply(const UwordSpMat& M, const arma::Col<T>& x) {
  if (x.n_elem != M.n_cols) throw std::runtime_error("Matrix and vector sizes do not match");
  M.sync();
  arma::Col<T> y(M.n_rows, arma::fill::zeros);
  for (arma::uword j = 0; j < M.n_cols; ++j)
    for (arma::uword k = M.col_ptrs[j]; k < M.col_ptrs[j + 1]; ++k)
      y[M.row_indices[k]] += static_cast<double>(M.values[k]) * x[j];
  return y;
}

// M^T * x, without forming the transpose.
template <typename T>
arma::Col<T> multiplyTransposed(const UwordSpMat& M, const arma::Col<T>& x) {
  if (x.n_elem != M.n_rows) throw std::runtime_error("Matrix and vector sizes do not match");
  M.sync();
  arma::Col<T> y(M.n_cols, arma::fill::zeros);
  for (arma::uword j = 0; j < M.n_cols; ++j)
    for (arma::uword k = M.col_ptrs[j]; k < M.col_ptrs[j + 1]; ++k)
      y[j] += static_cast<double>(M.values[k]) * x[M.row_indices[k]];
  return y;
}

// y = M * x into y (sized here), column by column: no temporary, and none of the transposes that
// Armadillo's product makes for short columns.
template <typename eT>
void multiplyInto(const arma::SpMat<eT>& M, const arma::Col<eT>& x, arma::Col<eT>& y) {
  if (x.n_elem != M.n_cols) throw std::runtime_error("Matrix and vector sizes do not match");
  M.sync();
  y.zeros(M.n_rows);
  for (arma::uword j = 0; j < M.n_cols; ++j) {
    const eT v = x[j];
    for (arma::uword k = M.col_ptrs[j]; k < M.col_ptrs[j + 1]; ++k) y[M.row_indices[k]] += M.values[k] * v;
  }
}

// Sets M(row, col), 0 removing the entry; positions outside M throw std::out_of_range.
void setSparseValue(UwordSpMat& M, uint64_t row, uint64_t col, arma::uword value);

// A connection value given as a signed integer: negative values are refused.
arma::uword connectionValue(int32_t value);

}  // namespace tarvik
