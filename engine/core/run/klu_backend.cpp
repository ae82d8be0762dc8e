// Real sparse LU by KLU. The analysis orders the columns once per pattern by AMD (approximate
// minimum degree) on A + A'; KLU's factorisation then takes row pivots by partial pivoting that
// keeps the diagonal entry while it is at least kPivotThreshold times the largest entry below it,
// giving P A Q = L U. Network matrices are irreducible, so the block triangular form is left out.

#include "run/klu_backend.h"

#include <amd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace tarvik {

namespace {

// Fibonacci hashing: 2^64 divided by the golden ratio, odd, spreads the rows of a column over the
// high bits of the hash.
constexpr std::uint64_t kFibonacciMultiplier = 0x9E3779B97F4A7C15ULL;
// The hash table of column groups keeps at least this many slots per column, so probes stay short.
constexpr std::size_t kSlotsPerColumn = 2;
// KLU's settings: no scaling of the rows (the pivot test reads the values as they are) and no
// block triangular form.
constexpr int kKluNoScaling = 0;
constexpr int kKluNoBlockTriangularForm = 0;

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
      h = (h ^ static_cast<std::uint64_t>(row_indices[k])) * kFibonacciMultiplier;
    }
    hash[c] = h * kFibonacciMultiplier;  // the high bits pick the slot
  }
  int bits = 1;
  while ((std::size_t{1} << bits) < kSlotsPerColumn * static_cast<std::size_t>(n)) ++bits;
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

}  // namespace

KluBackend::KluBackend() {
  klu_defaults(&klu_);
  klu_.tol = kPivotThreshold;
  klu_.scale = kKluNoScaling;
  // Network matrices are irreducible (one block): the form would only cost a matching and a
  // search for strong components.
  klu_.btf = kKluNoBlockTriangularForm;
}

KluBackend::~KluBackend() { releasePattern(); }

bool KluBackend::analyse(const CompressedPattern& pattern, double* values) {
  pattern_ = &pattern;
  values_ = values;
  const int n = pattern.n;
  perm_c_.assign(n, 0);
  perm_r_.assign(n, 0);
  // The ordering depends on the pattern alone; later factorisations of the pattern keep it.
  // KLU refuses a pattern with a row twice in a column: AMD's word for that (or for unsorted
  // rows) sends the pattern through KLU's analysis, which decides as before.
  analysis_order_.resize(n);
  const int status = orderByColumnGroups(n, pattern.col_ptrs, pattern.row_indices, analysis_order_.data());
  if (status == AMD_OUT_OF_MEMORY) throw std::bad_alloc();
  if (status != AMD_OK) {
    symbolic_ = klu_analyze(n, const_cast<int*>(pattern.col_ptrs.data()),
                            const_cast<int*>(pattern.row_indices.data()), &klu_);
    if (klu_.status == KLU_OUT_OF_MEMORY) throw std::bad_alloc();
    if (symbolic_ == nullptr) return false;
    std::copy(symbolic_->Q, symbolic_->Q + n, analysis_order_.begin());
  }
  return true;
}

bool KluBackend::factorise() {
  const int n = pattern_->n;
  // KLU's interface takes non-const arrays; it only reads them.
  int* col_ptrs = const_cast<int*>(pattern_->col_ptrs.data());
  int* row_indices = const_cast<int*>(pattern_->row_indices.data());
  if (symbolic_ == nullptr) {
    symbolic_ = klu_analyze_given(n, col_ptrs, row_indices, analysis_order_.data(), analysis_order_.data(), &klu_);
    if (klu_.status == KLU_OUT_OF_MEMORY) throw std::bad_alloc();
    if (symbolic_ == nullptr) return false;
  }
  numeric_ = klu_factor(col_ptrs, row_indices, values_, symbolic_, &klu_);
  if (klu_.status == KLU_OUT_OF_MEMORY) throw std::bad_alloc();
  if (numeric_ == nullptr) return false;
  if (klu_.status != KLU_OK) return false;
  // The final orders: column k of P A Q is column Q[k] of A, row k is row Pnum[k].
  for (int k = 0; k < n; ++k) {
    perm_c_[symbolic_->Q[k]] = k;
    perm_r_[numeric_->Pnum[k]] = k;
  }
  return true;
}

bool KluBackend::solve(double* rhs) { return klu_solve(symbolic_, numeric_, pattern_->n, 1, rhs, &klu_) != 0; }

void KluBackend::releaseFactors() {
  if (numeric_ != nullptr) klu_free_numeric(&numeric_, &klu_);
}

void KluBackend::releasePattern() {
  releaseFactors();
  if (symbolic_ != nullptr) klu_free_symbolic(&symbolic_, &klu_);
}

}  // namespace tarvik
