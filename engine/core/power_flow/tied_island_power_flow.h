#pragma once

#include <armadillo>

#include "common/logger.h"
#include "numeric/bus_ties.h"
#include "power_flow/island_power_flow.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

class NumericCircuit;

// Solves an island with bus ties on its merged island (the ties' groups as one bus each) and
// spreads the solution back over the island's own buses and branches: each bus takes its group's
// voltage and its own specified injection, the group's source bus (its slack or voltage-controlled
// bus) the rest of the group's balance; each tie carries what the bus balances on its side of the
// tree of ties leave over. Pbus and V0 are per island bus.
IslandPowerFlow solveTiedIsland(NumericCircuit& island, BusTies& ties, const PowerFlowOptions& pf_options,
                                const arma::vec& Pbus, const arma::cx_vec& V0, Logger& log);

}  // namespace tarvik
