#pragma once

#include <algorithm>
#include <armadillo>
#include <cstddef>
#include <numeric>
#include <vector>

#include "numeric/sparse_helpers.h"

// Building compressed-column matrices from (row, column, value) entries, and reading an incidence
// matrix row by row, without any dense intermediate.
namespace tarvik {

// Collects entries and compresses them: entries at one place are summed, rows come out ascending
// within every column, and exact zeros are not stored. Linear in the entries plus the columns,
// with a sort of the entries of each column.
template <typename eT>
class TripletAssembler {
 public:
  TripletAssembler(arma::uword n_rows, arma::uword n_cols, std::size_t expected_entries = 0)
      : n_rows_(n_rows), n_cols_(n_cols) {
    rows_.reserve(expected_entries);
    cols_.reserve(expected_entries);
    values_.reserve(expected_entries);
  }

  void add(arma::uword row, arma::uword col, eT value) {
    rows_.push_back(row);
    cols_.push_back(col);
    values_.push_back(value);
  }

  arma::SpMat<eT> compress() const {
    const std::size_t count = values_.size();
    std::vector<std::size_t> start(n_cols_ + 1, 0);
    for (arma::uword c : cols_) ++start[c + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::size_t> order(count);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t e = 0; e < count; ++e) order[next[cols_[e]]++] = e;

    arma::uvec col_ptrs(n_cols_ + 1);
    std::vector<arma::uword> row_indices;
    std::vector<eT> values;
    row_indices.reserve(count);
    values.reserve(count);
    col_ptrs[0] = 0;
    for (arma::uword c = 0; c < n_cols_; ++c) {
      auto first = order.begin() + static_cast<std::ptrdiff_t>(start[c]);
      auto last = order.begin() + static_cast<std::ptrdiff_t>(start[c + 1]);
      std::sort(first, last, [this](std::size_t a, std::size_t b) { return rows_[a] < rows_[b]; });
      for (auto it = first; it != last;) {
        const arma::uword row = rows_[*it];
        eT sum = eT(0);
        for (; it != last && rows_[*it] == row; ++it) sum += values_[*it];
        if (sum != eT(0)) {
          row_indices.push_back(row);
          values.push_back(sum);
        }
      }
      col_ptrs[c + 1] = row_indices.size();
    }
    return arma::SpMat<eT>(arma::uvec(row_indices), col_ptrs, arma::Col<eT>(values), n_rows_, n_cols_);
  }

 private:
  arma::uword n_rows_;
  arma::uword n_cols_;
  std::vector<arma::uword> rows_;
  std::vector<arma::uword> cols_;
  std::vector<eT> values_;
};

// The stored entries of an incidence matrix, row by row (compressed-row form).
struct IncidenceRows {
  std::vector<std::size_t> ptr;   // row r holds entries ptr[r] .. ptr[r + 1] - 1
  std::vector<arma::uword> col;
  std::vector<arma::uword> val;
};

IncidenceRows incidenceRows(const UwordSpMat& M);

// Incidence of elements that each stand at one bus: element i at bus[i]. Elements by buses (one
// entry per row) or buses by elements (one entry per column), with entries 1.
UwordSpMat elementByBus(const arma::uvec& bus, arma::uword nbus);
UwordSpMat busByElement(const arma::uvec& bus, arma::uword nbus);

}  // namespace tarvik
