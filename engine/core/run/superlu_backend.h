#pragma once

// Complex sparse LU by SuperLU: the columns ordered by multiple minimum degree on the pattern of
// A + A', the rows by partial pivoting that prefers the diagonal at kPivotThreshold (SuperLU's
// symmetric mode). See sparse_lu_backend.h for the interface. SuperLU's headers stay in the
// source: they must come before Armadillo's, which carry copies of some of their declarations.

#include <complex>
#include <memory>
#include <vector>

#include "run/sparse_lu_backend.h"

namespace tarvik {

class SuperLuBackend {
 public:
  using Value = std::complex<double>;

  SuperLuBackend();
  ~SuperLuBackend();
  SuperLuBackend(const SuperLuBackend&) = delete;
  SuperLuBackend& operator=(const SuperLuBackend&) = delete;

  bool analyse(const CompressedPattern& pattern, Value* values);
  bool factorise();
  bool solve(Value* rhs);
  void releaseFactors();
  void releasePattern();

  const std::vector<int>& columnPermutation() const { return perm_c_; }
  const std::vector<int>& rowPermutation() const { return perm_r_; }
  const std::vector<int>* diagonalPivotOrder() const { return nullptr; }

 private:
  struct Library;  // SuperLU's matrices, options and statistics
  std::unique_ptr<Library> library_;
  int n_ = 0;
  std::vector<int> perm_c_;
  std::vector<int> perm_r_;
  std::vector<int> etree_;
};

static_assert(SparseLuBackend<SuperLuBackend, std::complex<double>>);

}  // namespace tarvik
