// Sparse LU of a square matrix A, P A Q = L U, kept for repeated solves (see sparse_lu_backend.h
// for the pivot rule). The parts and the order in which they are tried:
// - a new pattern is checked (a structurally singular one is refused before any library sees it)
//   and analysed once by the backend, which orders its columns: KLU for real values, SuperLU for
//   complex ones;
// - a factorisation first tries the diagonal pivots of the analysis order on the fixed pattern
//   (FixedPatternLu; KLU's order only), then the backend's pivot search, whose pivots the fixed
//   pattern is rebuilt for;
// - a refactorisation reuses the last pivot order on the fixed pattern while its pivots pass the
//   threshold test, and falls back to a factorisation otherwise;
// - the factors of the last full factorisation are kept with its values: the same values
//   factorised again take them as they are, so a result never depends on what was factorised
//   before.

#include "run/sparse_lu.h"

#include <algorithm>
#include <climits>
#include <type_traits>
#include <vector>

#include "run/fixed_pattern_lu.h"
#include "run/klu_backend.h"
#include "run/sparse_lu_backend.h"
#include "run/superlu_backend.h"

namespace tarvik {

namespace {

// True when every column can be matched with a row of its own (a maximum bipartite matching by
// augmenting paths, after a greedy start). A structurally singular matrix must not reach the factorisation:
// its pivot search then reads past the candidate rows of the column.
bool hasFullStructuralRank(int n, const std::vector<int>& col_ptrs,
                           const std::vector<int>& row_indices) {
  // A stored diagonal is a matching already (network matrices have one).
  bool diagonal = true;
  for (int c = 0; c < n && diagonal; ++c) {
    diagonal = false;
    for (int k = col_ptrs[c]; k < col_ptrs[c + 1] && !diagonal; ++k) diagonal = row_indices[k] == c;
  }
  if (diagonal) return true;
  std::vector<int> row_match(n, -1);
  std::vector<int> unmatched;
  for (int c = 0; c < n; ++c) {
    bool matched = false;
    for (int k = col_ptrs[c]; k < col_ptrs[c + 1] && !matched; ++k) {
      if (row_match[row_indices[k]] < 0) {
        row_match[row_indices[k]] = c;
        matched = true;
      }
    }
    if (!matched) unmatched.push_back(c);
  }
  std::vector<int> visited(n, -1);  // row -> the search that last visited it
  std::vector<int> parent_row(n, -1);  // column -> the row through which the search reached it
  std::vector<int> next(n, 0);         // column -> next stored entry to try
  std::vector<int> stack;
  for (const int start : unmatched) {
    stack.assign(1, start);
    next[start] = col_ptrs[start];
    bool augmented = false;
    while (!stack.empty() && !augmented) {
      const int c = stack.back();
      if (next[c] == col_ptrs[c + 1]) {
        stack.pop_back();
        continue;
      }
      const int r = row_indices[next[c]++];
      if (visited[r] == start) continue;
      visited[r] = start;
      if (row_match[r] < 0) {
        // Flip the matching along the path from start to r.
        int row = r;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
          const int col = *it;
          const int previous = parent_row[col];
          row_match[row] = col;
          row = previous;
        }
        augmented = true;
      } else {
        const int c2 = row_match[r];
        parent_row[c2] = r;
        next[c2] = col_ptrs[c2];
        stack.push_back(c2);
      }
    }
    if (!augmented) return false;
  }
  return true;
}

// Pivots are refused in the backend's own factors only when exactly zero or not finite: those
// factors are then solved with as the backend made them.
constexpr double kAnyNonZeroPivot = 0.0;

// What a factorisation with pivot search tries first.
enum class FirstAttempt {
  DiagonalPivots,  // the diagonal of the analysis order, when the backend has one
  PivotSearch,     // straight to the backend (the diagonal pivots were just refused)
};
// Whether factors that pass the pivot test are kept for later factorisations of the same values.
enum class KeepFactors { No, Yes };

struct FactorisationPlan {
  FirstAttempt first_attempt = FirstAttempt::DiagonalPivots;
  KeepFactors keep = KeepFactors::Yes;
};

}  // namespace

template <typename T>
struct SparseLu<T>::Impl {
  using Backend = std::conditional_t<std::is_same_v<T, double>, KluBackend, SuperLuBackend>;
  static_assert(SparseLuBackend<Backend, T>);
  using FactorSet = typename FixedPatternLu<T>::FactorSet;
  using PivotOrder = typename FixedPatternLu<T>::PivotOrder;

