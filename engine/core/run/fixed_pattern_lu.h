#pragma once

// Refactorisation on a fixed pivot order: P A Q = L U again for new values of A, with P and Q
// taken from an earlier factorisation (or from the analysis order, pivoting on its diagonal), so
// that the patterns of L and U are known beforehand. A Newton solve factorises matrices of one
// pattern whose values drift a little, so the pivots of the first factorisation keep serving and
// a refactorisation is only the arithmetic on this fixed pattern (no pivot search, no symbolic
// work, no allocation). It fails, and the caller factorises with pivot search again, when a pivot
// is zero, not finite or below a threshold times the largest entry below it.
//
// It also keeps one set of factors aside with the values they came from: factorising the same
// values again gives these factors bit for bit, so they are taken as they are.
// T is double or std::complex<double>.

#include <complex>
#include <cstddef>
#include <vector>

#include "run/sparse_lu_backend.h"

namespace tarvik {

template <typename T>
class FixedPatternLu {
 public:
  // The pivot order the patterns of L and U are built for.
  enum class PivotOrder {
    None,        // nothing built
    Diagonal,    // the diagonal of an analysis order
    Factorised,  // the pivots a factorisation with pivot search chose
  };
  // Which factors a solve reads.
  enum class FactorSet { Working, Kept };

  PivotOrder pivotOrder() const { return pivot_order_; }

  // The patterns of L and U for pivots on the diagonal of `order` (column and row k of P A Q are
  // order[k] of A), unless they are built for it already.
  void buildForDiagonalOrder(const CompressedPattern& pattern, const std::vector<int>& order);
  // The patterns of L and U for the pivot order of a factorisation: column c of A is column
  // perm_c[c] of P A Q, row r of A is row perm_r[r].
  void buildForPivots(const CompressedPattern& pattern, const std::vector<int>& perm_c,
                      const std::vector<int>& perm_r);
  // The patterns no longer stand for any pivot order (the next factorisation builds them again).
  void forgetPivotOrder() { pivot_order_ = PivotOrder::None; }
  // The same, and the kept factors are dropped too: the pattern of A itself changes.
  void forgetAll() {
    pivot_order_ = PivotOrder::None;
    kept_ = KeptFactors::None;
  }

  // Factorises the values of A at `values` (in the order of the pattern's entries) into the
  // working factors. False when a pivot is zero, not finite or below pivot_threshold times the
  // largest entry below it.
  bool refactorise(const T* values, double pivot_threshold);

  // The working factors move aside as the kept ones, the factors of the n values at `values`.
  void keepWorkingFactors(const T* values, std::size_t n);
  void dropKeptFactors() { kept_ = KeptFactors::None; }
  // True when factors are kept and they are the factors of exactly these values (compared bit for
  // bit: equal but differently signed zeros could still round differently).
  bool keptFactorsOf(const T* values) const;

  // x = Q U^-1 L^-1 P b, in place on b.
  void solve(T* rhs, FactorSet factors);

 private:
  enum class KeptFactors { None, Held };

  void buildPattern(const CompressedPattern& pattern);
  bool buildSymmetricPattern();
  void buildReachedPattern(const CompressedPattern& pattern);
  void scatterColumn(int j, const T* source, T* w) const;
  T takeU(int r, int p, T* w);
  bool finishColumn(int j, T* w, double pivot_threshold);
  void applyColumnsOfL(int p0, int p1, T* a, T* b, int shift);

  PivotOrder pivot_order_ = PivotOrder::None;
  KeptFactors kept_ = KeptFactors::None;
  int n_ = 0;
  std::vector<int> perm_c_;     // column of A -> column of P A Q
  std::vector<int> perm_r_;     // row of A -> row of P A Q
  std::vector<int> col_order_;  // column of P A Q -> column of A
  std::vector<int> row_target_;  // stored entry of A -> its row in P A Q
  // The entries of P A Q column by column: where each is stored in A, and its row.
  std::vector<int> entry_ptr_, entry_source_, entry_row_;
  std::vector<int> l_ptr_, l_rows_, u_ptr_, u_rows_;
  std::vector<T> l_values_, u_values_, diagonal_;
  // The work column, and from pair_offset_ on the second column of a pair of columns factorised
  // together.
  std::vector<T> work_;
  std::size_t pair_offset_ = 0;
  // Network Jacobians come in pairs of columns (a bus's angle and magnitude) that the ordering
  // keeps side by side. source_pair_[r]: column r of L is row r + 1 followed by the rows of column
  // r + 1, so the two are applied in one pass over those rows. target_pair_[j]: column j + 1 of U
  // has the rows of column j and then j, so the columns of L before j are applied to both in one
  // pass. Either way every entry sees the same operations in the same order as column by column.
  std::vector<char> source_pair_;
  std::vector<char> target_pair_;
  std::vector<int> mark_;
  std::vector<int> stack_;
  // The kept factors and the values they are the factors of.
  std::vector<T> kept_values_, kept_l_, kept_u_, kept_diagonal_;
};

extern template class FixedPatternLu<double>;
extern template class FixedPatternLu<std::complex<double>>;

}  // namespace tarvik
