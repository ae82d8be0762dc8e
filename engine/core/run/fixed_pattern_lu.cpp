// Left-looking LU on a fixed pattern. With P and Q fixed, column j of P A Q gives column j of L
// and U by
//   w = (P A Q)(:, j);  for each row r < j of U's column j, ascending: U(r, j) = w(r),
//   w(r+1:n) -= L(r+1:n, r) U(r, j);  pivot U(j, j) = w(j);  L(j+1:n, j) = w(j+1:n) / w(j),
// so the rows U's column j can hold are those reached from the rows of A's column through the
// columns of L before j (for a structurally symmetric P A Q: the paths of its elimination tree),
// and L's pattern follows. A pivot is refused when |w(j)| < threshold * max |w(j+1:n)|.
// The solve is x = Q U^-1 L^-1 P b: a forward pass over the columns of L, a backward pass over
// those of U.

#include "run/fixed_pattern_lu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvik {

namespace {

// w -= x L(rows, column), over `count` rows and values. Inlined: the solve calls it once per column
// of L and of U, most of them a few entries long.
template <typename T>
[[gnu::always_inline]] inline void subtract(const int* rows, const T* column, int count, T x, T* w) {
  if (x == T(0)) return;
  for (int t = 0; t < count; ++t) w[rows[t]] -= column[t] * x;
}

// subtract(rows, first, count, x, w) and then subtract(rows, second, count, y, w), in one pass
// when neither is void: each entry sees the same operations in the same order.
template <typename T>
[[gnu::always_inline]] inline void subtractPair(const int* rows, const T* first, const T* second, int count, T x, T y, T* w) {
  if (x == T(0) || y == T(0)) {
    subtract(rows, first, count, x, w);
    subtract(rows, second, count, y, w);
    return;
  }
  for (int t = 0; t < count; ++t) {
    T& entry = w[rows[t]];
    entry = (entry - first[t] * x) - second[t] * y;
  }
}

// Where the second work column starts: half a page (modulo 4 KiB) after the first. The pair
// kernels store to a row of one column and then load the same row of the other; were the two
// at the same offset within a page, the processor would take each such load for one that
// depends on the store (4K aliasing) and hold it back. Two columns allocated apart often are:
// a series on case9241pegase then ran up to 1.7 times slower, depending on the allocator.
template <typename T>
std::size_t pairOffset(int n) {
  constexpr std::size_t kPage = 4096;
  const std::size_t pages = (static_cast<std::size_t>(n) * sizeof(T) + kPage - 1) / kPage;
  return (pages * kPage + kPage / 2) / sizeof(T);
}

}  // namespace

template <typename T>
void FixedPatternLu<T>::buildForDiagonalOrder(const CompressedPattern& pattern, const std::vector<int>& order) {
  if (pivot_order_ == PivotOrder::Diagonal) return;
  perm_c_.assign(pattern.n, 0);
  perm_r_.assign(pattern.n, 0);
  for (int k = 0; k < pattern.n; ++k) {
    perm_c_[order[k]] = k;
    perm_r_[order[k]] = k;
  }
  buildPattern(pattern);
  pivot_order_ = PivotOrder::Diagonal;
}

template <typename T>
void FixedPatternLu<T>::buildForPivots(const CompressedPattern& pattern, const std::vector<int>& perm_c,
                                       const std::vector<int>& perm_r) {
  perm_c_ = perm_c;
  perm_r_ = perm_r;
  buildPattern(pattern);
  pivot_order_ = PivotOrder::Factorised;
}

