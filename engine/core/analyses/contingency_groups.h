#pragma once

// Contingency groups in index form, and per group the linear factors of its outages.
//
// A group opens the branches b (nb of them) together and changes the output of generators g by
// the shares s. With the pre-outage flows f (MW) and the generators' active powers P (MW):
//   post = f + F f(b) + G (s o P(g)),
//   F = LODF(:, b) M^-1,  M = -LODF(b, b) (so M has 1 on its diagonal),
//   G = PTDF(:, buses of g) + F PTDF(b, buses of g),
// F(b, :) is -I: the opened branches carry nothing afterwards. G is the PTDF of the grid without
// the opened branches, so a group that opens lines and changes units at once gives the DC flows of
// both changes (the pre-outage PTDF would send the changed power over the opened lines too).
// A group whose branches split an island (a bridge among them, or M singular) has no factors: it
// is marked islanding.
//
// Contingency vocabulary: a branch opens on "active" (whatever the value); a generator changes by
// v % on "%" (s = v / 100) and is scaled to v % on "perc" (s = v / 100 - 1), so "%" -100 and
// "perc" 0 are the same outage.

#include <armadillo>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lp_interface/lp_sequence.h"
#include "lp_interface/lp_var.h"

namespace tarvik {

class CalculationNode;
class Contingency;
class ContingenciesGroup;
class Generator;
class HybridCircuit;
class LinearAnalysisResults;

// One group's resolved contingencies, in the order they were resolved.
struct ContingencyGroupEntry {
  arma::uvec branch_indices;     // branches opened (each once)
  arma::uvec generator_buses;    // bus of each changed generator
  arma::uvec generator_indices;  // position of each changed generator in the generator block
  arma::vec generator_shares;    // change per unit of the generator's output
  std::vector<std::string> skipped;  // one line per contingency of the group that was not applied
};

struct ContingencyGroupIndex {
  std::vector<std::shared_ptr<ContingenciesGroup>> groups;
  std::map<std::string, std::vector<std::shared_ptr<Contingency>>> contingencies_by_group;
  std::map<std::string, uint64_t> branch_index;
  std::map<std::shared_ptr<CalculationNode>, uint64_t> bus_index;
  std::map<std::string, std::shared_ptr<Generator>> generators;
  std::map<std::string, uint64_t> generator_index;
  std::vector<ContingencyGroupEntry> entries;  // one per group, in group order

  // The contingencies of a group; a group without any has none.
  const std::vector<std::shared_ptr<Contingency>>& contingenciesOf(const ContingenciesGroup& group) const;
};

// The index of the circuit's groups; generators are placed at their step-0 bus.
ContingencyGroupIndex buildContingencyGroupIndex(const HybridCircuit& circuit);

// Resolves the group's contingencies in list order (at step t for the generators' buses).
ContingencyGroupEntry buildContingencyGroupEntry(const ContingencyGroupIndex& index, const ContingenciesGroup& group,
                                                 uint64_t t);

// Appends one contingency to the entry. A device that is neither a branch nor a generator, an
// unsupported property, or a generator without a node at t is left out with a console line.
void resolveContingency(const ContingencyGroupIndex& index, const Contingency& contingency, uint64_t t,
                        ContingencyGroupEntry& entry);

struct ContingencyGroupFactors {
  arma::uvec branch_indices;
  arma::uvec generator_buses;
  arma::uvec generator_indices;
  arma::sp_mat branch_factors;     // F: n_branch x nb
  arma::sp_mat generator_factors;  // G: n_branch x ng
  arma::vec generator_shares;
  bool islanding = false;          // the outages split an island: no factors

  bool hasGeneratorChanges() const { return !generator_indices.is_empty(); }

  // post = f + F f(b) + G (s o P(g)) in the units of f (MW); generator_power holds P o active
  // of every generator of the circuit (MW) and may be empty for a group without generator
  // changes. std::logic_error for an islanding group.
  arma::vec getContingencyFlows(const arma::vec& base_flows, const arma::vec& generator_power) const;

  // The same post-contingency flows as expressions: of one flow variable per branch, and one
  // power expression per generator of the circuit (may be empty for a group without generator
  // changes). Zero factors are skipped; the opened branches' expressions sum to 0 (their own
  // term with coefficient 0). std::invalid_argument when the lengths do not fit.
  LpSequenceVector getContingencyFlowExpressions(const LpVarVector& flow_vars,
                                                 const LpSequenceVector& generator_power) const;
};

// The factors of one entry from the LODF columns of its opened branches (n_branch x nb, in the
// entry's order) and whether any of them splits its island; the same as the entry's factors in
// buildContingencyGroupFactors. std::invalid_argument when the columns do not fit.
ContingencyGroupFactors buildContingencyGroupFactorsOf(const ContingencyGroupEntry& entry, const arma::mat& lodf_columns,
                                                       bool any_bridge, const arma::mat& PTDF, double threshold);

// The factors of every entry; entries of magnitude at or below threshold are dropped from F and G.
std::vector<ContingencyGroupFactors> buildContingencyGroupFactors(const std::vector<ContingencyGroupEntry>& entries,
                                                                  const LinearAnalysisResults& linear,
                                                                  double threshold);

// The same for the circuit's contingency groups: entry i is the one of its group i.
// std::invalid_argument unless there is one entry per group of the circuit.
std::vector<ContingencyGroupFactors> buildContingencyGroupFactors(const HybridCircuit& circuit,
                                                                  const std::vector<ContingencyGroupEntry>& entries,
                                                                  const LinearAnalysisResults& linear,
                                                                  double threshold);

}  // namespace tarvik
