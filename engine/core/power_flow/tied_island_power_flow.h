#pragma once

#include <armadillo>

#include "common/logger.h"
#include "numeric/bus_ties.h"
#include "numeric/injections.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/island_power_flow.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

class NumericCircuit;

// Spreads solutions of an island's merged island over the island's own buses and branches, as
// solveTiedIsland does; what does not depend on the solution is found once. The island and its
// ties must outlive it; Pbus is per island bus.
class TiedIslandSpread {
 public:
  TiedIslandSpread(const NumericCircuit& island, const BusTies& ties, const PowerFlowOptions& pf_options,
                   const arma::vec& Pbus);

  // r (sized to the island, every value replaced) from m, a solution of the merged island.
  void spread(const NumericPowerFlowResults& m, NumericPowerFlowResults& r) const;

 private:
  const NumericCircuit* island_;
  const BusTies* ties_;
  bool use_real_flow_for_loading_;
  arma::vec Pbus_;
  Injections injections_;
  arma::cx_vec Ysh_;
  arma::vec rates_;
};

// Solves an island with bus ties on its merged island (the ties' groups as one bus each) and
// spreads the solution back over the island's own buses and branches: each bus takes its group's
// voltage and its own specified injection, the group's source bus (its slack or voltage-controlled
// bus) the rest of the group's balance; each tie carries what the bus balances on its side of the
// tree of ties leave over. Pbus and V0 are per island bus; `run` lends its runner and workspaces
// to the merged island's solve, as runIslandPowerFlow's.
IslandPowerFlow solveTiedIsland(NumericCircuit& island, BusTies& ties, const PowerFlowOptions& pf_options,
                                const arma::vec& Pbus, const arma::cx_vec& V0, Logger& log,
                                const IslandRun& run = {});

}  // namespace tarvik