// The patterns of L and U for the pivot order in perm_c_ and perm_r_.
template <typename T>
void FixedPatternLu<T>::buildPattern(const CompressedPattern& pattern) {
  const int n = pattern.n;
  const std::vector<int>& col_ptrs = pattern.col_ptrs;
  const std::vector<int>& row_indices = pattern.row_indices;
  n_ = n;
  col_order_.assign(n, 0);
  for (int c = 0; c < n; ++c) col_order_[perm_c_[c]] = c;
  row_target_.resize(row_indices.size());
  for (std::size_t k = 0; k < row_indices.size(); ++k) row_target_[k] = perm_r_[row_indices[k]];
  entry_ptr_.assign(n + 1, 0);
  entry_source_.resize(row_indices.size());
  entry_row_.resize(row_indices.size());
  int e = 0;
  for (int j = 0; j < n; ++j) {
    const int c = col_order_[j];
    for (int k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k, ++e) {
      entry_source_[e] = k;
      entry_row_[e] = row_target_[k];
    }
    entry_ptr_[j + 1] = e;
  }
  mark_.assign(n, -1);
  pair_offset_ = pairOffset<T>(n);
  work_.assign(pair_offset_ + n, T(0));
  if (!buildSymmetricPattern()) {
    mark_.assign(n, -1);  // the symmetry test leaves marks behind
    buildReachedPattern(pattern);
  }
  l_values_.resize(l_rows_.size());
  u_values_.resize(u_rows_.size());
  diagonal_.resize(n);
  source_pair_.assign(n, 0);
  target_pair_.assign(n, 0);
  for (int r = 0; r + 1 < n; ++r) {
    const int a = l_ptr_[r], b = l_ptr_[r + 1], c = l_ptr_[r + 2];
    source_pair_[r] = b > a && l_rows_[a] == r + 1 && b - a == c - b + 1 &&
                      std::equal(l_rows_.begin() + b, l_rows_.begin() + c, l_rows_.begin() + a + 1);
  }
  for (int j = 0; j + 1 < n; ++j) {
    const int a = u_ptr_[j], b = u_ptr_[j + 1], c = u_ptr_[j + 2];
    target_pair_[j] = source_pair_[j] && c - b == b - a + 1 && u_rows_[c - 1] == j &&
                      std::equal(u_rows_.begin() + a, u_rows_.begin() + b, u_rows_.begin() + b);
  }
}

// When P A Q is structurally symmetric (network matrices are), by its elimination tree: the
// rows of column j of U lie on the tree paths from the rows of column j's entries above the
// diagonal up to j, and L has the transposed pattern. False, with nothing built, otherwise.
template <typename T>
bool FixedPatternLu<T>::buildSymmetricPattern() {
  const int n = n_;
  const int nnz = static_cast<int>(row_target_.size());
  // The transpose of B = P A Q (its entries column by column in entry_ptr_ and entry_row_), whose
  // columns come out sorted. B is symmetric when each of its columns holds exactly the rows of
  // the same column of the transpose; that column is then B's own, sorted.
  std::vector<int> b_ptr(n + 1, 0), b_rows(nnz);
  for (int k = 0; k < nnz; ++k) ++b_ptr[row_target_[k] + 1];
  for (int i = 0; i < n; ++i) b_ptr[i + 1] += b_ptr[i];
  std::vector<int> next(b_ptr.begin(), b_ptr.end() - 1);
  for (int j = 0; j < n; ++j) {
    for (int e = entry_ptr_[j]; e < entry_ptr_[j + 1]; ++e) b_rows[next[entry_row_[e]]++] = j;
  }
  for (int j = 0; j < n; ++j) {
    if (entry_ptr_[j + 1] - entry_ptr_[j] != b_ptr[j + 1] - b_ptr[j]) return false;
    for (int p = b_ptr[j]; p < b_ptr[j + 1]; ++p) mark_[b_rows[p]] = j;
    // Each row taken once: a row stored twice in B's column cannot match.
    for (int e = entry_ptr_[j]; e < entry_ptr_[j + 1]; ++e) {
      int& seen = mark_[entry_row_[e]];
      if (seen != j) return false;
      seen = -1;
    }
  }

  std::vector<int> parent(n, -1), ancestor(n, -1);
  for (int k = 0; k < n; ++k) {
    for (int p = b_ptr[k]; p < b_ptr[k + 1]; ++p) {
      for (int i = b_rows[p]; i != -1 && i < k;) {
        const int up = ancestor[i];
        ancestor[i] = k;
        if (up == -1) parent[i] = k;
        i = up;
      }
    }
  }
  // The rows of each column of U come off the tree paths unordered; L, filled column by column
  // of U in ascending order, gets its rows ascending anyway, and U is then refilled from L in
  // the same way, which orders it without a sort.
  u_ptr_.assign(n + 1, 0);
  u_rows_.clear();
  u_rows_.reserve(2 * nnz);
  std::vector<int> l_count(n + 1, 0);
  for (int k = 0; k < n; ++k) {
    mark_[k] = k;
    for (int p = b_ptr[k]; p < b_ptr[k + 1]; ++p) {
      if (b_rows[p] > k) break;  // sorted: the rest lie below the diagonal
      for (int i = b_rows[p]; i != -1 && mark_[i] != k; i = parent[i]) {
        mark_[i] = k;
        u_rows_.push_back(i);
        ++l_count[i + 1];
      }
    }
    u_ptr_[k + 1] = static_cast<int>(u_rows_.size());
  }
  for (int i = 0; i < n; ++i) l_count[i + 1] += l_count[i];
  l_ptr_ = l_count;
  l_rows_.resize(u_rows_.size());
  next.assign(l_ptr_.begin(), l_ptr_.end() - 1);
  for (int k = 0; k < n; ++k) {
    for (int p = u_ptr_[k]; p < u_ptr_[k + 1]; ++p) l_rows_[next[u_rows_[p]]++] = k;
  }
  next.assign(u_ptr_.begin(), u_ptr_.end() - 1);
  for (int i = 0; i < n; ++i) {
    for (int p = l_ptr_[i]; p < l_ptr_[i + 1]; ++p) u_rows_[next[l_rows_[p]]++] = i;
  }
  return true;
}

