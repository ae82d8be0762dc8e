#pragma once

#include <armadillo>
#include <complex>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/assert.h"

// Column work shared by the data blocks of a numeric circuit: bounds-checked element access,
// whole-column replacement with its length check, active masks and the position picking that
// every block's slice does.
namespace tarvik {

// Element `index` of a column or list; an index at or beyond its length throws std::out_of_range.
template <typename Column>
decltype(auto) elementAt(Column& column, uint64_t index) {
  if (index >= static_cast<uint64_t>(column.size()))
    throw std::out_of_range("index " + std::to_string(index) + " out of range for " +
                            std::to_string(column.size()) + " elements");
  return column[index];
}

// Replaces a whole column; its new value must have exactly `nelm` entries ("Tarvik assertion
// error" otherwise, and the column keeps its value).
template <typename T>
void replaceColumn(arma::Col<T>& column, const arma::Col<T>& value, uint64_t nelm) {
  assertTrue(value.n_elem == nelm);
  column = value;
}

// Sets the real (or imaginary) part of every entry of S, keeping the other part; `val` must have
// as many entries as S ("Tarvik assertion error" otherwise, and S is unchanged).
void setRealParts(arma::cx_vec& S, const arma::vec& val);
void setImagParts(arma::cx_vec& S, const arma::vec& val);

// x element-wise times the active flags, the flags taken as numbers.
template <typename T>
arma::Col<T> masked(const arma::Col<T>& x, const arma::uvec& active) {
  if (x.n_elem != active.n_elem) throw std::runtime_error("Column and active flags sizes do not match");
  arma::Col<T> y(x.n_elem);
  for (arma::uword i = 0; i < x.n_elem; ++i) y[i] = x[i] * static_cast<double>(active[i]);
  return y;
}

// A block's original indices, one per element: otherwise the assertion fails naming the block and
// both counts ("BusData: 3 original indices for 4 elements").
void checkOriginalIndices(const char* block, const arma::uvec& original_indices, uint64_t nelm);

// Throws std::out_of_range unless every position is below n.
void checkPositions(const arma::uvec& positions, uint64_t n);

// The elements at the given (already checked) positions, in their order.
template <typename T>
arma::Col<T> pick(const arma::Col<T>& column, const arma::uvec& positions) {
  arma::Col<T> out(positions.n_elem);
  for (arma::uword i = 0; i < positions.n_elem; ++i) out[i] = column[positions[i]];
  return out;
}

template <typename T>
std::vector<T> pick(const std::vector<T>& list, const arma::uvec& positions) {
  std::vector<T> out;
  out.reserve(positions.n_elem);
  for (arma::uword p : positions) out.push_back(list[p]);
  return out;
}

}  // namespace tarvik
