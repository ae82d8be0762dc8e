/*
 * Builds bus and element incidence matrices directly in compressed-column arrays, and regroups
 * entries by row or by bus without sorting: counts per group are summed into start places, then a
 * second pass fills them.
 */
#include "numeric/sparse_assembly.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvik {

IncidenceRows incidenceRows(const UwordSpMat& M) {
  // Element writes may still wait in Armadillo's cache; sync brings them into the arrays read
  // below.
  M.sync();
  IncidenceRows rows;
  rows.ptr.assign(M.n_rows + 1, 0);
  for (arma::uword k = 0; k < M.n_nonzero; ++k) ++rows.ptr[M.row_indices[k] + 1];
  std::partial_sum(rows.ptr.begin(), rows.ptr.end(), rows.ptr.begin());
  rows.col.resize(M.n_nonzero);
  rows.val.resize(M.n_nonzero);
  // A moving copy, since ptr must keep the row starts; visiting the columns in ascending order
  // leaves each row's columns ascending.
  std::vector<std::size_t> next(rows.ptr.begin(), rows.ptr.end() - 1);
  for (arma::uword c = 0; c < M.n_cols; ++c)
    for (arma::uword k = M.col_ptrs[c]; k < M.col_ptrs[c + 1]; ++k) {
      const std::size_t place = next[M.row_indices[k]]++;
      rows.col[place] = c;
      rows.val[place] = M.values[k];
    }
  return rows;
}

UwordSpMat busByElement(const arma::uvec& bus, arma::uword nbus) {
  const arma::uword n = bus.n_elem;
  for (arma::uword j = 0; j < n; ++j)
    if (bus[j] >= nbus) throw std::out_of_range("bus position " + std::to_string(bus[j]) + " out of range");
  arma::uvec col_ptrs(n + 1);
  // Column j holds exactly entry j, so the starts are 0 to n.
  for (arma::uword j = 0; j <= n; ++j) col_ptrs[j] = j;
  return UwordSpMat(bus, col_ptrs, arma::uvec(n, arma::fill::ones), nbus, n);
}

UwordSpMat elementByBus(const arma::uvec& bus, arma::uword nbus) {
  const arma::uword n = bus.n_elem;
  for (arma::uword i = 0; i < n; ++i)
    if (bus[i] >= nbus) throw std::out_of_range("bus position " + std::to_string(bus[i]) + " out of range");
  // One entry per row: the rows of a column are the elements at its bus, ascending.
  UwordSpMat M(arma::arma_reserve_indicator(), n, nbus, n);
  auto* col_ptrs = const_cast<arma::uword*>(M.col_ptrs);
  auto* rows = const_cast<arma::uword*>(M.row_indices);
  auto* values = const_cast<arma::uword*>(M.values);
  std::vector<arma::uword> next(nbus + 1, 0);
  for (arma::uword i = 0; i < n; ++i) ++next[bus[i] + 1];
  std::partial_sum(next.begin(), next.end(), next.begin());
  // Taken before the fill below, which advances next: bus {2, 0, 2} with three buses gives starts
  // 0, 1, 1, 3 and rows 1, 0, 2.
  std::copy(next.begin(), next.end(), col_ptrs);
  for (arma::uword i = 0; i < n; ++i) {
    const arma::uword place = next[bus[i]]++;
    rows[place] = i;
    values[place] = 1;
  }
  return M;
}

}  // namespace tarvik
