/*
 * Finds which elements of a data block touch a given set of buses by walking the compressed
 * columns of incidence matrices. Both selectors check sizes, sync the matrices, flag elements
 * through markInside and then scan the flags by row number, which makes the result ascending and
 * free of repeats even if a bus is listed twice. elementBusIndices works on the opposite layout,
 * with elements as columns.
 */
#include "numeric/element_selection.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tarvik {

namespace {

void checkBus(arma::uword bus, arma::uword nbus) {
  if (bus >= nbus) throw std::runtime_error("The index exceeds the number of nodes: " + std::to_string(bus));
}

// markInside indexes `active` by matrix row without a bounds check of its own, so this must run
// before it.
void checkActive(const UwordSpMat& M, const arma::uvec& active) {
  if (active.n_elem != M.n_rows) throw std::runtime_error("Active flags and incidence matrix sizes do not match");
}

// Marks the active elements with an entry in the columns of `buses`.
std::vector<bool> markInside(const UwordSpMat& M, const arma::uvec& buses, const arma::uvec& active) {
  std::vector<bool> inside(M.n_rows, false);
  for (arma::uword bus : buses) {
    checkBus(bus, M.n_cols);
    // Column `bus` occupies positions col_ptrs[bus] up to, not including, col_ptrs[bus + 1]: with
    // col_ptrs 0, 2, 3, bus 1 owns position 2 alone.
    for (arma::uword k = M.col_ptrs[bus]; k < M.col_ptrs[bus + 1]; ++k) {
      const arma::uword element = M.row_indices[k];
      if (M.values[k] != 0 && active[element] != 0) inside[element] = true;
    }
  }
  return inside;
}

}  // namespace

arma::uvec selectBranchIndices(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::uvec& buses,
                               const arma::uvec& active) {
  if (Cf.n_rows != Ct.n_rows || Cf.n_cols != Ct.n_cols)
    throw std::runtime_error("From and to incidence matrices differ in size");
  checkActive(Cf, active);
  // Element writes may still sit in Armadillo's cache; the raw arrays read in markInside reflect
  // them only after sync().
  Cf.sync();
  Ct.sync();
  const std::vector<bool> from_inside = markInside(Cf, buses, active);
  const std::vector<bool> to_inside = markInside(Ct, buses, active);
  std::vector<arma::uword> selected;
  for (arma::uword i = 0; i < Cf.n_rows; ++i)
    if (from_inside[i] && to_inside[i]) selected.push_back(i);
  return arma::uvec(selected);
}

arma::uvec selectInjectionIndices(const UwordSpMat& connectivity, const arma::uvec& buses,
                                  const arma::uvec& active) {
  checkActive(connectivity, active);
  connectivity.sync();
  const std::vector<bool> inside = markInside(connectivity, buses, active);
  std::vector<arma::uword> selected;
  for (arma::uword i = 0; i < connectivity.n_rows; ++i)
    if (inside[i]) selected.push_back(i);
  return arma::uvec(selected);
}

arma::uvec elementBusIndices(const UwordSpMat& C) {
  C.sync();
  arma::uvec out(C.n_cols, arma::fill::zeros);
  for (arma::uword j = 0; j < C.n_cols; ++j)
    if (C.col_ptrs[j + 1] > C.col_ptrs[j]) out[j] = C.row_indices[C.col_ptrs[j + 1] - 1];
  return out;
}

}  // namespace tarvik
