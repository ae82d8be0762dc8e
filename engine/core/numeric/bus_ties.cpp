// Bus ties: branches of (near) zero impedance join their two buses. The buses of each connected
// group of ties become one bus, the group's smallest: every element at a bus of the group is moved
// to it, the ties are taken out, and the island is cut down to the groups' buses. A spanning tree
// of each group's ties carries the flows that the solution's bus balances leave (found after the
// solve); a tie that closes a loop of ties carries none, since the flows around a loop of zero
// impedances are not determined.
#include "numeric/bus_ties.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "numeric/smallest_root_sets.h"

namespace tarvik {

namespace {

// M with its bus dimension (the rows when buses_are_rows, else the columns) mapped by `to`.
UwordSpMat mapBuses(const UwordSpMat& M, const std::vector<arma::uword>& to, bool buses_are_rows) {
  M.sync();
  arma::umat locations(2, M.n_nonzero);
  arma::Col<arma::uword> values(M.n_nonzero);
  arma::uword n = 0;
  for (arma::uword c = 0; c < M.n_cols; ++c) {
    for (arma::uword k = M.col_ptrs[c]; k < M.col_ptrs[c + 1]; ++k) {
      const arma::uword r = M.row_indices[k];
      locations(0, n) = buses_are_rows ? to[r] : r;
      locations(1, n) = buses_are_rows ? c : to[c];
      values[n] = M.values[k];
      ++n;
    }
  }
  return UwordSpMat(true, locations, values, M.n_rows, M.n_cols, true, false);
}

void mapEnds(arma::uvec& ends, const std::vector<arma::uword>& to) {
  for (arma::uword& e : ends)
    if (e < to.size()) e = to[e];
}

bool hasRatio(const BranchData& branches, arma::uword k) {
  return branches.tap_module[k] != 1.0 || branches.tap_angle[k] != 0.0 || branches.vtap_f[k] != branches.vtap_t[k];
}

// A branch that may join its buses: fixed (no control), no converter, and changing no voltage.
bool canTie(const BranchData& branches, arma::uword k) {
  return branches.control_modes[k] == BranchControlModes::Fixed && branches.device_types[k] != DeviceType::DeviceTypeAcDcConverter &&
         !hasRatio(branches, k);
}

// Which bus of a group gives it its type and voltage: a slack bus, else a voltage-controlled one,
// else the group's own bus.
int typeRank(BusType type) { return type == BusType::VD ? 3 : type == BusType::PV ? 2 : type == BusType::PQV ? 1 : 0; }

bool belowThreshold(const BranchData& branches, arma::uword k) {
  return branches.active[k] != 0 &&
         std::abs(std::complex<double>(branches.r[k], branches.x[k])) < kZeroImpedanceThreshold;
}

}  // namespace

bool hasBusTieCandidate(const BranchData& branches) {
  for (arma::uword k = 0; k < branches.nelm; ++k)
    if (belowThreshold(branches, k)) return true;
  return false;
}

std::optional<BusTies> findBusTies(const NumericCircuit& island, Logger& log) {
  const BranchData& branches = island.branch_data;
  const arma::uword nbus = island.getBusCount();
  const arma::uword nbr = branches.nelm;
  const arma::uvec& F = branches.getF();
  const arma::uvec& T = branches.getT();
  std::vector<arma::uword> ties;
  std::vector<arma::uword> raised;
  for (arma::uword k = 0; k < nbr; ++k) {
    if (!belowThreshold(branches, k)) continue;
    (canTie(branches, k) && F[k] != T[k] ? ties : raised).push_back(k);
  }
  if (ties.empty() && raised.empty()) return std::nullopt;

  BusTies out{.merged = island};
  BranchData& work = out.merged.branch_data;
  for (const arma::uword k : raised) {
    const std::complex<double> z(work.r[k], work.x[k]);
    // Just above the threshold, so the raised branch is not taken for one below it again.
    const double raised_to = kZeroImpedanceThreshold * (1.0 + 1e-12);
    const std::complex<double> held =
        std::abs(z) > 0.0 ? z * (raised_to / std::abs(z)) : std::complex<double>(0.0, raised_to);
    LogLine(log, "branch ") << branches.names[k] << " has an impedance of " << std::abs(z)
                            << " p.u., below the zero-impedance threshold " << kZeroImpedanceThreshold
                            << " p.u., but cannot tie its buses (it has a ratio, a control or a converter): "
                               "solved with its impedance raised to the threshold";
    work.r[k] = held.real();
    work.x[k] = held.imag();
  }

  // Groups, and a spanning tree of each group's ties.
  SmallestRootSets sets(nbus);
  std::vector<arma::uword> tree;
  std::vector<arma::uword> loop;
  for (const arma::uword k : ties) (sets.join(F[k], T[k]) ? tree : loop).push_back(k);
  for (const arma::uword k : loop) {
    LogLine(log, "branch ") << branches.names[k] << " closes a loop of zero-impedance branches (bus ties): the flow "
                            << "around the loop is not determined; its ties' flows are reported as carried by the "
                            << "others, and this one as 0";
  }
  std::vector<arma::uword> root(nbus);
  for (arma::uword b = 0; b < nbus; ++b) root[b] = sets.root(b);

  // Tree order: from each root outwards (breadth first), then reversed, so that every tie comes
  // after the ties further from the root on its side.
  std::vector<std::vector<std::pair<arma::uword, arma::uword>>> adjacent(nbus);  // (tie, other end)
  for (const arma::uword k : tree) {
    adjacent[F[k]].emplace_back(k, T[k]);
    adjacent[T[k]].emplace_back(k, F[k]);
  }
  std::vector<char> seen(nbus, 0);
  std::vector<std::pair<arma::uword, arma::uword>> order;  // (tie, child end)
  for (arma::uword b = 0; b < nbus; ++b) {
    if (root[b] != b || adjacent[b].empty()) continue;
    std::vector<arma::uword> queue{b};
    seen[b] = 1;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      for (const auto& [k, c] : adjacent[queue[q]]) {
        if (seen[c]) continue;
        seen[c] = 1;
        order.emplace_back(k, c);
        queue.push_back(c);
      }
    }
  }
  std::reverse(order.begin(), order.end());
  out.tree.set_size(order.size());
  out.tree_child.set_size(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    out.tree[i] = order[i].first;
    out.tree_child[i] = order[i].second;
  }
  out.loop = arma::conv_to<arma::uvec>::from(loop);

