#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/hybrid_circuit.h"

namespace tarvik::testing {

// One contingency of a group: the device uuid, the property and its value.
struct ContingencyEntry {
  std::string device_uuid;
  std::string prop;
  double value;
};

// Adds a group named `name` holding the given contingencies, in order, to the circuit.
inline std::shared_ptr<ContingenciesGroup> addGroup(HybridCircuit& grid, const std::string& name,
                                                    const std::vector<ContingencyEntry>& contingencies) {
  const uint64_t nt = grid.getTimeSteps();
  auto group = std::make_shared<ContingenciesGroup>("", "", name, nt, "");
  grid.addContingenciesGroup(group);
  int k = 0;
  for (const ContingencyEntry& entry : contingencies) {
    grid.addContingency(std::make_shared<Contingency>("", "", name + " #" + std::to_string(k++), nt,
                                                      entry.device_uuid, entry.prop, entry.value, group));
  }
  return group;
}

// The uuid of calculation branch k (the AC lines come first, then the transformers).
inline std::string branchUuid(const HybridCircuit& grid, uint64_t k) {
  return grid.getBranchDevices().at(k)->getUuid();
}

}  // namespace tarvik::testing