// Otherwise column j of P A Q is reached from the rows of its entries through the columns of L
// before j.
template <typename T>
void FixedPatternLu<T>::buildReachedPattern(const CompressedPattern& pattern) {
  const std::vector<int>& col_ptrs = pattern.col_ptrs;
  l_ptr_.assign(1, 0);
  u_ptr_.assign(1, 0);
  l_rows_.clear();
  u_rows_.clear();
  std::vector<int> reached;
  for (int j = 0; j < n_; ++j) {
    reached.clear();
    mark_[j] = j;  // the diagonal always belongs to the column
    reached.push_back(j);
    const int c = col_order_[j];
    for (int k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k) {
      const int start = row_target_[k];
      if (mark_[start] == j) continue;
      mark_[start] = j;
      reached.push_back(start);
      stack_.assign(1, start);
      while (!stack_.empty()) {
        const int r = stack_.back();
        stack_.pop_back();
        if (r >= j) continue;  // rows of U only lead on through L
        for (int p = l_ptr_[r]; p < l_ptr_[r + 1]; ++p) {
          const int i = l_rows_[p];
          if (mark_[i] == j) continue;
          mark_[i] = j;
          reached.push_back(i);
          stack_.push_back(i);
        }
      }
    }
    std::sort(reached.begin(), reached.end());
    for (const int i : reached) {
      if (i < j) u_rows_.push_back(i);
      if (i > j) l_rows_.push_back(i);
    }
    u_ptr_.push_back(static_cast<int>(u_rows_.size()));
    l_ptr_.push_back(static_cast<int>(l_rows_.size()));
  }
}

// Adds column j of P A Q, whose values A holds at `source`, to the work column w.
template <typename T>
void FixedPatternLu<T>::scatterColumn(int j, const T* source, T* w) const {
  for (int e = entry_ptr_[j]; e < entry_ptr_[j + 1]; ++e) w[entry_row_[e]] += source[entry_source_[e]];
}

// Takes the entry of U at row r (storage position p) out of the work column w.
template <typename T>
T FixedPatternLu<T>::takeU(int r, int p, T* w) {
  const T x = w[r];
  w[r] = T(0);
  u_values_[p] = x;
  return x;
}

