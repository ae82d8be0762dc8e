#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/worker_pool.h"
#include "numeric/numeric_circuit.h"

namespace tarvik {

class CalculationNode;
class HybridCircuit;

// Device uuid -> position: calculation nodes to bus rows, areas and zones to their list positions.
using UuidIndexMap = std::map<std::string, uint64_t>;

// Keys to rows in one open-addressed table: a look-up costs a hash and usually one slot. Keys are
// added once; a key added again keeps its first row.
template <typename Key, typename Hash>
class FlatIndex {
 public:
  // Room for n keys without growing.
  void reserve(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  // The row of key: the given one when key is new, its first one otherwise.
  uint64_t add(const Key& key, uint64_t row) {
    if (2 * (size_ + 1) > slots_.size()) reserve(size_ + 1);
    Slot& slot = *probe(key);
    if (slot.row == kEmpty) {
      slot = {key, row};
      ++size_;
    }
    return slot.row;
  }

  // The row of key; null when it was never added.
  const uint64_t* find(const Key& key) const {
    if (size_ == 0) return nullptr;
    const Slot* slot = probe(key);
    return slot->row == kEmpty ? nullptr : &slot->row;
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t(0);
  struct Slot {
    Key key{};
    uint64_t row = kEmpty;
  };
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;

  void rehash(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    for (const Slot& slot : old) {
      if (slot.row != kEmpty) *probe(slot.key) = slot;
    }
  }

  // The slot of key, or the empty slot where it would go (the table is never full).
  Slot* probe(const Key& key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>((Hash{}(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[i].row != kEmpty && !(slots_[i].key == key)) i = (i + 1) & mask;
    return const_cast<Slot*>(&slots_[i]);
  }
};

struct NodeAddressHash {
  uint64_t operator()(const CalculationNode* node) const { return reinterpret_cast<uintptr_t>(node) >> 4; }
};

// Calculation node -> bus row, by the node's address (a step's look-ups then cost a hash of a
// pointer) and by its uuid (for a node that is not itself in the circuit: a copy carrying a node's
// uuid). The uuid keys are views of the circuit's own uuids: the map serves while the circuit's
// calculation nodes are neither replaced nor renamed.
struct BusIndexMap {
  FlatIndex<const CalculationNode*, NodeAddressHash> by_node;
  FlatIndex<std::string_view, std::hash<std::string_view>> by_uuid;
};

// The calculation nodes' rows, then the star points of the three-winding transformers (which must
// be calculation nodes of the circuit: a transformer whose star point is not one fails, naming
// it). Where a uuid occurs twice the first position wins.
BusIndexMap buildBusIndexMap(const HybridCircuit& circuit);

// uuid -> position in the list; the first occurrence of a uuid wins.
template <typename List>
UuidIndexMap buildUuidIndexMap(const List& list) {
  UuidIndexMap map;
  uint64_t i = 0;
  for (const auto& element : list) map.emplace(element->getUuid(), i++);
  return map;
}

// The circuit at step t, per family in a fixed order: buses, branches, HVDC links, loads,
// generators, batteries, shunts. Only reads the circuit and the maps, so any number of threads may
// compile steps of one circuit at once. Fails before any work when t lies beyond the time steps
// of the circuit or of one of its devices (std::out_of_range naming both), and when a device is
// not connected at t ("... is not bus-branch ready :(").
// With threads given to it, the step spreads over them where compilesOnThreads says it is worth it.
NumericCircuit compileTimeStep(const HybridCircuit& circuit, uint64_t t, const BusIndexMap& bus_index_map,
                               const UuidIndexMap& area_index_map, const UuidIndexMap& zone_index_map,
                               StepThreads threads = {});

// compileTimeStep into an existing circuit of this circuit's sizes: every block is compiled afresh,
// except with keep_branches the branch block, which must then be the branch block of step t.
// The circuit's log is cleared.
void recompileTimeStep(const HybridCircuit& circuit, uint64_t t, const BusIndexMap& bus_index_map,
                       const UuidIndexMap& area_index_map, const UuidIndexMap& zone_index_map, NumericCircuit& nc,
                       bool keep_branches, StepThreads threads = {});

// Whether compileTimeStep and recompileTimeStep spread a step of this circuit over the threads
// given to it (StepThreads): only a branch block of some thousand rows is worth it.
bool compilesOnThreads(const HybridCircuit& circuit);

// One step, with the index maps built for it.
NumericCircuit compileAt(const HybridCircuit& circuit, uint64_t t);

// Steps t0 <= t < t1 in order; t1 equal to t0 stands for the circuit's number of time steps.
// t1 below t0 fails with "The initial time step is greater than the final time step :(", a t1
// beyond the time steps with std::out_of_range; the maps are built once.
std::vector<NumericCircuit> compile(const HybridCircuit& circuit, uint64_t t0 = 0, uint64_t t1 = 0);

// The family steps of compileTimeStep, on a circuit sized by it, in its order: compileBranches
// takes the nominal voltages of the end nodes from the bus block.
void compileBuses(const HybridCircuit& circuit, const UuidIndexMap& area_index_map,
                  const UuidIndexMap& zone_index_map, NumericCircuit& nc, uint64_t t);
void compileBranches(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                     uint64_t t);
// compileBranches in parts: the rows [begin, end) of the branch block (end at most its size), which
// can be written side by side; then, once every row is, the incidence matrices.
void compileBranchRows(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                       uint64_t t, arma::uword begin, arma::uword end);
void finishBranchBlock(BranchData& br);
void compileHvdcLines(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                      uint64_t t);
void compileLoads(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc, uint64_t t);
void compileGenerators(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                       uint64_t t);
void compileBatteries(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc,
                      uint64_t t);
void compileShunts(const HybridCircuit& circuit, const BusIndexMap& bus_index_map, NumericCircuit& nc, uint64_t t);
// Once the units have set the voltages: a slack node's start voltage turns to the angle it holds
// (va_set, rad), keeping its magnitude; an angle of 0 leaves it as it is. A non-finite angle fails
// as requireFiniteInput does.
void holdSlackAngles(const HybridCircuit& circuit, BusData& buses);

// The failure of requireFiniteInput, out of line so that the check costs a comparison.
[[noreturn]] void throwNotFinite(double value, const char* prefix, const std::string& name, const std::string& uuid,
                                 const char* property);

// The guard of the values that enter the equations: a non-finite one fails with
// std::invalid_argument naming the device ("<prefix><name> (<uuid>): <property> is not finite").
inline void requireFiniteInput(double value, const char* prefix, const std::string& name, const std::string& uuid,
                               const char* property) {
  if (!std::isfinite(value)) throwNotFinite(value, prefix, name, uuid, property);
}

// The failure of a value outside the range its equations need: std::invalid_argument naming the
// device ("<prefix><name> (<uuid>): <property> must be <expected>, not <value>").
[[noreturn]] void throwBadInput(double value, const char* prefix, const std::string& name, const std::string& uuid,
                                const char* property, const char* expected);

// Bus index of a node uuid; a uuid missing from the map fails with std::out_of_range
// "invalid map<K, T> key".
uint64_t busIndexOf(const UuidIndexMap& bus_index_map, const std::string& uuid);
uint64_t busIndexOf(const BusIndexMap& bus_index_map, const std::string& uuid);
uint64_t busIndexOf(const BusIndexMap& bus_index_map, const CalculationNode& node);
// busIndexOf for the node a device links to: a node that is not in the circuit fails with
// std::out_of_range naming the device, the link and the node.
uint64_t busIndexOfLink(const BusIndexMap& bus_index_map, const CalculationNode& node, const char* prefix,
                        const std::string& name, const std::string& uuid, const char* link);

}  // namespace tarvik
