#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <armadillo>

#include "common/assert.h"
#include "lp_interface/lp_solution.h"

namespace tarvik {

// A named dense table (time step x device) of shared LP objects: variables, expressions or rows.
// Cells are stored column by column and are null until set; the table does not own the model.
template <typename T>
class LpMatrix {
 public:
  using Ptr = std::shared_ptr<T>;

  LpMatrix(std::string name, std::uint64_t n_rows, std::uint64_t n_cols)
      : name_(std::move(name)), n_rows_(n_rows), n_cols_(n_cols), cells_(n_rows * n_cols) {}

  const std::string& getName() const { return name_; }
  std::uint64_t getNumRows() const { return n_rows_; }
  std::uint64_t getNumCols() const { return n_cols_; }
  std::uint64_t getFirstIndex() const { return first_index_; }

  // Cell (r, c); std::out_of_range outside the table.
  Ptr& at(std::uint64_t r, std::uint64_t c) { return cells_[position(r, c)]; }
  const Ptr& at(std::uint64_t r, std::uint64_t c) const { return cells_[position(r, c)]; }

  // Cell (r, c) = items[c] (shared) for every column; items needs at least n_cols elements.
  template <typename Items>
  void setRow(std::uint64_t r, const Items& items) {
    if (r >= n_rows_) throw std::out_of_range("Row " + std::to_string(r) + " is outside the table");
    if (items.size() < n_cols_)
      assertTrue(false, "Row " + std::to_string(r) + " of the table " + name_ + ": " + std::to_string(items.size()) +
                            " items for " + std::to_string(n_cols_) + " columns");
    for (std::uint64_t c = 0; c < n_cols_; ++c) cells_[r + c * n_rows_] = items[c];
  }

  // The cells of row r, columns in order (shared; null cells stay null); std::out_of_range
  // outside the table.
  std::deque<Ptr> getRow(std::uint64_t r) const {
    if (r >= n_rows_) throw std::out_of_range("Row " + std::to_string(r) + " is outside the table");
    std::deque<Ptr> row(n_cols_);
    for (std::uint64_t c = 0; c < n_cols_; ++c) row[c] = cells_[r + c * n_rows_];
    return row;
  }

  // Table of variables: each cell's value in the solution (0 for a null cell).
  arma::mat getValues(const LpSolution& solution) const
    requires std::is_same_v<T, LpVar>
  {
    return fill([&](const Ptr& v) { return solution.getValue(*v); });
  }

  // Table of rows: the dual of the model row each cell holds (0 for a null cell).
  arma::mat getDuals(const LpSolution& solution) const
    requires std::is_same_v<T, LpConstraint>
  {
    const arma::vec& duals = solution.getRowDuals();
    return fill([&](const Ptr& row) {
      const std::size_t p = row->getModelPosition();
      if (p == LpConstraint::kNotStored) throw std::runtime_error("Constraint not in the model");
      if (p >= duals.n_elem) throw std::out_of_range("Constraint is beyond the solution");
      return duals[p];
    });
  }

  // Table of expressions: every set cell merged into one new expression, column by column.
  LpSequencePtr sum() const
    requires std::is_same_v<T, LpSequence>
  {
    auto out = makeLpSequence();
    for (const auto& cell : cells_)
      if (cell) out += cell;
    return out;
  }

  // Table of variables: 1·v for every set cell of row r, columns in order.
  LpSequencePtr rowSum(std::uint64_t r) const
    requires std::is_same_v<T, LpVar>
  {
    auto out = makeLpSequence();
    for (std::uint64_t c = 0; c < n_cols_; ++c)
      if (const auto& v = at(r, c)) out->merge(1.0, v);
    return out;
  }

 private:
  std::size_t position(std::uint64_t r, std::uint64_t c) const {
    if (r >= n_rows_ || c >= n_cols_)
      throw std::out_of_range("Cell (" + std::to_string(r) + ", " + std::to_string(c) +
                              ") is outside the table " + name_);
    return r + c * n_rows_;
  }

  template <typename F>
  arma::mat fill(F value_of) const {
    arma::mat out(n_rows_, n_cols_, arma::fill::zeros);
    for (std::uint64_t c = 0; c < n_cols_; ++c)
      for (std::uint64_t r = 0; r < n_rows_; ++r)
        if (const auto& cell = cells_[r + c * n_rows_]) out(r, c) = value_of(cell);
    return out;
  }

  std::string name_;
  std::uint64_t n_rows_;
  std::uint64_t n_cols_;
  std::deque<Ptr> cells_;
  std::uint64_t first_index_ = 0;
};

// A named list of shared LP objects with their position tuples, in the order they were set.
template <typename T>
class LpTensor {
 public:
  using Ptr = std::shared_ptr<T>;
  using Entry = std::pair<Ptr, std::vector<std::uint64_t>>;

  LpTensor(std::string name, std::uint64_t n_dims, std::vector<std::uint64_t> dims)
      : name_(std::move(name)), n_dims_(n_dims), dims_(std::move(dims)) {}
  LpTensor(std::string name, std::uint64_t d0, std::uint64_t d1, std::uint64_t d2)
      : LpTensor(std::move(name), 3, {d0, d1, d2}) {}

  // Appends the item at (i, j, k); no bounds check, a position set twice is stored twice.
  void set(std::uint64_t i, std::uint64_t j, std::uint64_t k, const Ptr& item) {
    entries_.emplace_back(item, std::vector<std::uint64_t>{i, j, k});
  }

  const std::string& getName() const { return name_; }
  std::uint64_t getNumDims() const { return n_dims_; }
  const std::vector<std::uint64_t>& getDims() const { return dims_; }
  const std::deque<Entry>& getEntries() const { return entries_; }

 private:
  std::string name_;
  std::uint64_t n_dims_;
  std::vector<std::uint64_t> dims_;
  std::deque<Entry> entries_;
};

}  // namespace tarvik
