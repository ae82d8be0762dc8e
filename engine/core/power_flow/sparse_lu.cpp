#include "power_flow/sparse_lu.h"

#include <amd.h>
#include <klu.h>
#include <slu_ddefs.h>
#include <slu_zdefs.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace tarvik {

namespace {

bool isFinite(double value) { return std::isfinite(value); }
bool isFinite(const std::complex<double>& value) {
  return std::isfinite(value.real()) && std::isfinite(value.imag());
}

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

// AMD's order of A + A', found on the graph of A's groups of columns with the same rows (a
// bus's angle and magnitude in a network Jacobian): the members of a group follow one another in
// ascending order. AMD would find such indistinguishable columns itself, but only after building
// and scanning the graph of every column. A pattern with unsorted or repeated rows goes to AMD as
// it is, so its status still tells of them. Returns AMD's status.
int orderByColumnGroups(int n, const std::vector<int>& col_ptrs, const std::vector<int>& row_indices,
                        int* order) {
  // Groups by a hash of the rows, checked entry by entry; group numbers ascend with the first
  // column of each group.
  std::vector<std::uint64_t> hash(n);
  for (int c = 0; c < n; ++c) {
    std::uint64_t h = static_cast<std::uint64_t>(col_ptrs[c + 1] - col_ptrs[c]);
    for (int k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k) {
      if (k > col_ptrs[c] && row_indices[k] <= row_indices[k - 1]) {
        double info[AMD_INFO];
        return amd_order(n, col_ptrs.data(), row_indices.data(), order, nullptr, info);
      }
      h = (h ^ static_cast<std::uint64_t>(row_indices[k])) * 0x9E3779B97F4A7C15ULL;
    }
    hash[c] = h * 0x9E3779B97F4A7C15ULL;  // the high bits pick the slot
  }
  int bits = 1;
  while ((std::size_t{1} << bits) < 2 * static_cast<std::size_t>(n)) ++bits;
  const std::size_t slots = std::size_t{1} << bits;
  std::vector<int> first_of_slot(slots, -1);
  std::vector<int> group(n);
  std::vector<int> first_of_group;
  first_of_group.reserve(n);
  for (int c = 0; c < n; ++c) {
    const int length = col_ptrs[c + 1] - col_ptrs[c];
    for (std::size_t s = hash[c] >> (64 - bits);; s = (s + 1) & (slots - 1)) {
      const int f = first_of_slot[s];
      if (f < 0) {
        first_of_slot[s] = c;
        group[c] = static_cast<int>(first_of_group.size());
        first_of_group.push_back(c);
        break;
      }
      if (hash[f] == hash[c] && col_ptrs[f + 1] - col_ptrs[f] == length &&
          std::equal(row_indices.begin() + col_ptrs[c], row_indices.begin() + col_ptrs[c + 1],
                     row_indices.begin() + col_ptrs[f])) {
        group[c] = group[f];
        break;
      }
    }
  }
  const int groups = static_cast<int>(first_of_group.size());
  double info[AMD_INFO];
  if (groups == n) return amd_order(n, col_ptrs.data(), row_indices.data(), order, nullptr, info);

  // The pattern of the groups: column g holds the groups of the rows of its first column.
  std::vector<int> q_ptrs(groups + 1, 0);
  std::vector<int> q_rows;
  q_rows.reserve(col_ptrs[n]);
  std::vector<int> mark(groups, -1);
  for (int g = 0; g < groups; ++g) {
    const int c = first_of_group[g];
    const int start = static_cast<int>(q_rows.size());
    for (int k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k) {
      const int r = group[row_indices[k]];
      if (mark[r] == g) continue;
      mark[r] = g;
      q_rows.push_back(r);
    }
    std::sort(q_rows.begin() + start, q_rows.end());
    q_ptrs[g + 1] = static_cast<int>(q_rows.size());
  }
  std::vector<int> group_order(groups);
  const int status = amd_order(groups, q_ptrs.data(), q_rows.data(), group_order.data(), nullptr, info);
  if (status != AMD_OK) return status;
  // The members of each group, ascending, then the groups in AMD's order.
  std::vector<int> member_ptr(groups + 1, 0);
  for (int c = 0; c < n; ++c) ++member_ptr[group[c] + 1];
  for (int g = 0; g < groups; ++g) member_ptr[g + 1] += member_ptr[g];
  std::vector<int> members(n);
  std::vector<int> next(member_ptr.begin(), member_ptr.end() - 1);
  for (int c = 0; c < n; ++c) members[next[group[c]]++] = c;
  int k = 0;
  for (int g : group_order) {
    for (int p = member_ptr[g]; p < member_ptr[g + 1]; ++p) order[k++] = members[p];
  }
  return AMD_OK;
}

// A pivot smaller than this fraction of the largest entry below it is refused: the factorisation
// (KLU, SuperLU) then takes a larger one, and a refactorisation on the old pivot order hands
// over to it.
constexpr double kPivotThreshold = 0.01;

}  // namespace