  // Whether the backend holds an analysis of `pattern`.
  enum class Analysis { None, Done };
  // The factors solve() reads.
  enum class Factors {
    None,          // nothing factorised, or a singular matrix
    Empty,         // the 0 x 0 matrix: nothing to factorise
    Backend,       // the backend's own
    FixedPattern,  // the working factors of the fixed pattern
    Kept,          // the fixed pattern's kept factors
  };

  CompressedPattern pattern;
  // The matrix of every factorisation with pivot search, where the backend reads it; a
  // refactorisation on the fixed pattern reads the caller's values where they are.
  std::vector<T> values;
  Backend backend;
  FixedPatternLu<T> fixed;
  Analysis analysis = Analysis::None;
  Factors factors = Factors::None;
  KeepFactors keep = KeepFactors::Yes;  // of a full factorisation of a known pattern

  void releaseFactors() {
    factors = Factors::None;
    backend.releaseFactors();
  }

  void releasePattern() {
    releaseFactors();
    fixed.forgetAll();
    backend.releasePattern();
    analysis = Analysis::None;
  }

  // Factorises the values at `source` (as many as `values` holds; `values` itself or the caller's)
  // with pivot search (after the analysis order's diagonal pivots, as the plan says). They are
  // copied to `values`, where the backend reads them, only when the backend factorises. False
  // when singular.
  bool factoriseWithPivotSearch(const FactorisationPlan& plan, const T* source) {
    releaseFactors();
    fixed.dropKeptFactors();
    const std::vector<int>* diagonal_order = backend.diagonalPivotOrder();
    // The factors on the analysis order with its diagonal pivots, as long as each pivot passes the
    // refactorisation's test: the pivots KLU itself would choose then, as its diagonal preference
    // uses the same test on the same values. Network Jacobians nearly always pass, which saves
    // KLU's numeric factorisation.
    if (plan.first_attempt == FirstAttempt::DiagonalPivots && diagonal_order != nullptr) {
      fixed.buildForDiagonalOrder(pattern, *diagonal_order);
      if (fixed.refactorise(source, kPivotThreshold)) factors = Factors::FixedPattern;
    }
    if (factors == Factors::None) {
      if (source != values.data()) std::copy(source, source + values.size(), values.begin());
      const bool regular = backend.factorise();
      fixed.forgetPivotOrder();
      if (regular) {
        factors = Factors::Backend;
        fixed.buildForPivots(pattern, backend.columnPermutation(), backend.rowPermutation());
        if (fixed.refactorise(values.data(), kAnyNonZeroPivot)) factors = Factors::FixedPattern;
      }
    }
    if (plan.keep == KeepFactors::Yes && factors == Factors::FixedPattern) {
      // Factorising the same values again gives these factors bit for bit: a series of Newton
      // solves starts each from the same voltages and so from the same Jacobian.
      fixed.keepWorkingFactors(source, values.size());
      factors = Factors::Kept;
    }
    return factors != Factors::None;
  }
};

template <typename T>
SparseLu<T>::SparseLu() : impl_(std::make_unique<Impl>()) {}

template <typename T>
SparseLu<T>::~SparseLu() = default;

template <typename T>
SparseLu<T>::SparseLu(SparseLu&&) noexcept = default;

template <typename T>
SparseLu<T>& SparseLu<T>::operator=(SparseLu&&) noexcept = default;

template <typename T>
bool SparseLu<T>::factorise(std::size_t n, const Index* col_ptrs, const Index* row_indices,
                            const T* values) {
  if (!impl_) impl_ = std::make_unique<Impl>();
  Impl& m = *impl_;
  if (samePattern(n, n, n == 0 ? 0 : col_ptrs[n], col_ptrs, row_indices)) return factoriseOnSamePattern(values);
  m.releasePattern();

  if (n >= static_cast<std::size_t>(INT_MAX)) {
    throw std::invalid_argument("SparseLu: matrix too large");
  }
  if (col_ptrs[0] != 0) throw std::invalid_argument("SparseLu: malformed column pointers");
  for (std::size_t c = 0; c < n; ++c) {
    if (col_ptrs[c + 1] < col_ptrs[c]) {
      throw std::invalid_argument("SparseLu: malformed column pointers");
    }
  }
  const Index nnz = col_ptrs[n];
  if (nnz >= static_cast<Index>(INT_MAX)) throw std::invalid_argument("SparseLu: matrix too large");
  for (Index k = 0; k < nnz; ++k) {
    if (row_indices[k] >= n) throw std::invalid_argument("SparseLu: row index out of range");
  }

  m.pattern.n = static_cast<int>(n);
  m.pattern.col_ptrs.assign(col_ptrs, col_ptrs + n + 1);
  m.pattern.row_indices.assign(row_indices, row_indices + nnz);
  m.values.assign(values, values + nnz);
  if (n == 0) {
    m.factors = Impl::Factors::Empty;
    return true;
  }
  if (!hasFullStructuralRank(m.pattern.n, m.pattern.col_ptrs, m.pattern.row_indices)) return false;
  if (!m.backend.analyse(m.pattern, m.values.data())) return false;
  m.analysis = Impl::Analysis::Done;
  // The first factorisation of a pattern keeps no factors aside: a single solve then touches one
  // set of factors instead of two, and the next factorisation of the pattern keeps its own.
  return m.factoriseWithPivotSearch({.first_attempt = FirstAttempt::DiagonalPivots, .keep = KeepFactors::No},
                                    m.values.data());
}

