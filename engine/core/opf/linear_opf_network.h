#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "analyses/contingency_groups.h"
#include "numeric/circuit_compiler.h"
#include "opf/linear_opf_options.h"
#include "opf/linear_opf_problem.h"

namespace tarvik {

class HybridCircuit;
class NumericCircuit;
struct CompilationMaps;

// Names of variables and rows: the prefix, then the indices joined by "_" ("Theta0_3").
inline std::string indexedName(const char* prefix, uint64_t i) { return prefix + std::to_string(i); }
inline std::string indexedName(const char* prefix, uint64_t i, uint64_t j) {
  std::string name = indexedName(prefix, i);
  name += '_';
  name += std::to_string(j);
  return name;
}
inline std::string indexedName(const char* prefix, uint64_t i, uint64_t j, uint64_t k) {
  std::string name = indexedName(prefix, i, j);
  name += '_';
  name += std::to_string(k);
  return name;
}

// The positions of the areas in the circuit's area list; an area not in it fails with
// std::out_of_range "invalid map<K, T> key".
std::vector<uint64_t> getAreaIndices(const std::vector<std::shared_ptr<Area>>& areas, const UuidIndexMap& area_map);

// The exchange of step i between two sets of areas: sum of sense * flow over the crossing branches
// (sense +1 from the exporting to the importing areas, -1 the other way) whose flow is in the
// problem, then over the crossing HVDC links likewise; placed in inter_area_flows(i, 0).
void addLinearOpfAreaExchange(uint64_t i, const CrossingElements& branches, const CrossingElements& hvdc_links,
                              LinearOpfProblem& problem);

// What the network part of every step of one group shares: the exchange areas' positions and the
// contingency groups, found once per group.
class LinearOpfNetworkContext {
 public:
  LinearOpfNetworkContext(const HybridCircuit& circuit, const CompilationMaps& maps, const LinearOpfOptions& options,
                          uint64_t linear_threads);

  // The DC network of step i of the compiled circuit nc: flows, HVDC links, exchange, nodal
  // balances, post-contingency limits and the demand row.
  void addStep(uint64_t i, NumericCircuit& nc, LinearOpfProblem& problem) const;

 private:
  const LinearOpfOptions& options_;
  std::vector<uint64_t> areas_from_;
  std::vector<uint64_t> areas_to_;
  ContingencyGroupIndex contingencies_;
  std::vector<std::string> group_names_;
  uint64_t linear_threads_;
};

}  // namespace tarvik