// Real matrices are ordered and factorised by KLU (an approximate minimum-degree order, partial
// pivoting that prefers the diagonal), which does both several times faster than SuperLU on
// network Jacobians; complex ones by SuperLU.
template <typename T>
struct SparseLu<T>::Impl {
  static constexpr bool kReal = std::is_same_v<T, double>;

  int n = 0;
  std::vector<int> col_ptrs;
  std::vector<int> row_indices;
  // A and AC point into this storage. It holds the matrix of every factorisation with pivot
  // search; a refactorisation on the fixed pattern reads the caller's values where they are.
  std::vector<T> values;
  std::vector<int> perm_c;
  std::vector<int> perm_r;
  std::vector<int> etree;
  superlu_options_t options{};
  SuperLUStat_t stat{};
  GlobalLU_t glu{};
  SuperMatrix A{};
  SuperMatrix AC{};
  SuperMatrix L{};
  SuperMatrix U{};
  klu_common klu{};
  // AMD's order of A + A' (column and row k of P A Q are analysis_order[k] of A): the order KLU's
  // analysis gives without the block triangular form, found without KLU's copy and checks of the
  // pattern. KLU's own analysis (klu_order) is made of it only for KLU's factorisation.
  std::vector<int> analysis_order;
  klu_symbolic* klu_order = nullptr;
  klu_numeric* klu_factors = nullptr;
  bool has_pattern = false;
  bool has_factors = false;
  bool factorised = false;

  // The factors again, on the pivot order the factorisation chose: P A Q = L U with L unit lower and U
  // upper triangular, each column's rows ascending in the permuted numbering. A Newton solve
  // factorises matrices of one pattern whose values drift a little, so the pivots of the first
  // factorisation keep serving and a refactorisation is only the arithmetic on this fixed
  // pattern (no pivot search, no symbolic work, no allocation); the factorisation runs again only when a
  // pivot has become too small.
  std::vector<int> col_order;   // permuted column -> original column
  std::vector<int> row_target;  // stored entry of A -> its permuted row
  // The entries of P A Q column by column: where each is stored in A, and its row.
  std::vector<int> entry_ptr, entry_source, entry_row;
  std::vector<int> l_ptr, l_rows, u_ptr, u_rows;
  std::vector<T> l_values, u_values, diagonal;
  // The work column, and from pair_offset on the second column of a pair of columns factorised
  // together.
  std::vector<T> work;
  std::size_t pair_offset = 0;
  // Network Jacobians come in pairs of columns (a bus's angle and magnitude) that the ordering
  // keeps side by side. source_pair[r]: column r of L is row r + 1 followed by the rows of column
  // r + 1, so the two are applied in one pass over those rows. target_pair[j]: column j + 1 of U
  // has the rows of column j and then j, so the columns of L before j are applied to both in one
  // pass. Either way every entry sees the same operations in the same order as column by column.
  std::vector<char> source_pair;
  std::vector<char> target_pair;
  std::vector<int> mark;
  std::vector<int> stack;
  bool has_static = false;    // the pattern above matches the last full factorisation
  bool static_is_analysis_order = false;  // ... and that was on the analysis order
  bool static_valid = false;  // the values above are the factors of the current matrix

  // The matrix of the last full factorisation and its fixed-pattern factors. Factorising the
  // same values again gives these factors bit for bit, so they are taken as they are: a series
  // of Newton solves starts each from the same voltages and so from the same Jacobian.
  std::vector<T> reference_values, reference_l, reference_u, reference_diagonal;
  bool has_reference = false;
  bool uses_reference = false;  // the kept factors are the current ones (solves read them there)

