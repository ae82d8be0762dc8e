#include "numeric/sparse_assembly.h"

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

}  // namespace tarvik
