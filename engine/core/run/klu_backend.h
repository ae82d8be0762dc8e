#pragma once

// Real sparse LU by KLU: the columns ordered by AMD on the pattern of A + A' (found on the graph of
// the groups of columns with equal rows, a bus's angle and magnitude in a network Jacobian), the
// rows by KLU's partial pivoting with its diagonal preference at kPivotThreshold, on unscaled
// values and without the block triangular form. See sparse_lu_backend.h for the interface.

#include <klu.h>

#include <vector>

#include "run/sparse_lu_backend.h"

namespace tarvik {

class KluBackend {
 public:
  KluBackend();
  ~KluBackend();
  KluBackend(const KluBackend&) = delete;
  KluBackend& operator=(const KluBackend&) = delete;

  bool analyse(const CompressedPattern& pattern, double* values);
  bool factorise();
  bool solve(double* rhs);
  void releaseFactors();
  void releasePattern();

  const std::vector<int>& columnPermutation() const { return perm_c_; }
  const std::vector<int>& rowPermutation() const { return perm_r_; }
  const std::vector<int>* diagonalPivotOrder() const { return &analysis_order_; }

 private:
  const CompressedPattern* pattern_ = nullptr;
  double* values_ = nullptr;
  klu_common klu_{};
  // AMD's order of A + A' (column and row k of P A Q are analysis_order_[k] of A): the order KLU's
  // analysis gives without the block triangular form, found without KLU's copy and checks of the
  // pattern. KLU's own analysis (symbolic_) is made of it only for KLU's factorisation.
  std::vector<int> analysis_order_;
  klu_symbolic* symbolic_ = nullptr;
  klu_numeric* numeric_ = nullptr;
  std::vector<int> perm_c_;
  std::vector<int> perm_r_;
};

static_assert(SparseLuBackend<KluBackend, double>);

}  // namespace tarvik
