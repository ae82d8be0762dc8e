#pragma once

#include <armadillo>
#include <optional>
#include <vector>

#include "common/logger.h"
#include "numeric/numeric_circuit.h"

namespace tarvik {

// A branch whose series impedance |r + jx| (p.u. on the system base) is below this is a bus tie:
// it joins its two buses into one for the solution. 1e-4 p.u. is PSS/E's default threshold.
constexpr double kZeroImpedanceThreshold = 1e-4;

// The bus ties of one island and the island with the buses each group of ties joins merged into
// one. The merged island has one bus per group (the group's smallest bus stands for it) and keeps
// every element in service except the ties themselves; its original indices are the positions of
// its buses and branches in the island. A tie changes no voltage, so a branch below the threshold
// with a ratio (tap module or angle, or unequal virtual taps), and a controlled branch or a
// converter, is no tie: it keeps its place with its series impedance raised to the threshold,
// which the log says.
struct BusTies {
  arma::uvec group;       // per island bus, the position of its bus in `merged`
  arma::uvec source;      // per merged bus, the island bus whose type and voltage it takes
  arma::uvec tree;        // the ties that carry the flows, ordered leaves first (island branches)
  arma::uvec tree_child;  // per entry of `tree`, its end away from the group's root
  arma::uvec loop;        // ties that close a loop of ties: reported without flow
  NumericCircuit merged;
};

// Whether a branch in service has an impedance below the threshold (a tie, or a branch that
// findBusTies raises to the threshold).
bool hasBusTieCandidate(const BranchData& branches);

// The ties of the island, or std::nullopt when no branch in service is below the threshold;
// messages (conflicting set points within a group, loops, branches kept with a raised impedance)
// go to `log`.
std::optional<BusTies> findBusTies(const NumericCircuit& island, Logger& log);

}  // namespace tarvik