  Impl() {
    StatInit(&stat);
    klu_defaults(&klu);
    // The same diagonal preference as the refactorisation's pivot test, on the same (unscaled)
    // values, so the pivots KLU takes pass that test while the values drift little.
    klu.tol = kPivotThreshold;
    klu.scale = 0;
    // No block triangular form: network matrices are irreducible (one block), so it would only
    // cost a matching and a search for strong components.
    klu.btf = 0;
  }
  ~Impl() {
    releasePattern();
    StatFree(&stat);
  }

  void releaseFactors() {
    static_valid = false;
    uses_reference = false;
    if (has_factors) {
      if constexpr (kReal) {
        klu_free_numeric(&klu_factors, &klu);
      } else {
        Destroy_SuperNode_Matrix(&L);
        Destroy_CompCol_Matrix(&U);
      }
      has_factors = false;
    }
    factorised = false;
  }

  void releasePattern() {
    releaseFactors();
    has_reference = false;
    has_static = false;
    static_is_analysis_order = false;
    if (has_pattern) {
      if constexpr (kReal) {
        if (klu_order) klu_free_symbolic(&klu_order, &klu);
      } else {
        Destroy_CompCol_Permuted(&AC);
        Destroy_SuperMatrix_Store(&A);  // the arrays are ours
      }
      has_pattern = false;
    }
  }

  // KLU's factorisation of the current values on the kept order. False when singular.
  bool runKlu()
    requires kReal
  {
    if (!klu_order) {
      klu_order = klu_analyze_given(n, col_ptrs.data(), row_indices.data(), analysis_order.data(),
                                    analysis_order.data(), &klu);
      if (klu.status == KLU_OUT_OF_MEMORY) throw std::bad_alloc();
      if (klu_order == nullptr) return false;
    }
    klu_factors = klu_factor(col_ptrs.data(), row_indices.data(), values.data(), klu_order, &klu);
    if (klu.status == KLU_OUT_OF_MEMORY) throw std::bad_alloc();
    if (klu_factors == nullptr) return false;
    has_factors = true;
    if (klu.status != KLU_OK) return false;
    // The final orders: column k of P A Q is column Q[k] of A, row k is row Pnum[k].
    for (int k = 0; k < n; ++k) {
      perm_c[klu_order->Q[k]] = k;
      perm_r[klu_factors->Pnum[k]] = k;
    }
    return true;
  }

  void* valueData() { return static_cast<void*>(values.data()); }

  // The factors on the analysis order with its diagonal pivots, as long as each pivot passes the
  // refactorisation's test: the pivots KLU itself would choose then, as its diagonal preference
  // uses the same test on the same values. Network Jacobians nearly always pass, which saves
  // KLU's numeric factorisation.
  bool factoriseOnAnalysisOrder()
    requires kReal
  {
    if (!(has_static && static_is_analysis_order)) {
      for (int k = 0; k < n; ++k) {
        perm_c[analysis_order[k]] = k;
        perm_r[analysis_order[k]] = k;
      }
      buildStaticPattern();
      static_is_analysis_order = true;
    }
    return refactoriseStatic(values.data(), kPivotThreshold);
  }

