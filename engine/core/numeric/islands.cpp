// Electrical islands: bus a and bus b are joined when an active branch has one end at each and both
// are active, i.e. where the adjacency A = diag(bus_active) C' C, C = diag(branch_active) (Cf + Ct),
// is non-zero. The islands are the connected components of A: a depth-first search over its
// columns, or a union-find over the branch ends straight from Cf and Ct.
#include "numeric/islands.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

#include "numeric/smallest_root_sets.h"
#include "numeric/sparse_assembly.h"

namespace tarvik {

namespace {

void checkIncidence(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::uvec& branch_active,
                    const arma::uvec& bus_active) {
  if (Cf.n_rows != Ct.n_rows || Cf.n_cols != Ct.n_cols)
    throw std::invalid_argument("The from and to incidence matrices differ in size");
  if (branch_active.n_elem != Cf.n_rows || bus_active.n_elem != Cf.n_cols)
    throw std::invalid_argument("Active flags and incidence matrix sizes do not match");
}

}  // namespace

UwordSpMat buildBusAdjacency(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::uvec& branch_active,
                             const arma::uvec& bus_active) {
  checkIncidence(Cf, Ct, branch_active, bus_active);
  const arma::uword nbus = Cf.n_cols;
  const IncidenceRows from = incidenceRows(Cf);
  const IncidenceRows to = incidenceRows(Ct);
  SparseAssembler<arma::uword> adjacency(nbus, nbus, 4 * Cf.n_rows);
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

std::vector<arma::uvec> findIslands(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::uvec& branch_active,
                                    const arma::uvec& bus_active) {
  checkIncidence(Cf, Ct, branch_active, bus_active);
  const arma::uword nbus = Cf.n_cols;
  constexpr arma::uword kNone = ~arma::uword(0);
  SmallestRootSets sets(nbus);
  // Per branch, the first active end met; every further active end joins it.
  std::vector<arma::uword> first_end(Cf.n_rows, kNone);
  for (const UwordSpMat* C : {&Cf, &Ct}) {
    C->sync();
    for (arma::uword bus = 0; bus < nbus; ++bus) {
      if (bus_active[bus] == 0) continue;
      for (arma::uword e = C->col_ptrs[bus]; e < C->col_ptrs[bus + 1]; ++e) {
        const arma::uword k = C->row_indices[e];
        if (branch_active[k] == 0 || C->values[e] == 0) continue;
        if (first_end[k] == kNone) first_end[k] = bus;
        else sets.join(first_end[k], bus);
      }
    }
  }
  // Buses in ascending order: an island opens at its smallest bus and takes its buses in order.
  std::vector<arma::uword> island_of(nbus, kNone);  // of a root bus, then of every active bus
  std::vector<arma::uword> sizes;
  for (arma::uword bus = 0; bus < nbus; ++bus) {
    if (bus_active[bus] == 0) continue;
    const arma::uword root = sets.root(bus);
    if (island_of[root] == kNone) {
      island_of[root] = sizes.size();
      sizes.push_back(0);
    }
    island_of[bus] = island_of[root];
    ++sizes[island_of[bus]];
  }
  std::vector<arma::uvec> islands;
  islands.reserve(sizes.size());
  for (const arma::uword size : sizes) islands.emplace_back(size);
  std::vector<arma::uword> filled(sizes.size(), 0);
  for (arma::uword bus = 0; bus < nbus; ++bus) {
    if (bus_active[bus] == 0) continue;
    const arma::uword island = island_of[bus];
    islands[island][filled[island]++] = bus;
  }
  return islands;
}

}  // namespace tarvik
