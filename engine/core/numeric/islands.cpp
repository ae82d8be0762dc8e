#include "numeric/islands.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "numeric/sparse_assembly.h"

namespace tarvik {

UwordSpMat buildBusAdjacency(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::uvec& branch_active,
                             const arma::uvec& bus_active) {
  if (Cf.n_rows != Ct.n_rows || Cf.n_cols != Ct.n_cols)
    throw std::invalid_argument("The from and to incidence matrices differ in size");
  if (branch_active.n_elem != Cf.n_rows || bus_active.n_elem != Cf.n_cols)
    throw std::invalid_argument("Active flags and incidence matrix sizes do not match");
  const arma::uword nbus = Cf.n_cols;
  const IncidenceRows from = incidenceRows(Cf);
  const IncidenceRows to = incidenceRows(Ct);
  TripletAssembler<arma::uword> adjacency(nbus, nbus, 4 * Cf.n_rows);
  std::vector<std::pair<arma::uword, arma::uword>> ends;  // (bus, value) of one row of C
  for (arma::uword k = 0; k < Cf.n_rows; ++k) {
    if (branch_active[k] == 0) continue;
    ends.clear();
    for (std::size_t e = from.ptr[k]; e < from.ptr[k + 1]; ++e) ends.emplace_back(from.col[e], from.val[e]);
    for (std::size_t e = to.ptr[k]; e < to.ptr[k + 1]; ++e) ends.emplace_back(to.col[e], to.val[e]);
    const arma::uword a2 = branch_active[k] * branch_active[k];
    for (const auto& [a, va] : ends) {
      if (bus_active[a] == 0) continue;
      for (const auto& [b, vb] : ends) adjacency.add(a, b, bus_active[a] * va * a2 * vb);
    }
  }
  return adjacency.compress();
}

std::vector<arma::uvec> findIslands(const UwordSpMat& adjacency, const arma::uvec& bus_active) {
  const arma::uword nbus = bus_active.n_elem;
  if (adjacency.n_rows != nbus || adjacency.n_cols != nbus)
    throw std::invalid_argument("The adjacency matrix has " + std::to_string(adjacency.n_rows) + " x " +
                                std::to_string(adjacency.n_cols) + " entries for " + std::to_string(nbus) +
                                " buses");
  adjacency.sync();
  std::vector<bool> visited(nbus, false);
  std::vector<arma::uword> stack;
  std::vector<arma::uvec> islands;
  for (arma::uword i = 0; i < nbus; ++i) {
    if (visited[i] || bus_active[i] == 0) continue;
    std::vector<arma::uword> island;
    stack.push_back(i);
    while (!stack.empty()) {
      const arma::uword a = stack.back();
      stack.pop_back();
      if (visited[a]) continue;
      visited[a] = true;
      island.push_back(a);
      for (arma::uword k = adjacency.col_ptrs[a]; k < adjacency.col_ptrs[a + 1]; ++k) {
        const arma::uword c = adjacency.row_indices[k];
        if (!visited[c] && bus_active[c] != 0) stack.push_back(c);
      }
    }
    std::sort(island.begin(), island.end());
    islands.emplace_back(island);
  }
  return islands;
}

}  // namespace tarvik
