#include "numeric/sparse_assembly.h"

#include <stdexcept>
#include <string>

namespace tarvik {

IncidenceRows incidenceRows(const UwordSpMat& M) {
  M.sync();
  IncidenceRows rows;
  rows.ptr.assign(M.n_rows + 1, 0);
  for (arma::uword k = 0; k < M.n_nonzero; ++k) ++rows.ptr[M.row_indices[k] + 1];
  std::partial_sum(rows.ptr.begin(), rows.ptr.end(), rows.ptr.begin());
  rows.col.resize(M.n_nonzero);
  rows.val.resize(M.n_nonzero);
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
  for (arma::uword j = 0; j <= n; ++j) col_ptrs[j] = j;
  return UwordSpMat(bus, col_ptrs, arma::uvec(n, arma::fill::ones), nbus, n);
}

UwordSpMat elementByBus(const arma::uvec& bus, arma::uword nbus) {
  TripletAssembler<arma::uword> M(bus.n_elem, nbus, bus.n_elem);
  for (arma::uword i = 0; i < bus.n_elem; ++i) {
    if (bus[i] >= nbus) throw std::out_of_range("bus position " + std::to_string(bus[i]) + " out of range");
    M.add(i, bus[i], 1);
  }
  return M.compress();
}

}  // namespace tarvik
