#pragma once

// Sparse L D L' of a symmetric positive definite matrix: P A P' = L D L', L unit lower triangular,
// D diagonal, P the approximate minimum degree order of A's pattern. The pattern is analysed once
// (order, elimination tree, column counts of L); each factorisation of new values on it is the
// arithmetic alone, row by row (row k of L solves L(0:k, 0:k) D y = column k of P A P' above the
// diagonal, on the rows the elimination tree reaches). It takes about half the work and memory of
// an LU of the same matrix, and no pivot search: a positive definite matrix needs none.
//
// A pivot that is not positive and finite ends the factorisation with false: the matrix is not
// (numerically) positive definite, and the caller solves it another way.

#include <cstddef>
#include <vector>

namespace tarvik {

class SparseLdlt {
 public:
  // Analyses an n x n pattern in compressed-column form holding both triangles of a symmetric
  // matrix (rows sorted or not; the entries below the diagonal are read as those above it).
  // Throws std::invalid_argument on a malformed pattern or when the ordering fails.
  using Index = unsigned long long;  // index type of Armadillo's sparse matrices
  void analyse(std::size_t n, const Index* col_ptrs, const Index* row_indices);
  bool analysed() const { return analysed_; }
  // The next factorisation analyses again (the pattern changed).
  void forget() { analysed_ = false; }

  // Factorises the values of the analysed pattern (in its storage order). False when a pivot is
  // not positive and finite.
  bool factorise(const double* values);

  // x = A^-1 b, in place on b, with the factors of the last factorise() that returned true.
  void solve(double* rhs) const;

 private:
  bool analysed_ = false;
  int n_ = 0;
  std::vector<Index> col_ptrs_;     // of A
  std::vector<Index> row_indices_;  // of A
  std::vector<int> order_;                // row/column k of P A P' is order_[k] of A
  std::vector<int> position_;             // its inverse
  std::vector<int> parent_;               // elimination tree of P A P'
  std::vector<std::size_t> l_ptrs_;       // column starts of L
  std::vector<int> l_rows_;
  std::vector<double> l_values_;
  std::vector<double> d_;
  // Per row k of the factorisation: the entries of A it adds (storage position, row of P A P')
  // and the columns of L it reaches, in elimination order, with the slot of L(k, i).
  std::vector<std::size_t> upper_ptrs_;
  std::vector<Index> upper_entries_;
  std::vector<int> upper_rows_;
  std::vector<std::size_t> reach_ptrs_;
  std::vector<int> reach_columns_;
  std::vector<std::size_t> reach_slots_;
  std::vector<double> y_;  // factorisation workspace, all zero between rows
  mutable std::vector<double> x_;
};

}  // namespace tarvik
