// Flows of bus ties. With V the solution spread over the island's buses, the power a bus b sends
// into the rest of the island through everything but ties is
//   N(b) = Scalc(b) - sum of Sf(k) over the branches k from b - sum of St(k) over those to b
//          - |V(b)|^2 conj(Ysh(b)),
// (MW, MVAr; Ysh the bus shunts, in MW and MVAr at 1 p.u.). The ties of a group carry the N of the
// buses on their far side of the group's tree of ties, so each tie, leaves first, takes the N of
// its child end plus what the ties beyond the child bring to it. A tie is lossless: St = -Sf.
#include "power_flow/tied_island_power_flow.h"

#include <cmath>
#include <complex>
#include <utility>

#include "numeric/numeric_circuit.h"
#include "power_flow/branch_results.h"
#include "power_flow/power_flow_equations.h"

namespace tarvik {

namespace {

// As the other branches' loading: a rating of zero gives a very large loading.
constexpr double kTieRatingFloor = 1e-20;

}  // namespace

TiedIslandSpread::TiedIslandSpread(const NumericCircuit& island, const BusTies& ties,
                                   const PowerFlowOptions& pf_options, const arma::vec& Pbus)
    : island_(&island),
      ties_(&ties),
      use_real_flow_for_loading_(pf_options.use_real_flow_for_loading()),
      Pbus_(Pbus),
      injections_(island.getInjections()),
      Ysh_(island.shunt_data.getYbus()),
      rates_(pf_options.use_contingency_ratings() ? island.getBranchContingencyRates() : island.getBranchRates()) {}

void TiedIslandSpread::spread(const NumericPowerFlowResults& m, NumericPowerFlowResults& r) const {
  const NumericCircuit& island = *island_;
  const BusTies& ties = *ties_;
  const NumericCircuit& merged = ties.merged;
  const arma::uword nbus = island.getBusCount();
  const arma::uword nbr = island.getBranchCount();
  const arma::uword ngroup = merged.getBusCount();
  const arma::uvec& group = ties.group;

  r = NumericPowerFlowResults(nbus, nbr);
  r.start_time = m.start_time;
  r.solver = m.solver;
  r.iterations = m.iterations;
  r.converged = m.converged;
  r.norm_f = m.norm_f;
  r.elapsed = m.elapsed;
  r.logger = m.logger;
  fillBranchSettings(island.branch_data, r);
  for (arma::uword b = 0; b < nbus; ++b) {
    r.V[b] = m.V[group[b]];
    r.bus_types[b] = island.bus_data.types[b];
  }
  for (arma::uword g = 0; g < ngroup; ++g) r.bus_types[ties.source[g]] = m.bus_types[g];

  const arma::uvec& kept = merged.branch_data.original_indices;
  for (arma::uword k = 0; k < kept.n_elem; ++k) {
    const arma::uword i = kept[k];
    r.Sf[i] = m.Sf[k];
    r.St[i] = m.St[k];
    r.Losses[i] = m.Losses[k];
    r.Loading[i] = m.Loading[k];
    r.tap_module[i] = m.tap_module[k];
    r.tap_angle[i] = m.tap_angle[k];
    r.Beq[i] = m.Beq[k];
  }
  // A de-energised group has nothing to spread.
  bool energised = false;
  for (arma::uword g = 0; g < ngroup; ++g) energised = energised || m.V[g] != 0.0;
  if (!energised) return;

  // Each bus's own specified injection (MW), the units' reactive power of a voltage-controlled
  // group left to its source bus; the source bus takes the rest of its group's balance.
  const double Sbase = island.Sbase;
  arma::cx_vec S0 = injections_.S0;
  std::vector<BusType> group_types(nbus);
  for (arma::uword b = 0; b < nbus; ++b) group_types[b] = m.bus_types[group[b]];
  releaseControlledReactivePower(island.generator_data, group_types, Sbase, S0);
  releaseControlledReactivePower(island.battery_data, group_types, Sbase, S0);
  arma::cx_vec Sbus = S0;
  for (arma::uword b = 0; b < nbus; ++b) Sbus[b] += Pbus_[b];
  const arma::cx_vec specified = calcZipModel(Sbus, injections_.I0, injections_.Y0, arma::abs(r.V)) * Sbase;
  arma::cx_vec rest = m.Scalc;
  for (arma::uword b = 0; b < nbus; ++b) {
    if (ties.source[group[b]] == b) continue;
    r.Scalc[b] = specified[b];
    rest[group[b]] -= specified[b];
  }
  for (arma::uword g = 0; g < ngroup; ++g) r.Scalc[ties.source[g]] = rest[g];

  arma::cx_vec N = r.Scalc;
  const arma::cx_vec& Ysh = Ysh_;
  for (arma::uword b = 0; b < nbus; ++b) N[b] -= std::norm(r.V[b]) * std::conj(Ysh[b]);
  const arma::uvec& F = island.branch_data.getF();
  const arma::uvec& T = island.branch_data.getT();
  for (arma::uword k = 0; k < kept.n_elem; ++k) {
    N[F[kept[k]]] -= r.Sf[kept[k]];
    N[T[kept[k]]] -= r.St[kept[k]];
  }
  const arma::vec& rates = rates_;
  for (arma::uword i = 0; i < ties.tree.n_elem; ++i) {
    const arma::uword k = ties.tree[i];
    const arma::uword child = ties.tree_child[i];
    const arma::uword parent = F[k] == child ? T[k] : F[k];
    const std::complex<double> flow = N[child];  // from the child end towards the parent end
    N[parent] += flow;
    r.Sf[k] = F[k] == child ? flow : -flow;
    r.St[k] = -r.Sf[k];
    const double measured = use_real_flow_for_loading_ ? r.Sf[k].real() : std::abs(r.Sf[k]);
    r.Loading[k] = measured / (rates[k] + kTieRatingFloor);
  }
}

IslandPowerFlow solveTiedIsland(NumericCircuit& island, BusTies& ties, const PowerFlowOptions& pf_options,
                                const arma::vec& Pbus, const arma::cx_vec& V0, Logger& log,
                                const IslandRun& run) {
  NumericCircuit& merged = ties.merged;
  const arma::uword nbus = island.getBusCount();
  const arma::uword ngroup = merged.getBusCount();
  const arma::uvec& group = ties.group;

  arma::vec merged_Pbus(ngroup, arma::fill::zeros);
  for (arma::uword b = 0; b < nbus; ++b) merged_Pbus[group[b]] += Pbus[b];
  arma::cx_vec merged_V0(ngroup);
  for (arma::uword g = 0; g < ngroup; ++g) merged_V0[g] = V0[ties.source[g]];
  IslandPowerFlow solved = runIslandPowerFlow(merged, pf_options, merged_Pbus, merged_V0, log, run);

  IslandPowerFlow out{NumericPowerFlowResults(0, 0), std::move(solved.stats)};
  TiedIslandSpread(island, ties, pf_options, Pbus).spread(solved.results, out.results);
  return out;
}

}  // namespace tarvik