  // A factorisation with pivot search (after the analysis order's diagonal pivots, unless
  // try_analysis_order is false). With keep_reference, factors that pass the pivot test are kept
  // for later factorisations of the same values.
  bool runFactorisation(bool try_analysis_order = true, bool keep_reference = true) {
    releaseFactors();
    bool own_factors = false;
    if constexpr (kReal) {
      own_factors = try_analysis_order && factoriseOnAnalysisOrder();
      if (!own_factors) factorised = runKlu();
    } else {
      int info = 0;
      const int panel_size = sp_ienv(1);
      const int relax = sp_ienv(2);
      zgstrf(&options, &AC, relax, panel_size, etree.data(), nullptr, 0, perm_c.data(),
             perm_r.data(), &L, &U, &glu, &stat, &info);
      // info in 1..n: an exactly zero pivot, the factors exist but are singular.
      if (info > n) throw std::bad_alloc();
      has_factors = true;
      factorised = (info == 0);
    }
    if (own_factors) {
      factorised = true;
    } else {
      has_static = false;
      static_is_analysis_order = false;
      if (factorised) {
        buildStaticPattern();
        // The factorisation's own pivots: only an exactly zero or non-finite one is refused (its
        // factors are then used instead).
        static_valid = refactoriseStatic(values.data(), 0.0);
      }
    }
    has_reference = keep_reference && static_valid;
    if (has_reference) {
      // The factors move over and are solved with there; a refactorisation writes every entry of
      // the working ones again.
      reference_values = values;
      std::swap(reference_l, l_values);
      std::swap(reference_u, u_values);
      std::swap(reference_diagonal, diagonal);
      l_values.resize(reference_l.size());
      u_values.resize(reference_u.size());
      diagonal.resize(reference_diagonal.size());
      uses_reference = true;
    }
    return factorised;
  }

  // The patterns of L and U for the pivot order in perm_c and perm_r.
  void buildStaticPattern() {
    col_order.assign(n, 0);
    for (int c = 0; c < n; ++c) col_order[perm_c[c]] = c;
    row_target.resize(row_indices.size());
    for (std::size_t k = 0; k < row_indices.size(); ++k) row_target[k] = perm_r[row_indices[k]];
    entry_ptr.assign(n + 1, 0);
    entry_source.resize(row_indices.size());
    entry_row.resize(row_indices.size());
    int e = 0;
    for (int j = 0; j < n; ++j) {
      const int c = col_order[j];
      for (int k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k, ++e) {
        entry_source[e] = k;
        entry_row[e] = row_target[k];
      }
      entry_ptr[j + 1] = e;
    }
    mark.assign(n, -1);
    pair_offset = pairOffset(n);
    work.assign(pair_offset + n, T(0));
    if (!buildSymmetricPattern()) {
      mark.assign(n, -1);  // the symmetry test leaves marks behind
      buildReachedPattern();
    }
    l_values.resize(l_rows.size());
    u_values.resize(u_rows.size());
    diagonal.resize(n);
    source_pair.assign(n, 0);
    target_pair.assign(n, 0);
    for (int r = 0; r + 1 < n; ++r) {
      const int a = l_ptr[r], b = l_ptr[r + 1], c = l_ptr[r + 2];
      source_pair[r] = b > a && l_rows[a] == r + 1 && b - a == c - b + 1 &&
                       std::equal(l_rows.begin() + b, l_rows.begin() + c, l_rows.begin() + a + 1);
    }
    for (int j = 0; j + 1 < n; ++j) {
      const int a = u_ptr[j], b = u_ptr[j + 1], c = u_ptr[j + 2];
      target_pair[j] = source_pair[j] && c - b == b - a + 1 && u_rows[c - 1] == j &&
                       std::equal(u_rows.begin() + a, u_rows.begin() + b, u_rows.begin() + b);
    }
    has_static = true;
  }

