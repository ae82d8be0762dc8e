#pragma once

#include <armadillo>
#include <numeric>
#include <vector>

namespace tarvik {

// Disjoint sets of the positions 0 .. n - 1 (union-find with path halving) in which the larger root
// always joins the smaller, so the root of a set is its smallest position whatever the order of
// the joins.
class SmallestRootSets {
 public:
  explicit SmallestRootSets(arma::uword n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), arma::uword{0}); }

  arma::uword root(arma::uword a) {
    while (parent_[a] != a) {
      parent_[a] = parent_[parent_[a]];
      a = parent_[a];
    }
    return a;
  }

  // false when a and b were in one set already.
  bool join(arma::uword a, arma::uword b) {
    a = root(a);
    b = root(b);
    if (a == b) return false;
    if (b < a) std::swap(a, b);
    parent_[b] = a;
    return true;
  }

 private:
  std::vector<arma::uword> parent_;
};

}  // namespace tarvik
