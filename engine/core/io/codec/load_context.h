#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "model/hybrid_circuit.h"
#include "model/model_classes.h"

namespace tarvik {

// From a stored uuid to the object read under it.
template <typename T>
using UuidMap = std::unordered_map<std::string, std::shared_ptr<T>>;

// The working state of one load of a model folder: the circuit under construction, its number of
// time steps, and per referenced kind the objects read so far by uuid, through which later
// documents resolve their references (the first object read under a uuid keeps it).
struct ModelLoadContext {
  std::unique_ptr<HybridCircuit> circuit;
  uint64_t time_steps = 0;

  UuidMap<Area> areas;
  UuidMap<Country> countries;
  UuidMap<Community> communities;
  UuidMap<Region> regions;
  UuidMap<Municipality> municipalities;
  UuidMap<Zone> zones;
  UuidMap<DeviceTechnology> device_technologies;
  UuidMap<ContingenciesGroup> contingency_groups;
  UuidMap<InvestmentsGroup> investment_groups;
  UuidMap<Substation> substations;
  UuidMap<VoltageLevel> voltage_levels;
  UuidMap<BusBar> bus_bars;
  UuidMap<ConnectivityNode> connectivity_nodes;
  UuidMap<CalculationNode> calculation_nodes;
};

// The object stored under the text, or an empty pointer when the map lacks it.
template <typename T>
std::shared_ptr<T> resolveReference(const std::string& uuid, const UuidMap<T>& map) {
  auto it = map.find(uuid);
  return it == map.end() ? nullptr : it->second;
}

// The referenced object's uuid, or "null" for an empty reference.
template <typename T>
std::string getUuidOrNull(const std::shared_ptr<T>& device) {
  return device ? device->getUuid() : std::string("null");
}

}  // namespace tarvik