  // Each group's type and voltage from its strongest bus; a second set point in the group is
  // logged and not held.
  BusData& buses = out.merged.bus_data;
  std::vector<arma::uword> source(nbus);
  std::iota(source.begin(), source.end(), arma::uword{0});
  for (arma::uword b = 0; b < nbus; ++b) {
    const arma::uword r = root[b];
    if (r == b) continue;
    const arma::uword s = source[r];
    const int rank_b = typeRank(island.bus_data.types[b]);
    const int rank_s = typeRank(island.bus_data.types[s]);
    if (rank_b >= 2 && rank_s >= 2 && island.bus_data.v0[b] != island.bus_data.v0[s]) {
      const arma::uword kept = rank_b > rank_s ? b : s;
      const arma::uword dropped = kept == b ? s : b;
      LogLine(log, "buses ") << island.bus_data.names[kept] << " and " << island.bus_data.names[dropped]
                             << " are joined by zero-impedance branches (bus ties) but hold different voltages ("
                             << std::abs(island.bus_data.v0[kept]) << " and " << std::abs(island.bus_data.v0[dropped])
                             << " p.u.): the joined bus holds that of " << island.bus_data.names[kept];
    }
    if (rank_b > rank_s) source[r] = b;
  }
  for (arma::uword b = 0; b < nbus; ++b) {
    const arma::uword r = root[b];
    if (r == b) continue;
    buses.installed_power[r] += buses.installed_power[b];
  }
  for (arma::uword b = 0; b < nbus; ++b) {
    if (root[b] != b) continue;
    buses.types[b] = island.bus_data.types[source[b]];
    buses.v0[b] = island.bus_data.v0[source[b]];
  }

  // Every element moves to its group's bus; the ties leave the island.
  for (const arma::uword k : ties) work.active[k] = 0;
  work.connectivity.Cf = mapBuses(work.connectivity.Cf, root, false);
  work.connectivity.Ct = mapBuses(work.connectivity.Ct, root, false);
  mapEnds(work.connectivity.F, root);
  mapEnds(work.connectivity.T, root);
  HvdcData& links = out.merged.hvdc_data;
  links.Cf = mapBuses(links.Cf, root, false);
  links.Ct = mapBuses(links.Ct, root, false);
  mapEnds(links.F, root);
  mapEnds(links.T, root);
  for (InjectionData* block : std::initializer_list<InjectionData*>{
           &out.merged.load_data, &out.merged.generator_data, &out.merged.battery_data, &out.merged.shunt_data})
    block->C = mapBuses(block->C, root, true);

  std::vector<arma::uword> kept_buses;
  for (arma::uword b = 0; b < nbus; ++b)
    if (root[b] == b) kept_buses.push_back(b);
  const arma::uvec kept = arma::conv_to<arma::uvec>::from(kept_buses);
  std::vector<arma::uword> position(nbus, 0);
  for (arma::uword g = 0; g < kept.n_elem; ++g) position[kept[g]] = g;
  out.group.set_size(nbus);
  for (arma::uword b = 0; b < nbus; ++b) out.group[b] = position[root[b]];
  out.source.set_size(kept.n_elem);
  for (arma::uword g = 0; g < kept.n_elem; ++g) out.source[g] = source[kept[g]];
  out.merged = out.merged.slice(kept);
  return out;
}

}  // namespace tarvik
