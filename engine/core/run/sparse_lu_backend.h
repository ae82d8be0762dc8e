#pragma once

// What SparseLu asks of a library that factorises with a pivot search (KluBackend for real
// matrices, SuperLuBackend for complex ones), and what it shares with its own fixed-pattern
// refactorisation (FixedPatternLu).
//
// Every part factorises the same thing: P A Q = L U for a square sparse A, with Q a fill-reducing
// column order found once per pattern, P the row order the pivots give, L unit lower and U upper
// triangular. The pivot rule is threshold partial pivoting that prefers the diagonal: the diagonal
// entry of column k of A Q serves as pivot unless it is smaller than kPivotThreshold times the
// largest entry below it. The backends order and pivot; FixedPatternLu reuses their P and Q.

#include <cmath>
#include <complex>
#include <concepts>
#include <vector>

namespace tarvik {

// A square n x n pattern in compressed-column form, with the int indices KLU and SuperLU take.
struct CompressedPattern {
  int n = 0;
  std::vector<int> col_ptrs;     // n + 1 entries
  std::vector<int> row_indices;  // col_ptrs[n] entries
};

// A pivot smaller than this fraction of the largest entry below it is refused: the factorisation
// with pivot search (KLU, SuperLU) then takes a larger one, and a refactorisation on the old pivot
// order hands over to it. Both backends prefer the diagonal with the same test, so their pivots
// pass the refactorisation's test while the values drift little.
inline constexpr double kPivotThreshold = 0.01;

inline bool isFiniteValue(double value) { return std::isfinite(value); }
inline bool isFiniteValue(const std::complex<double>& value) {
  return std::isfinite(value.real()) && std::isfinite(value.imag());
}

// The interface of a backend, for values of type T:
// - analyse(pattern, values): orders the columns of the pattern and prepares its factorisation.
//   The pattern and the storage of the values stay in place, and are read again by every
//   factorise(), until releasePattern(). False when the library refuses the pattern; throws
//   std::bad_alloc when it runs out of memory.
// - factorise(): factorises the values now in that storage with pivot search. False when singular
//   (an exactly zero pivot); the factors it made are kept until releaseFactors() all the same.
// - columnPermutation(), rowPermutation(): after a successful factorise(), column c of A is column
//   columnPermutation()[c] of P A Q, row r of A is row rowPermutation()[r].
// - diagonalPivotOrder(): the analysis order (column and row k of P A Q are entry k of A) whose
//   diagonal pivots are tried before the pivot search, or null when the backend has none.
// - solve(rhs): solves A x = b in place on b with its own factors; false on the library's failure.
// - releaseFactors(), releasePattern(): frees the factors, or the factors and the analysis.
template <typename Backend, typename T>
concept SparseLuBackend = requires(Backend& backend, const Backend& inspected,
                                   const CompressedPattern& pattern, T* values) {
  { backend.analyse(pattern, values) } -> std::same_as<bool>;
  { backend.factorise() } -> std::same_as<bool>;
  { backend.solve(values) } -> std::same_as<bool>;
  { inspected.columnPermutation() } -> std::same_as<const std::vector<int>&>;
  { inspected.rowPermutation() } -> std::same_as<const std::vector<int>&>;
  { inspected.diagonalPivotOrder() } -> std::same_as<const std::vector<int>*>;
  backend.releaseFactors();
  backend.releasePattern();
};

}  // namespace tarvik
