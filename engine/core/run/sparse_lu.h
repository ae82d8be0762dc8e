#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <stdexcept>

namespace tarvik {

// Sparse LU factorisation of a square compressed-column matrix (KLU for real matrices, SuperLU
// for complex ones), kept for repeated solves. factorise() orders the columns and factorises;
// refactorise() factorises new values on the same pattern with the pivots of the last
// factorisation while they stay strong enough (and with the full pivot search again when not),
// which is what iterative solvers need when only the values of their matrix change. factorise()
// on the pattern it last saw keeps the column ordering, and on the very values it last fully
// factorised takes the kept factors; its result never depends on what was factorised before.
// T is double or std::complex<double>. Not copyable; movable.
template <typename T>
class SparseLu {
 public:
  using Index = unsigned long long;  // index type of Armadillo's sparse matrices

  SparseLu();
  ~SparseLu();
  SparseLu(SparseLu&&) noexcept;
  SparseLu& operator=(SparseLu&&) noexcept;
  SparseLu(const SparseLu&) = delete;
  SparseLu& operator=(const SparseLu&) = delete;

  // Factorises the n x n matrix given by its column pointers (n + 1), row indices and values.
  // Returns false when the matrix is singular. Throws std::invalid_argument on a malformed
  // pattern.
  bool factorise(std::size_t n, const Index* col_ptrs, const Index* row_indices, const T* values);

  // factorise() of new values (as many as the pattern holds, in its order) on the pattern of the
  // last factorise(), which the caller knows to be unchanged: the pattern is not compared again.
  // std::runtime_error when no pattern is analysed (see analysed()).
  bool factoriseOnSamePattern(const T* values);

  // Factorises new values (as many as the pattern holds, in its order) on the pattern of the
  // last factorise(). Returns false when singular; std::runtime_error when there is no pattern.
  bool refactorise(const T* values);

  // Whether a full factorisation of a pattern factorised before keeps its factors aside, so that
  // factorising the very same values again takes them (default true). Matrices whose values
  // never come back (each solve on other admittances) keep nothing: no copy of the values.
  void setKeepFactors(bool keep);

  // Whether factorise() has analysed a pattern that factoriseOnSamePattern() and refactorise()
  // work on.
  bool analysed() const;

  // Solves A x = b in place on b (n entries). Returns false when nothing is factorised or the
  // solution is not finite (a numerically singular matrix).
  bool solve(T* rhs);

  bool isFactorised() const;
  std::size_t size() const;

  // Armadillo sparse matrices (arma::sp_mat for double, arma::sp_cx_mat for complex).
  template <typename SparseMatrix>
    requires requires(const SparseMatrix& A) { A.n_nonzero; }
  bool factorise(const SparseMatrix& A) {
    A.sync();
    if (A.n_rows != A.n_cols) throw std::invalid_argument("SparseLu: the matrix must be square");
    return factorise(A.n_rows, A.col_ptrs, A.row_indices, A.values);
  }

  // Refactorises when A has the pattern of the last factorisation, else factorises afresh.
  template <typename SparseMatrix>
    requires requires(const SparseMatrix& A) { A.n_nonzero; }
  bool refactorise(const SparseMatrix& A) {
    A.sync();
    if (!samePattern(A.n_rows, A.n_cols, A.n_nonzero, A.col_ptrs, A.row_indices)) {
      return factorise(A);
    }
    return refactorise(A.values);
  }

  // Solves A x = b for a column b (arma::vec or arma::cx_vec), returning x by value.
  template <typename Column>
  bool solve(const Column& b, Column& x) {
    if (b.n_elem != size()) throw std::invalid_argument("SparseLu: right-hand side of wrong size");
    x = b;
    return solve(x.memptr());
  }

 private:
  bool samePattern(std::size_t n_rows, std::size_t n_cols, std::size_t nnz, const Index* col_ptrs,
                   const Index* row_indices) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

extern template class SparseLu<double>;
extern template class SparseLu<std::complex<double>>;

using RealSparseLu = SparseLu<double>;
using ComplexSparseLu = SparseLu<std::complex<double>>;

}  // namespace tarvik
