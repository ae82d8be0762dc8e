#include "run/sparse_ldlt.h"

#include <amd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tarvik {

void SparseLdlt::analyse(std::size_t n, const Index* col_ptrs, const Index* row_indices) {
  analysed_ = false;
  if (n >= static_cast<std::size_t>(INT_MAX)) throw std::invalid_argument("SparseLdlt: matrix too large");
  const std::size_t nnz = n == 0 ? 0 : col_ptrs[n];
  if (nnz >= static_cast<std::size_t>(INT_MAX)) throw std::invalid_argument("SparseLdlt: matrix too large");
  if (n > 0 && col_ptrs[0] != 0) throw std::invalid_argument("SparseLdlt: malformed column pointers");
  for (std::size_t c = 0; c < n; ++c) {
    if (col_ptrs[c + 1] < col_ptrs[c]) throw std::invalid_argument("SparseLdlt: malformed column pointers");
  }
  for (std::size_t k = 0; k < nnz; ++k) {
    if (row_indices[k] >= n) throw std::invalid_argument("SparseLdlt: row index out of range");
  }
  n_ = static_cast<int>(n);
  col_ptrs_.assign(col_ptrs, col_ptrs + n + 1);
  row_indices_.assign(row_indices, row_indices + nnz);

  order_.resize(n);
  position_.resize(n);
  if (n > 0) {
    const std::vector<int> ap(col_ptrs, col_ptrs + n + 1);
    const std::vector<int> ai(row_indices, row_indices + nnz);
    double info[AMD_INFO];
    const int status = amd_order(n_, ap.data(), ai.data(), order_.data(), nullptr, info);
    if (status != AMD_OK && status != AMD_OK_BUT_JUMBLED) {
      throw std::invalid_argument("SparseLdlt: the ordering failed (AMD status " + std::to_string(status) + ")");
    }
  }
  for (int k = 0; k < n_; ++k) position_[order_[k]] = k;

  // Elimination tree and the entry count of each column of L: row k of L has an entry in every
  // column on the tree paths from the rows of column k of P A P' above the diagonal up to k.
  parent_.assign(n, -1);
  std::vector<int> flag(n, -1);
  std::vector<std::size_t> counts(n, 0);
  for (int k = 0; k < n_; ++k) {
    flag[k] = k;
    const int c = order_[k];
    for (Index p = col_ptrs_[c]; p < col_ptrs_[c + 1]; ++p) {
      for (int i = position_[row_indices_[p]]; i < k && flag[i] != k; i = parent_[i]) {
        if (parent_[i] == -1) parent_[i] = k;
        ++counts[i];
        flag[i] = k;
      }
    }
  }
  l_ptrs_.assign(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k) l_ptrs_[k + 1] = l_ptrs_[k] + counts[k];
  const std::size_t l_nnz = l_ptrs_[n];
  l_rows_.resize(l_nnz);
  l_values_.resize(l_nnz);

  // What each factorisation of row k reads: the entries of column k of P A P' on or above the
  // diagonal, and the columns of L(k, :) in an order in which each comes after the columns it
  // updates (each tree path in order up the tree, the paths last found first), each with the
  // storage slot of L(k, i). The entries of column i of L before that slot are its rows below k.
  upper_ptrs_.assign(n + 1, 0);
  upper_entries_.clear();
  upper_rows_.clear();
  reach_ptrs_.assign(n + 1, 0);
  reach_columns_.resize(l_nnz);
  reach_slots_.resize(l_nnz);
  std::vector<std::size_t> filled(n, 0);
  std::vector<int> stack(n);
  std::fill(flag.begin(), flag.end(), -1);
  std::size_t reached = 0;
  for (int k = 0; k < n_; ++k) {
    flag[k] = k;
    int top = n_;
    const int c = order_[k];
    for (Index p = col_ptrs_[c]; p < col_ptrs_[c + 1]; ++p) {
      int i = position_[row_indices_[p]];
      if (i > k) continue;
      upper_entries_.push_back(p);
      upper_rows_.push_back(i);
      int length = 0;
      for (; flag[i] != k; i = parent_[i]) {
        stack[length++] = i;
        flag[i] = k;
      }
      while (length > 0) stack[--top] = stack[--length];
    }
    upper_ptrs_[k + 1] = upper_entries_.size();
    for (; top < n_; ++top) {
      const int i = stack[top];
      const std::size_t slot = l_ptrs_[i] + filled[i]++;
      l_rows_[slot] = k;
      reach_columns_[reached] = i;
      reach_slots_[reached] = slot;
      ++reached;
    }
    reach_ptrs_[k + 1] = reached;
  }
  d_.resize(n);
  y_.assign(n, 0.0);
  x_.resize(n);
  analysed_ = true;
}

bool SparseLdlt::factorise(const double* values) {
  if (!analysed_) throw std::logic_error("SparseLdlt: factorise() needs analyse()");
  for (int k = 0; k < n_; ++k) {
    for (std::size_t e = upper_ptrs_[k]; e < upper_ptrs_[k + 1]; ++e) y_[upper_rows_[e]] += values[upper_entries_[e]];
    double d = y_[k];
    y_[k] = 0.0;
    for (std::size_t q = reach_ptrs_[k]; q < reach_ptrs_[k + 1]; ++q) {
      const int i = reach_columns_[q];
      const std::size_t slot = reach_slots_[q];
      const double yi = y_[i];
      y_[i] = 0.0;
      for (std::size_t p = l_ptrs_[i]; p < slot; ++p) y_[l_rows_[p]] -= l_values_[p] * yi;
      const double l_ki = yi / d_[i];
      d -= l_ki * yi;
      l_values_[slot] = l_ki;
    }
    // y is all zero again: every row it was given is on the reach, or k.
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    d_[k] = d;
  }
  return true;
}

void SparseLdlt::solve(double* rhs) const {
  const int n = n_;
  for (int k = 0; k < n; ++k) x_[k] = rhs[order_[k]];
  for (int j = 0; j < n; ++j) {
    const double xj = x_[j];
    for (std::size_t p = l_ptrs_[j]; p < l_ptrs_[j + 1]; ++p) x_[l_rows_[p]] -= l_values_[p] * xj;
  }
  for (int j = 0; j < n; ++j) x_[j] /= d_[j];
  for (int j = n - 1; j >= 0; --j) {
    double xj = x_[j];
    for (std::size_t p = l_ptrs_[j]; p < l_ptrs_[j + 1]; ++p) xj -= l_values_[p] * x_[l_rows_[p]];
    x_[j] = xj;
  }
  for (int k = 0; k < n; ++k) rhs[order_[k]] = x_[k];
}

}  // namespace tarvik
