#pragma once

#include <algorithm>
#include <armadillo>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "numeric/sparse_helpers.h"

// Building compressed-column matrices from (row, column, value) entries, and reading an incidence
// matrix row by row, without any dense intermediate.
namespace tarvik {

// Sorts the n entries of one column by row; the rows are distinct, so any sort gives the same
// column. Insertion sort for the few entries a column usually has.
template <typename eT>
void sortColumnEntries(arma::uword* rows, eT* values, std::size_t n) {
  constexpr std::size_t kInsertionSortLimit = 32;
  if (n > kInsertionSortLimit) {
    std::vector<std::pair<arma::uword, eT>> entries(n);
    for (std::size_t i = 0; i < n; ++i) entries[i] = {rows[i], values[i]};
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < n; ++i) std::tie(rows[i], values[i]) = entries[i];
    return;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const arma::uword row = rows[i];
    const eT value = values[i];
    std::size_t j = i;
    for (; j > 0 && rows[j - 1] > row; --j) {
      rows[j] = rows[j - 1];
      values[j] = values[j - 1];
    }
    rows[j] = row;
    values[j] = value;
  }
}

// Closes a column written to entries first .. end - 1 (rows distinct): sorts it unless its rows
// are ascending already and drops its exact zeros; returns the new end.
template <typename eT>
std::size_t closeColumn(arma::uword* rows, eT* values, std::size_t first, std::size_t end, bool sorted) {
  if (!sorted) sortColumnEntries(rows + first, values + first, end - first);
  std::size_t kept = first;
  for (std::size_t e = first; e < end; ++e) {
    if (values[e] == eT(0)) continue;
    rows[kept] = rows[e];
    values[kept] = values[e];
    ++kept;
  }
  return kept;
}

// Builds a compressed-column matrix in place: first how many entries each column gets (count),
// then the entries themselves (add), in any order of columns; a column given more entries than
// counted fails with std::logic_error.
// finish() sums the entries at one place in the order they were added, sorts the rows of every
// column and drops exact zeros. Linear in the entries plus the rows and columns; no entry is
// sorted but within a column whose rows came out of order.
template <typename eT>
class ColumnAssembler {
 public:
  ColumnAssembler(arma::uword n_rows, arma::uword n_cols) : n_rows_(n_rows), n_cols_(n_cols), next_(n_cols + 1, 0) {}

  void count(arma::uword col, std::size_t entries = 1) { next_[col + 1] += entries; }

  void add(arma::uword row, arma::uword col, eT value) {
    if (!reserved_) [[unlikely]] reserve();
    if (next_[col] >= starts_[col + 1]) [[unlikely]] overfull();
    const std::size_t place = next_[col]++;
    rows_[place] = row;
    values_[place] = value;
  }

  arma::SpMat<eT> finish() {
    if (!reserved_) reserve();
    arma::uword* rows = rows_;
    eT* values = values_;
    arma::uword* col_ptrs = const_cast<arma::uword*>(matrix_.col_ptrs);
    // Where the entry of a row stands in the output, and the column it was written for.
    std::vector<std::size_t> where(n_rows_, 0);
    std::vector<arma::uword> column_of(n_rows_, n_cols_);
    std::size_t out = 0;  // next entry written: never beyond the next entry read
    col_ptrs[0] = 0;
    for (arma::uword c = 0; c < n_cols_; ++c) {
      const std::size_t first = out;
      bool sorted = true;
      for (std::size_t in = starts_[c]; in < next_[c]; ++in) {
        const arma::uword row = rows[in];
        if (column_of[row] == c) {
          values[where[row]] += values[in];
          continue;
        }
        column_of[row] = c;
        where[row] = out;
        sorted = sorted && (out == first || rows[out - 1] < row);
        rows[out] = row;
        values[out] = eT(0) + values[in];  // a sum from zero, as every stored value: no negative zeros
        ++out;
      }
      out = closeColumn(rows, values, first, out, sorted);
      col_ptrs[c + 1] = out;
    }
    if (out != matrix_.n_nonzero) matrix_.mem_resize(out);
    return std::move(matrix_);
  }

 private:
  [[noreturn, gnu::noinline]] static void overfull() {
    throw std::logic_error("More entries in a column than counted");
  }

  // Counts become each column's first place; the matrix gets room for every entry.
  void reserve() {
    std::partial_sum(next_.begin(), next_.end(), next_.begin());
    starts_ = next_;
    matrix_ = arma::SpMat<eT>(arma::arma_reserve_indicator(), n_rows_, n_cols_, next_[n_cols_]);
    rows_ = const_cast<arma::uword*>(matrix_.row_indices);
    values_ = const_cast<eT*>(matrix_.values);
    reserved_ = true;
  }

  arma::uword n_rows_;
  arma::uword n_cols_;
  // Before reserve: the count of column c at c + 1; after it: the next place of column c.
  std::vector<std::size_t> next_;
  std::vector<std::size_t> starts_;  // the first place of column c; the total at n_cols
  bool reserved_ = false;
  arma::SpMat<eT> matrix_;
  arma::uword* rows_ = nullptr;  // the matrix's storage, filled column by column
  eT* values_ = nullptr;
};

// Collects entries and compresses them: entries at one place are summed in the order they were
// added, rows come out ascending within every column, and exact zeros are not stored.
template <typename eT>
class SparseAssembler {
 public:
  SparseAssembler(arma::uword n_rows, arma::uword n_cols, std::size_t expected_entries = 0)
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
    ColumnAssembler<eT> M(n_rows_, n_cols_);
    for (const arma::uword c : cols_) M.count(c);
    for (std::size_t e = 0; e < values_.size(); ++e) M.add(rows_[e], cols_[e], values_[e]);
    return M.finish();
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