// Column j's pivot and its column of L from the work column w (cleared as it is taken). False
// when the pivot is zero, not finite or below pivot_threshold times the largest entry below it.
template <typename T>
bool FixedPatternLu<T>::finishColumn(int j, T* w, double pivot_threshold) {
  const T pivot = w[j];
  w[j] = T(0);
  const double pivot_size = std::abs(pivot);
  if (!(pivot_size > 0.0) || !isFiniteValue(pivot)) return false;
  double largest = 0.0;
  for (int p = l_ptr_[j]; p < l_ptr_[j + 1]; ++p) {
    largest = std::max(largest, static_cast<double>(std::abs(w[l_rows_[p]])));
  }
  if (pivot_size < pivot_threshold * largest) return false;
  diagonal_[j] = pivot;
  for (int p = l_ptr_[j]; p < l_ptr_[j + 1]; ++p) {
    T& entry = w[l_rows_[p]];
    l_values_[p] = entry / pivot;
    entry = T(0);
  }
  return true;
}

// Applies the columns of L that U's column j (storage p0 to p1) names to the work column a and,
// when b is not null, to the work column b, whose entries of U lie `shift` positions further.
template <typename T>
void FixedPatternLu<T>::applyColumnsOfL(int p0, int p1, T* a, T* b, int shift) {
  for (int p = p0; p < p1; ++p) {
    const int r = u_rows_[p];
    const int* rows = &l_rows_[l_ptr_[r]];
    const T* column = &l_values_[l_ptr_[r]];
    const int count = l_ptr_[r + 1] - l_ptr_[r];
    if (!(source_pair_[r] && p + 1 < p1 && u_rows_[p + 1] == r + 1)) {
      const T xa = takeU(r, p, a);
      if (!b) {
        subtract(rows, column, count, xa, a);
        continue;
      }
      const T xb = takeU(r, p + shift, b);
      if (xa != T(0) && xb != T(0)) {
        for (int t = 0; t < count; ++t) {
          const int i = rows[t];
          a[i] -= column[t] * xa;
          b[i] -= column[t] * xb;
        }
      } else {
        subtract(rows, column, count, xa, a);
        subtract(rows, column, count, xb, b);
      }
      continue;
    }
    // Columns r and r + 1 of L: the first holds row r + 1 and then the rows of the second.
    const int* shared = rows + 1;
    const T* v0 = column + 1;
    const T* v1 = &l_values_[l_ptr_[r + 1]];
    const int m = count - 1;
    const T a0 = takeU(r, p, a);
    subtract(rows, column, 1, a0, a);
    const T a1 = takeU(r + 1, p + 1, a);
    if (!b) {
      subtractPair(shared, v0, v1, m, a0, a1, a);
      ++p;
      continue;
    }
    const T b0 = takeU(r, p + shift, b);
    subtract(rows, column, 1, b0, b);
    const T b1 = takeU(r + 1, p + 1 + shift, b);
    if (a0 != T(0) && a1 != T(0) && b0 != T(0) && b1 != T(0)) {
      for (int t = 0; t < m; ++t) {
        const int i = shared[t];
        a[i] = (a[i] - v0[t] * a0) - v1[t] * a1;
        b[i] = (b[i] - v0[t] * b0) - v1[t] * b1;
      }
    } else {
      subtract(shared, v0, m, a0, a);
      subtract(shared, v1, m, a1, a);
      subtract(shared, v0, m, b0, b);
      subtract(shared, v1, m, b1, b);
    }
    ++p;
  }
}

