#pragma once

#include <armadillo>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/hybrid_circuit.h"

namespace tarvik {

class CalculationNode;

// The reduction of one time step. Topology nodes are numbered bus bars first (in list order), then
// the connectivity nodes that belong to no bus bar (in list order); a connectivity node of a bus
// bar shares its bus bar's number. A group is a set of topology nodes joined by closed breakers;
// its key is its smallest node and its number is its position when the groups are ordered by key.
struct ReductionResults {
  ReductionResults(uint64_t nbb, uint64_t ncn);

  std::deque<std::shared_ptr<CalculationNode>> calculation_nodes;  // one per group, group order
  std::map<uint64_t, std::vector<uint64_t>> groups;  // key -> its nodes, ascending
  std::vector<uint64_t> node_group;     // group number, read at each group's key only
  std::vector<uint64_t> bus_bar_group;  // per entry of the bus-bar list
  std::vector<uint64_t> cn_group;       // per entry of the connectivity-node list
  std::map<std::string, std::shared_ptr<CalculationNode>> cn_calculation_nodes;  // by cn uuid
};

// Reduces a node-breaker grid to calculation nodes, one time step at a time: bus bars and
// connectivity nodes joined by closed breakers form one calculation node, the devices are pointed
// at the nodes of their connectivity nodes at that step, and values computed per calculation node
// can be spread back to every bus bar and connectivity node.
class TopologyProcessor {
 public:
  explicit TopologyProcessor(uint64_t nt = 1);

  // Reduces the circuit at step t, changing it: the calculation nodes of the groups are added to
  // its list (a node of the same uuid already there is used instead of a new one, so processing
  // again adds no duplicates) and every device's calculation node at t is set. Everything is
  // checked before anything changes: a step beyond the slots or the circuit is std::out_of_range,
  // a device or closed breaker without a connectivity node std::runtime_error naming it, and a
  // connectivity node or bus bar the circuit does not list std::out_of_range
  // "invalid map<K, T> key".
  void processInPlace(uint64_t t, HybridCircuit& circuit);
  // The same on a copy whose devices are copies too, so the given circuit, its lists and its
  // devices stay as they were.
  HybridCircuit process(uint64_t t, const HybridCircuit& circuit);

  // One value per bus bar (connectivity node) of the circuit processed at t: the value of its
  // group. values holds one entry per calculation node of step t, in their order; another length
  // is std::invalid_argument.
  arma::cx_vec expandResultsToBusAt(uint64_t t, const arma::cx_vec& values) const;
  arma::cx_vec expandResultsToCnAt(uint64_t t, const arma::cx_vec& values) const;

  const std::deque<std::shared_ptr<CalculationNode>>& getCalculationNodesAt(uint64_t t) const;
  const std::map<uint64_t, std::vector<uint64_t>>& getGroupsAt(uint64_t t) const;

 private:
  // The result of step t: std::out_of_range beyond the slots, std::runtime_error when the step
  // has not been processed.
  const ReductionResults& resultsAt(uint64_t t) const;
  void checkSlot(uint64_t t) const;

  std::deque<std::shared_ptr<ReductionResults>> results;  // one slot per time step
};

}  // namespace tarvik