template <typename T>
bool SparseLu<T>::factoriseOnSamePattern(const T* values) {
  if (!analysed()) throw std::runtime_error("SparseLu: factoriseOnSamePattern() needs a previous factorise()");
  Impl& m = *impl_;
  // The column ordering and elimination tree depend on the pattern alone: kept.
  if (m.fixed.keptFactorsOf(values)) {
    m.factors = Impl::Factors::Kept;
    return true;
  }
  return m.factoriseWithPivotSearch({.first_attempt = FirstAttempt::DiagonalPivots, .keep = m.keep}, values);
}

template <typename T>
void SparseLu<T>::setKeepFactors(bool keep) {
  if (!impl_) impl_ = std::make_unique<Impl>();
  impl_->keep = keep ? KeepFactors::Yes : KeepFactors::No;
}

template <typename T>
bool SparseLu<T>::analysed() const {
  return impl_ && impl_->analysis == Impl::Analysis::Done;
}

template <typename T>
bool SparseLu<T>::refactorise(const T* values) {
  if (!impl_ || !(impl_->analysis == Impl::Analysis::Done || impl_->factors == Impl::Factors::Empty)) {
    throw std::runtime_error("SparseLu: refactorise() needs a previous factorise()");
  }
  Impl& m = *impl_;
  if (m.factors == Impl::Factors::Empty) return true;
  if (m.fixed.pivotOrder() != Impl::PivotOrder::None && m.fixed.refactorise(values, kPivotThreshold)) {
    m.factors = Impl::Factors::FixedPattern;
    return true;
  }
  // The analysis order's pivots were just refused for these values: straight to the pivot search.
  const FirstAttempt first = m.fixed.pivotOrder() == Impl::PivotOrder::Diagonal ? FirstAttempt::PivotSearch
                                                                                : FirstAttempt::DiagonalPivots;
  return m.factoriseWithPivotSearch({.first_attempt = first, .keep = m.keep}, values);
}

template <typename T>
bool SparseLu<T>::solve(T* rhs) {
  if (!isFactorised()) return false;
  Impl& m = *impl_;
  switch (m.factors) {
    case Impl::Factors::None:
      return false;
    case Impl::Factors::Empty:
      return true;
    case Impl::Factors::FixedPattern:
      m.fixed.solve(rhs, Impl::FactorSet::Working);
      break;
    case Impl::Factors::Kept:
      m.fixed.solve(rhs, Impl::FactorSet::Kept);
      break;
    case Impl::Factors::Backend:
      if (!m.backend.solve(rhs)) return false;
      break;
  }
  return std::all_of(rhs, rhs + m.pattern.n, [](const T& v) { return isFiniteValue(v); });
}

template <typename T>
bool SparseLu<T>::isFactorised() const {
  return impl_ && impl_->factors != Impl::Factors::None;
}

template <typename T>
std::size_t SparseLu<T>::size() const {
  return impl_ ? static_cast<std::size_t>(impl_->pattern.n) : 0;
}

template <typename T>
bool SparseLu<T>::samePattern(std::size_t n_rows, std::size_t n_cols, std::size_t nnz,
                              const Index* col_ptrs, const Index* row_indices) const {
  if (!impl_ || impl_->analysis != Impl::Analysis::Done) return false;
  const CompressedPattern& pattern = impl_->pattern;
  if (n_rows != n_cols || n_rows != static_cast<std::size_t>(pattern.n) || nnz != pattern.row_indices.size()) {
    return false;
  }
  for (std::size_t c = 0; c <= n_rows; ++c) {
    if (col_ptrs[c] != static_cast<Index>(pattern.col_ptrs[c])) return false;
  }
  for (std::size_t k = 0; k < nnz; ++k) {
    if (row_indices[k] != static_cast<Index>(pattern.row_indices[k])) return false;
  }
  return true;
}

template class SparseLu<double>;
template class SparseLu<std::complex<double>>;

}  // namespace tarvik