// Column by column (or pair by pair), the columns of L before it are applied in ascending order.
template <typename T>
bool FixedPatternLu<T>::refactorise(const T* source, double pivot_threshold) {
  const int n = n_;
  // Every entry a column touches lies in its pattern and is zeroed again as it is taken out,
  // so the work columns are cleared once, not column by column.
  T* a = work_.data();
  T* b = work_.data() + pair_offset_;
  std::fill(a, a + n, T(0));
  std::fill(b, b + n, T(0));
  for (int j = 0; j < n; ++j) {
    scatterColumn(j, source, a);
    if (!target_pair_[j]) {
      applyColumnsOfL(u_ptr_[j], u_ptr_[j + 1], a, nullptr, 0);
      if (!finishColumn(j, a, pivot_threshold)) return false;
      continue;
    }
    scatterColumn(j + 1, source, b);
    applyColumnsOfL(u_ptr_[j], u_ptr_[j + 1], a, b, u_ptr_[j + 1] - u_ptr_[j]);
    if (!finishColumn(j, a, pivot_threshold)) return false;
    // Column j + 1's last entry of U is row j, whose column of L is now known.
    const T x = takeU(j, u_ptr_[j + 2] - 1, b);
    subtract(&l_rows_[l_ptr_[j]], &l_values_[l_ptr_[j]], l_ptr_[j + 1] - l_ptr_[j], x, b);
    if (!finishColumn(j + 1, b, pivot_threshold)) return false;
    ++j;
  }
  return true;
}

template <typename T>
void FixedPatternLu<T>::keepWorkingFactors(const T* values, std::size_t n) {
  // The factors move over and are solved with there; a refactorisation writes every entry of
  // the working ones again.
  kept_values_.assign(values, values + n);
  std::swap(kept_l_, l_values_);
  std::swap(kept_u_, u_values_);
  std::swap(kept_diagonal_, diagonal_);
  l_values_.resize(kept_l_.size());
  u_values_.resize(kept_u_.size());
  diagonal_.resize(kept_diagonal_.size());
  kept_ = KeptFactors::Held;
}

template <typename T>
bool FixedPatternLu<T>::keptFactorsOf(const T* values) const {
  return kept_ == KeptFactors::Held && std::memcmp(values, kept_values_.data(), kept_values_.size() * sizeof(T)) == 0;
}

template <typename T>
void FixedPatternLu<T>::solve(T* rhs, FactorSet factors) {
  const bool kept = factors == FactorSet::Kept;
  const T* lower = kept ? kept_l_.data() : l_values_.data();
  const T* upper = kept ? kept_u_.data() : u_values_.data();
  const T* pivots = kept ? kept_diagonal_.data() : diagonal_.data();
  const int n = n_;
  T* w = work_.data();
  for (int i = 0; i < n; ++i) w[perm_r_[i]] = rhs[i];
  // Columns r and r + 1 of L that share their rows below r + 1 go in one pass over those rows.
  for (int j = 0; j < n; ++j) {
    const int a = l_ptr_[j];
    const int b = l_ptr_[j + 1];
    if (!source_pair_[j]) {
      subtract(l_rows_.data() + a, lower + a, b - a, w[j], w);
      continue;
    }
    const T x0 = w[j];
    subtract(l_rows_.data() + a, lower + a, 1, x0, w);
    const T x1 = w[j + 1];
    const int m = b - a - 1;
    subtractPair(l_rows_.data() + a + 1, lower + a + 1, lower + b, m, x0, x1, w);
    ++j;
  }
  // A column of U that holds the rows of the column before it and then that column's own row:
  // that row is finished first, then the two columns go in one pass over their shared rows.
  for (int j = n - 1; j >= 0; --j) {
    const int a = u_ptr_[j];
    const T x1 = w[j] / pivots[j];
    w[j] = x1;
    if (j == 0 || !target_pair_[j - 1]) {
      subtract(u_rows_.data() + a, upper + a, u_ptr_[j + 1] - a, x1, w);
      continue;
    }
    const int last = u_ptr_[j + 1] - 1;  // row j - 1
    subtract(u_rows_.data() + last, upper + last, 1, x1, w);
    const T x0 = w[j - 1] / pivots[j - 1];
    w[j - 1] = x0;
    const int a0 = u_ptr_[j - 1];
    subtractPair(u_rows_.data() + a, upper + a, upper + a0, last - a, x1, x0, w);
    --j;
  }
  for (int c = 0; c < n; ++c) rhs[c] = w[perm_c_[c]];
}

template class FixedPatternLu<double>;
template class FixedPatternLu<std::complex<double>>;

}  // namespace tarvik