  // When P A Q is structurally symmetric (network matrices are), by its elimination tree: the
  // rows of column j of U lie on the tree paths from the rows of column j's entries above the
  // diagonal up to j, and L has the transposed pattern. False, with nothing built, otherwise.
  bool buildSymmetricPattern() {
    const int nnz = static_cast<int>(row_indices.size());
    // The transpose of B = P A Q (its entries column by column in entry_ptr and entry_row), whose
    // columns come out sorted. B is symmetric when each of its columns holds exactly the rows of
    // the same column of the transpose; that column is then B's own, sorted.
    std::vector<int> b_ptr(n + 1, 0), b_rows(nnz);
    for (int k = 0; k < nnz; ++k) ++b_ptr[row_target[k] + 1];
    for (int i = 0; i < n; ++i) b_ptr[i + 1] += b_ptr[i];
    std::vector<int> next(b_ptr.begin(), b_ptr.end() - 1);
    for (int j = 0; j < n; ++j) {
      for (int e = entry_ptr[j]; e < entry_ptr[j + 1]; ++e) b_rows[next[entry_row[e]]++] = j;
    }
    for (int j = 0; j < n; ++j) {
      if (entry_ptr[j + 1] - entry_ptr[j] != b_ptr[j + 1] - b_ptr[j]) return false;
      for (int p = b_ptr[j]; p < b_ptr[j + 1]; ++p) mark[b_rows[p]] = j;
      // Each row taken once: a row stored twice in B's column cannot match.
      for (int e = entry_ptr[j]; e < entry_ptr[j + 1]; ++e) {
        int& seen = mark[entry_row[e]];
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
    u_ptr.assign(n + 1, 0);
    u_rows.clear();
    u_rows.reserve(2 * nnz);
    std::vector<int> l_count(n + 1, 0);
    for (int k = 0; k < n; ++k) {
      mark[k] = k;
      for (int p = b_ptr[k]; p < b_ptr[k + 1]; ++p) {
        if (b_rows[p] > k) break;  // sorted: the rest lie below the diagonal
        for (int i = b_rows[p]; i != -1 && mark[i] != k; i = parent[i]) {
          mark[i] = k;
          u_rows.push_back(i);
          ++l_count[i + 1];
        }
      }
      u_ptr[k + 1] = static_cast<int>(u_rows.size());
    }
    for (int i = 0; i < n; ++i) l_count[i + 1] += l_count[i];
    l_ptr = l_count;
    l_rows.resize(u_rows.size());
    next.assign(l_ptr.begin(), l_ptr.end() - 1);
    for (int k = 0; k < n; ++k) {
      for (int p = u_ptr[k]; p < u_ptr[k + 1]; ++p) l_rows[next[u_rows[p]]++] = k;
    }
    next.assign(u_ptr.begin(), u_ptr.end() - 1);
    for (int i = 0; i < n; ++i) {
      for (int p = l_ptr[i]; p < l_ptr[i + 1]; ++p) u_rows[next[l_rows[p]]++] = i;
    }
    return true;
  }

  // Otherwise column j of P A Q is reached from the rows of its entries through the columns of L
  // before j.
  void buildReachedPattern() {
    l_ptr.assign(1, 0);
    u_ptr.assign(1, 0);
    l_rows.clear();
    u_rows.clear();
    std::vector<int> reached;
    for (int j = 0; j < n; ++j) {
      reached.clear();
      mark[j] = j;  // the diagonal always belongs to the column
      reached.push_back(j);
      const int c = col_order[j];
      for (int k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k) {
        const int start = row_target[k];
        if (mark[start] == j) continue;
        mark[start] = j;
        reached.push_back(start);
        stack.assign(1, start);
        while (!stack.empty()) {
          const int r = stack.back();
          stack.pop_back();
          if (r >= j) continue;  // rows of U only lead on through L
          for (int p = l_ptr[r]; p < l_ptr[r + 1]; ++p) {
            const int i = l_rows[p];
            if (mark[i] == j) continue;
            mark[i] = j;
            reached.push_back(i);
            stack.push_back(i);
          }
        }
      }
      std::sort(reached.begin(), reached.end());
      for (const int i : reached) {
        if (i < j) u_rows.push_back(i);
        if (i > j) l_rows.push_back(i);
      }
      u_ptr.push_back(static_cast<int>(u_rows.size()));
      l_ptr.push_back(static_cast<int>(l_rows.size()));
    }
  }

  // Adds column j of P A Q, whose values A holds at `source`, to the work column w.
  void scatterColumn(int j, const T* source, T* w) const {
    for (int e = entry_ptr[j]; e < entry_ptr[j + 1]; ++e) w[entry_row[e]] += source[entry_source[e]];
  }

  // Takes the entry of U at row r (storage position p) out of the work column w.
  T takeU(int r, int p, T* w) {
    const T x = w[r];
    w[r] = T(0);
    u_values[p] = x;
    return x;
  }

  // w -= x L(rows, column), over `count` rows and values.
  static void subtract(const int* rows, const T* column, int count, T x, T* w) {
    if (x == T(0)) return;
    for (int t = 0; t < count; ++t) w[rows[t]] -= column[t] * x;
  }

  // subtract(rows, first, count, x, w) and then subtract(rows, second, count, y, w), in one pass
  // when neither is void: each entry sees the same operations in the same order.
  static void subtractPair(const int* rows, const T* first, const T* second, int count, T x, T y, T* w) {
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

  // Column j's pivot and its column of L from the work column w (cleared as it is taken). False
  // when the pivot is zero, not finite or below pivot_threshold times the largest entry below it.
  bool finishColumn(int j, T* w, double pivot_threshold) {
    const T pivot = w[j];
    w[j] = T(0);
    const double pivot_size = std::abs(pivot);
    if (!(pivot_size > 0.0) || !isFinite(pivot)) return false;
    double largest = 0.0;
    for (int p = l_ptr[j]; p < l_ptr[j + 1]; ++p) {
      largest = std::max(largest, static_cast<double>(std::abs(w[l_rows[p]])));
    }
    if (pivot_size < pivot_threshold * largest) return false;
    diagonal[j] = pivot;
    for (int p = l_ptr[j]; p < l_ptr[j + 1]; ++p) {
      T& entry = w[l_rows[p]];
      l_values[p] = entry / pivot;
      entry = T(0);
    }
    return true;
  }

  // Where the second work column starts: half a page (modulo 4 KiB) after the first. The pair
  // kernels store to a row of one column and then load the same row of the other; were the two
  // at the same offset within a page, the processor would take each such load for one that
  // depends on the store (4K aliasing) and hold it back. Two columns allocated apart often are:
  // a series on case9241pegase then ran up to 1.7 times slower, depending on the allocator.
  static std::size_t pairOffset(int n) {
    constexpr std::size_t kPage = 4096;
    const std::size_t pages = (static_cast<std::size_t>(n) * sizeof(T) + kPage - 1) / kPage;
    return (pages * kPage + kPage / 2) / sizeof(T);
  }

  // Applies the columns of L that U's column j (storage p0 to p1) names to the work column a and,
  // when b is not null, to the work column b, whose entries of U lie `shift` positions further.
  void applyColumnsOfL(int p0, int p1, T* a, T* b, int shift) {
    for (int p = p0; p < p1; ++p) {
      const int r = u_rows[p];
      const int* rows = &l_rows[l_ptr[r]];
      const T* column = &l_values[l_ptr[r]];
      const int count = l_ptr[r + 1] - l_ptr[r];
      if (!(source_pair[r] && p + 1 < p1 && u_rows[p + 1] == r + 1)) {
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
      const T* v1 = &l_values[l_ptr[r + 1]];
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

  // Left-looking LU of the values of A at `source` on the fixed pattern: column by column (or pair
  // by pair), the columns of L before it are applied in ascending order. False when a pivot is
  // zero, not finite or below pivot_threshold times the largest entry below it (the old pivot
  // order no longer suits).
  bool refactoriseStatic(const T* source, double pivot_threshold) {
    static_valid = false;
    uses_reference = false;
    // Every entry a column touches lies in its pattern and is zeroed again as it is taken out,
    // so the work columns are cleared once, not column by column.
    T* a = work.data();
    T* b = work.data() + pair_offset;
    std::fill(a, a + n, T(0));
    std::fill(b, b + n, T(0));
    for (int j = 0; j < n; ++j) {
      scatterColumn(j, source, a);
      if (!target_pair[j]) {
        applyColumnsOfL(u_ptr[j], u_ptr[j + 1], a, nullptr, 0);
        if (!finishColumn(j, a, pivot_threshold)) return false;
        continue;
      }
      scatterColumn(j + 1, source, b);
      applyColumnsOfL(u_ptr[j], u_ptr[j + 1], a, b, u_ptr[j + 1] - u_ptr[j]);
      if (!finishColumn(j, a, pivot_threshold)) return false;
      // Column j + 1's last entry of U is row j, whose column of L is now known.
      const T x = takeU(j, u_ptr[j + 2] - 1, b);
      subtract(&l_rows[l_ptr[j]], &l_values[l_ptr[j]], l_ptr[j + 1] - l_ptr[j], x, b);
      if (!finishColumn(j + 1, b, pivot_threshold)) return false;
      ++j;
    }
    static_valid = true;
    return true;
  }

  // Solves with the fixed-pattern factors (the kept ones when they serve): x = Q U^-1 L^-1 P b,
  // in place on b.
  void solveStatic(T* rhs) {
    const T* lower = uses_reference ? reference_l.data() : l_values.data();
    const T* upper = uses_reference ? reference_u.data() : u_values.data();
    const T* pivots = uses_reference ? reference_diagonal.data() : diagonal.data();
    T* w = work.data();
    for (int i = 0; i < n; ++i) w[perm_r[i]] = rhs[i];
    // Columns r and r + 1 of L that share their rows below r + 1 go in one pass over those rows.
    for (int j = 0; j < n; ++j) {
      const int a = l_ptr[j];
      const int b = l_ptr[j + 1];
      if (!source_pair[j]) {
        subtract(l_rows.data() + a, lower + a, b - a, w[j], w);
        continue;
      }
      const T x0 = w[j];
      subtract(l_rows.data() + a, lower + a, 1, x0, w);
      const T x1 = w[j + 1];
      const int m = b - a - 1;
      subtractPair(l_rows.data() + a + 1, lower + a + 1, lower + b, m, x0, x1, w);
      ++j;
    }
    // A column of U that holds the rows of the column before it and then that column's own row:
    // that row is finished first, then the two columns go in one pass over their shared rows.
    for (int j = n - 1; j >= 0; --j) {
      const int a = u_ptr[j];
      const T x1 = w[j] / pivots[j];
      w[j] = x1;
      if (j == 0 || !target_pair[j - 1]) {
        subtract(u_rows.data() + a, upper + a, u_ptr[j + 1] - a, x1, w);
        continue;
      }
      const int last = u_ptr[j + 1] - 1;  // row j - 1
      subtract(u_rows.data() + last, upper + last, 1, x1, w);
      const T x0 = w[j - 1] / pivots[j - 1];
      w[j - 1] = x0;
      const int a0 = u_ptr[j - 1];
      subtractPair(u_rows.data() + a, upper + a, upper + a0, last - a, x1, x0, w);
      --j;
    }
    for (int c = 0; c < n; ++c) rhs[c] = w[perm_c[c]];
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
  if (samePattern(n, n, n == 0 ? 0 : col_ptrs[n], col_ptrs, row_indices)) {
    // The column ordering and elimination tree depend on the pattern alone: kept.
    // Compared bit for bit: equal but differently signed zeros could still round differently.
    if (m.has_reference && std::memcmp(values, m.reference_values.data(), m.values.size() * sizeof(T)) == 0) {
      m.uses_reference = true;
      m.static_valid = true;
      m.factorised = true;
      return true;
    }
    std::copy(values, values + m.values.size(), m.values.begin());
    return m.runFactorisation();
  }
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

  m.n = static_cast<int>(n);
  m.col_ptrs.assign(col_ptrs, col_ptrs + n + 1);
  m.row_indices.assign(row_indices, row_indices + nnz);
  m.values.assign(values, values + nnz);
  if (n == 0) {
    m.factorised = true;
    return true;
  }
  if (!hasFullStructuralRank(static_cast<int>(n), m.col_ptrs, m.row_indices)) return false;

  m.perm_c.assign(n, 0);
  m.perm_r.assign(n, 0);
  if constexpr (Impl::kReal) {
    // The ordering depends on the pattern alone; later factorisations of the pattern keep it.
    // KLU refuses a pattern with a row twice in a column: AMD's word for that (or for unsorted
    // rows) sends the pattern through KLU's analysis, which decides as before.
    m.analysis_order.resize(n);
    const int status = orderByColumnGroups(m.n, m.col_ptrs, m.row_indices, m.analysis_order.data());
    if (status == AMD_OUT_OF_MEMORY) throw std::bad_alloc();
    if (status != AMD_OK) {
      m.klu_order = klu_analyze(m.n, m.col_ptrs.data(), m.row_indices.data(), &m.klu);
      if (m.klu.status == KLU_OUT_OF_MEMORY) throw std::bad_alloc();
      if (m.klu_order == nullptr) return false;
      std::copy(m.klu_order->Q, m.klu_order->Q + n, m.analysis_order.begin());
    }
    m.has_pattern = true;
    // The first factorisation of a pattern keeps no reference: a single solve then touches one
    // set of factors instead of two, and the next factorisation of the pattern keeps its own.
    return m.runFactorisation(true, false);
  }
  const int nz = static_cast<int>(nnz);
  zCreate_CompCol_Matrix(&m.A, m.n, m.n, nz, reinterpret_cast<doublecomplex*>(m.values.data()),
                         m.row_indices.data(), m.col_ptrs.data(), SLU_NC, SLU_Z, SLU_GE);
  set_default_options(&m.options);
  // Network matrices are structurally symmetric or nearly so: a minimum-degree order of A + A'
  // with a preference for diagonal pivots (as long as they are not smaller than a hundredth of
  // their column) fills far less than a column order with strict partial pivoting.
  m.options.ColPerm = MMD_AT_PLUS_A;
  m.options.SymmetricMode = YES;
  m.options.DiagPivotThresh = kPivotThreshold;
  m.options.Fact = DOFACT;
  m.etree.assign(n, 0);
  get_perm_c(m.options.ColPerm, &m.A, m.perm_c.data());
  sp_preorder(&m.options, &m.A, m.perm_c.data(), m.etree.data(), &m.AC);
  m.has_pattern = true;
  // Later factorisations of this pattern keep the ordering and the elimination tree.
  const bool ok = m.runFactorisation(true, false);
  m.options.Fact = SamePattern;
  return ok;
}

template <typename T>
bool SparseLu<T>::refactorise(const T* values) {
  if (!impl_ || !(impl_->has_pattern || (impl_->n == 0 && impl_->factorised))) {
    throw std::runtime_error("SparseLu: refactorise() needs a previous factorise()");
  }
  Impl& m = *impl_;
  if (m.n == 0) return true;
  if (m.has_static && m.refactoriseStatic(values, kPivotThreshold)) {
    m.factorised = true;
    return true;
  }
  // Same storage, so A and AC see the new values.
  std::copy(values, values + m.values.size(), m.values.begin());
  // The analysis order's pivots were just refused for these values: straight to the pivot search.
  return m.runFactorisation(!(m.has_static && m.static_is_analysis_order));
}

template <typename T>
bool SparseLu<T>::solve(T* rhs) {
  if (!isFactorised()) return false;
  Impl& m = *impl_;
  if (m.n == 0) return true;
  if (m.static_valid) {
    m.solveStatic(rhs);
    return std::all_of(rhs, rhs + m.n, [](const T& v) { return isFinite(v); });
  }
  if constexpr (Impl::kReal) {
    if (!klu_solve(m.klu_order, m.klu_factors, m.n, 1, rhs, &m.klu)) return false;
  } else {
    SuperMatrix B{};
    int info = 0;
    zCreate_Dense_Matrix(&B, m.n, 1, reinterpret_cast<doublecomplex*>(rhs), m.n, SLU_DN, SLU_Z,
                         SLU_GE);
    zgstrs(NOTRANS, &m.L, &m.U, m.perm_c.data(), m.perm_r.data(), &B, &m.stat, &info);
    Destroy_SuperMatrix_Store(&B);
    if (info != 0) return false;
  }
  return std::all_of(rhs, rhs + m.n, [](const T& v) { return isFinite(v); });
}

template <typename T>
bool SparseLu<T>::isFactorised() const {
  return impl_ && impl_->factorised;
}

template <typename T>
std::size_t SparseLu<T>::size() const {
  return impl_ ? static_cast<std::size_t>(impl_->n) : 0;
}

template <typename T>
bool SparseLu<T>::samePattern(std::size_t n_rows, std::size_t n_cols, std::size_t nnz,
                              const Index* col_ptrs, const Index* row_indices) const {
  if (!impl_ || !impl_->has_pattern) return false;
  const Impl& m = *impl_;
  if (n_rows != n_cols || n_rows != static_cast<std::size_t>(m.n) || nnz != m.row_indices.size()) {
    return false;
  }
  for (std::size_t c = 0; c <= n_rows; ++c) {
    if (col_ptrs[c] != static_cast<Index>(m.col_ptrs[c])) return false;
  }
  for (std::size_t k = 0; k < nnz; ++k) {
    if (row_indices[k] != static_cast<Index>(m.row_indices[k])) return false;
  }
  return true;
}

template class SparseLu<double>;
template class SparseLu<std::complex<double>>;

}  // namespace tarvik
