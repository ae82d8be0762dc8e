// Node-breaker reduction of one time step: topology nodes (bus bars, then connectivity nodes
// outside any bus bar) are the vertices, every closed breaker an edge; each connected component
// (union of the nodes joined by closed breakers) becomes one calculation node, keyed by its
// smallest node. Devices then point at the calculation node of their connectivity node at that
// step.
#include "numeric/topology_processor.h"

#include <array>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "common/allocation.h"
#include "common/missing_key.h"
#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/battery.h"
#include "model/bus_bar.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/circuit_breaker.h"
#include "model/connectivity_node.h"
#include "model/dc_line.h"
#include "model/external_grid.h"
#include "model/generator.h"
#include "model/hvdc_line.h"
#include "model/load.h"
#include "model/power_electronics_injection.h"
#include "model/series_reactance.h"
#include "model/substation.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "model/transformer_3w.h"
#include "model/voltage_level.h"
#include "numeric/smallest_root_sets.h"

namespace tarvik {

namespace {

using NodePtr = std::shared_ptr<CalculationNode>;

constexpr const char* kThreeWinding = "Three-winding transformer";

std::string describe(const char* kind, const Device& device) {
  return std::string(kind) + " '" + device.getName() + "' (" + device.getUuid() + ")";
}

template <typename T>
const T& requireEntry(const std::shared_ptr<T>& device, const char* kind) {
  if (!device) throw std::runtime_error(std::string("the circuit lists an empty ") + kind);
  return *device;
}

void requireStep(uint64_t t, uint64_t steps, const char* kind, const Device& device) {
  if (t >= steps)
    throw std::out_of_range(describe(kind, device) + " has " + std::to_string(steps) +
                            " time steps; time step " + std::to_string(t) + " is beyond them");
}

// The devices the reduction points at calculation nodes, list by list with the kind that names
// them in errors: the injection devices, then the branches. The three-winding transformers reach
// their windings on their own, and the breakers are consumed by the reduction.
template <typename A, typename F>
void forEachInjectionList(A& assets, F&& f) {
  f(assets.getLoads(), "Load");
  f(assets.getExternalGrids(), "External grid");
  f(assets.getPowerElectronicsInjections(), "Power electronics injection");
  f(assets.getGenerators(), "Generator");
  f(assets.getBatteries(), "Battery");
  f(assets.getCapacitors(), "Capacitor");
  f(assets.getCapacitorBanks(), "Capacitor bank");
}

template <typename A, typename F>
void forEachBranchList(A& assets, F&& f) {
  f(assets.getAcLines(), "AC line");
  f(assets.getDcLines(), "DC line");
  f(assets.getHvdcLines(), "HVDC line");
  f(assets.getSeriesReactances(), "Series reactance");
  f(assets.getTransformers2w(), "Transformer");
  f(assets.getTransformersPhaseShifters(), "Phase shifter");
  f(assets.getTransformersVoltageRegulators(), "Voltage regulator");
  f(assets.getTransformers2wFull(), "Transformer 2W full");
  f(assets.getAcDcConverters(), "AC/DC converter");
}

// The topology nodes of one run: bus bars 0 .. nbb - 1 in list order, then each connectivity
// node without a bus bar in list order. Uuids identify bus bars and connectivity nodes; where one
// occurs twice, the first occurrence counts.
class NodeIndex {
 public:
  explicit NodeIndex(const Assets& assets) {
    const auto& bus_bars = assets.getBusBars();
    const auto& cns = assets.getConnectivityNodes();
    std::map<std::string, uint64_t> bus_bar_node;
    for (uint64_t i = 0; i < bus_bars.size(); ++i)
      bus_bar_node.emplace(requireEntry(bus_bars[i], "bus bar").getUuid(), i);
    n = bus_bars.size();
    cn_node.reserve(cns.size());
    for (uint64_t c = 0; c < cns.size(); ++c) {
      const ConnectivityNode& cn = requireEntry(cns[c], "connectivity node");
      if (cn.getBusBar()) {
        cn_node.push_back(lookUp(bus_bar_node, "bus bar", cn.getBusBar()->getUuid()));
      } else {
        free_cns.push_back(c);
        cn_node.push_back(n++);
      }
      node_by_uuid.emplace(cn.getUuid(), cn_node.back());
    }
  }

  uint64_t size() const { return n; }
  uint64_t busBarCount() const { return n - free_cns.size(); }
  // The node of the connectivity node at position c of the list.
  uint64_t nodeOfPosition(uint64_t c) const { return cn_node[c]; }
  // The connectivity-node position of a node past the bus bars.
  uint64_t freeCnPosition(uint64_t node) const { return free_cns[node - busBarCount()]; }
  uint64_t nodeOf(const ConnectivityNode& cn) const { return lookUp(node_by_uuid, "connectivity node", cn.getUuid()); }

 private:
  static uint64_t lookUp(const std::map<std::string, uint64_t>& map, const char* kind, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end()) throw MissingKeyError(kind, key);
    return it->second;
  }

  uint64_t n = 0;
  std::vector<uint64_t> cn_node;   // per connectivity-node position
  std::vector<uint64_t> free_cns;  // positions of the connectivity nodes without a bus bar
  std::map<std::string, uint64_t> node_by_uuid;
};

void requireCn(const std::shared_ptr<ConnectivityNode>& cn, const char* kind, const Device& device,
               const NodeIndex& index) {
  if (!cn) throw std::runtime_error(describe(kind, device) + " has no connectivity node");
  index.nodeOf(*cn);
}

// Every look-up the devices will make at step t, so that pointing them at their nodes cannot
// fail half-way.
void checkDevices(const Assets& assets, const NodeIndex& index, uint64_t t) {
  forEachInjectionList(assets, [&](const auto& list, const char* kind) {
    for (const auto& entry : list) {
      const auto& device = requireEntry(entry, kind);
      requireCn(device.getCn(), kind, device, index);
      requireStep(t, device.getCalcNodeProfile().size(), kind, device);
    }
  });
  forEachBranchList(assets, [&](const auto& list, const char* kind) {
    for (const auto& entry : list) {
      const auto& device = requireEntry(entry, kind);
      requireCn(device.getCnFrom(), kind, device, index);
      requireCn(device.getCnTo(), kind, device, index);
      requireStep(t, std::min(device.getCalcNodeFromProfile().size(),
                              device.getCalcNodeToProfile().size()),
                  kind, device);
    }
  });
  for (const auto& entry : assets.getTransformers3w()) {
    const Transformer3W& transformer = requireEntry(entry, kThreeWinding);
    for (int k = 1; k <= 3; ++k) {
      const Transformer2WFull& winding = transformer.requireWinding(k);
      requireCn(winding.getCnTo(), kThreeWinding, transformer, index);
      requireStep(t, winding.getCalcNodeToProfile().size(), kThreeWinding, transformer);
    }
  }
}

// The label of every node: the smallest node of the set joined to it by the breakers closed at t.
std::vector<uint64_t> labelGroups(const Assets& assets, const NodeIndex& index, uint64_t t) {
  SmallestRootSets sets(index.size());
  for (const auto& entry : assets.getCircuitBreakers()) {
    const CircuitBreaker& breaker = requireEntry(entry, "circuit breaker");
    if (breaker.getActiveAt(t) == 0) continue;  // open: joins nothing
    if (!breaker.getCnFrom() || !breaker.getCnTo())
      throw std::runtime_error(describe("Circuit breaker", breaker) +
                               " has no connectivity node on one side");
    const uint64_t from = index.nodeOf(*breaker.getCnFrom());
    sets.join(from, index.nodeOf(*breaker.getCnTo()));
  }
  std::vector<uint64_t> labels(index.size());
  for (uint64_t i = 0; i < labels.size(); ++i) labels[i] = sets.root(i);
  return labels;
}

NodePtr makeNode(const Device& source, uint64_t time_steps, double nominal_voltage, bool dc,
                 double latitude, double longitude) {
  auto node = std::make_shared<CalculationNode>(time_steps);
  // Taken verbatim: a later run finds this node again by the uuid of its source.
  node->setUuid(source.getUuid());
  node->setSecondaryId(source.getSecondaryId());
  node->setName(source.getName());
  node->setNominalVoltage(nominal_voltage);
  node->setDc(dc);
  node->setLatitude(latitude);
  node->setLongitude(longitude);
  return node;
}

// The calculation node of a topology node: made from its bus bar, or from the connectivity node
// when it has none.
NodePtr makeNode(const Assets& assets, const NodeIndex& index, uint64_t node) {
  if (node < index.busBarCount()) {
    const BusBar& bar = *assets.getBusBars()[node];
    const VoltageLevel* level = bar.getVoltageLevel().get();
    const Substation* substation = level ? level->getSubstation().get() : nullptr;
    return makeNode(bar, bar.getTimeSteps(), level ? level->getNominalVoltage() : 1.0,
                    bar.getDc(), substation ? substation->getLatitude() : 0.0,
                    substation ? substation->getLongitude() : 0.0);
  }
  const ConnectivityNode& cn = *assets.getConnectivityNodes()[index.freeCnPosition(node)];
  return makeNode(cn, cn.getTimeSteps(), 1.0, cn.getDc(), 0.0, 0.0);
}

// A copy of a device of the same dynamic type, among the classes a list of T may hold.
template <typename T>
std::shared_ptr<T> copyDevice(const T& device) {
  std::shared_ptr<T> copy;
  const auto tryAs = [&]<typename C>(std::type_identity<C>) {
    if constexpr (std::is_base_of_v<T, C>)
      if (!copy && typeid(device) == typeid(C))
        copy = std::make_shared<C>(static_cast<const C&>(device));
  };
  tryAs(std::type_identity<Load>{});
  tryAs(std::type_identity<ExternalGrid>{});
  tryAs(std::type_identity<PowerElectronicsInjection>{});
  tryAs(std::type_identity<Generator>{});
  tryAs(std::type_identity<Battery>{});
  tryAs(std::type_identity<Capacitor>{});
  tryAs(std::type_identity<CapacitorBank>{});
  tryAs(std::type_identity<DcLine>{});
  tryAs(std::type_identity<AcLine>{});
  tryAs(std::type_identity<HvdcLine>{});
  tryAs(std::type_identity<SeriesReactance>{});
  tryAs(std::type_identity<Transformer2W>{});
  tryAs(std::type_identity<Transformer2WFull>{});
  tryAs(std::type_identity<Transformer2WPhaseShifter>{});
  tryAs(std::type_identity<Transformer2WVoltageRegulator>{});
  tryAs(std::type_identity<AcDcConverter>{});
  tryAs(std::type_identity<Transformer3W>{});
  if (!copy)
    throw std::runtime_error("cannot copy " + describe("device", device) + " of an unknown kind");
  return copy;
}

// Copies of devices, one per object: an object standing in several lists, or several times in
// one, gets one copy.
class DeviceCopies {
 public:
  template <typename T>
  void replace(std::shared_ptr<T>& device) {
    if (!device) return;
    const void* key = dynamic_cast<const void*>(device.get());
    auto it = copies.find(key);
    if (it == copies.end()) it = copies.emplace(key, copyDevice(*device)).first;
    device = std::dynamic_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<const void*, std::shared_ptr<Device>> copies;
};

// Puts copies of the three-winding transformers, with copies of their windings, in place of the
// originals. The container keeps the windings in a list of its own, reachable only by taking the
// transformers out and adding them again; taking them out also drops their star points from the
// node lists, which are therefore restored afterwards.
void copyTransformers3w(HybridCircuit& circuit, DeviceCopies& copies) {
  const AssetList<Transformer3W> originals = circuit.getTransformers3w();
  if (originals.empty()) return;
  const AssetList<CalculationNode> calculation_nodes = circuit.getCalculationNodes();
  const AssetList<ConnectivityNode> connectivity_nodes = circuit.getConnectivityNodes();
  for (const auto& transformer : originals) circuit.deleteTransformers3w(transformer);
  AssetList<Transformer3W> replacements = originals;
  std::set<const Transformer3W*> with_new_windings;  // a transformer standing twice: once
  for (auto& transformer : replacements) {
    copies.replace(transformer);
    if (with_new_windings.insert(transformer.get()).second) {
      std::array<std::shared_ptr<Transformer2WFull>, 3> windings{
          transformer->getWinding1(), transformer->getWinding2(), transformer->getWinding3()};
      for (auto& winding : windings) copies.replace(winding);
      transformer->setWinding1(windings[0]);
      transformer->setWinding2(windings[1]);
      transformer->setWinding3(windings[2]);
    }
    constexpr bool kAddCentralNode = false;  // its star point returns with the node lists below
    circuit.addTransformers3w(transformer, kAddCentralNode);
  }
  circuit.getCalculationNodes() = calculation_nodes;
  circuit.getConnectivityNodes() = connectivity_nodes;
}

}  // namespace

ReductionResults::ReductionResults(uint64_t nbb, uint64_t ncn)
    : node_group(nbb + ncn, 0), bus_bar_group(nbb, 0), cn_group(ncn, 0) {}

TopologyProcessor::TopologyProcessor(uint64_t nt)
    : results((requireAllocatable({nt}, sizeof(results[0]), "A topology processor"), nt)) {}

void TopologyProcessor::checkSlot(uint64_t t) const {
  if (t >= results.size())
    throw std::out_of_range("time step " + std::to_string(t) +
                            " is out of range: the topology processor has " +
                            std::to_string(results.size()) + " time steps");
}

const ReductionResults& TopologyProcessor::resultsAt(uint64_t t) const {
  checkSlot(t);
  if (!results[t])
    throw std::runtime_error("time step " + std::to_string(t) + " has not been processed");
  return *results[t];
}

void TopologyProcessor::processInPlace(uint64_t t, HybridCircuit& circuit) {
  checkSlot(t);
  if (t >= circuit.getTimeSteps())
    throw std::out_of_range("time step " + std::to_string(t) + " is out of range: the circuit has " +
                            std::to_string(circuit.getTimeSteps()) + " time steps");
  // Every look-up first: nothing below changes the circuit until all of them have passed.
  const NodeIndex index(circuit);
  checkDevices(circuit, index, t);
  const std::vector<uint64_t> label = labelGroups(circuit, index, t);

  const uint64_t nbb = circuit.getBusBarNumber();
  const uint64_t ncn = circuit.getConnectivityNodeNumber();
  auto reduction = std::make_shared<ReductionResults>(nbb, ncn);

  std::map<std::string, NodePtr> existing;  // the circuit's nodes by uuid, first occurrence
  for (const auto& node : circuit.getCalculationNodes())
    if (node) existing.emplace(node->getUuid(), node);
  std::vector<NodePtr> added;
  for (uint64_t i = 0; i < label.size(); ++i) {
    if (label[i] != i) {
      reduction->groups[label[i]].push_back(i);  // its key is smaller, so its group exists
      continue;
    }
    reduction->groups[i].push_back(i);
    reduction->node_group[i] = reduction->calculation_nodes.size();
    NodePtr node = makeNode(circuit, index, i);
    const auto found = existing.find(node->getUuid());
    if (found != existing.end()) {
      node = found->second;
    } else {
      added.push_back(node);
    }
    reduction->calculation_nodes.push_back(std::move(node));
  }
  for (uint64_t b = 0; b < nbb; ++b) reduction->bus_bar_group[b] = reduction->node_group[label[b]];
  const auto& cns = circuit.getConnectivityNodes();
  for (uint64_t c = 0; c < ncn; ++c) {
    const uint64_t group = reduction->node_group[label[index.nodeOfPosition(c)]];
    reduction->cn_group[c] = group;
    reduction->cn_calculation_nodes.emplace(cns[c]->getUuid(),
                                            reduction->calculation_nodes[group]);
  }

  if (!added.empty()) circuit.addCalculationNodes(added);
  const auto& nodes = reduction->cn_calculation_nodes;
  forEachInjectionList(circuit, [&](const auto& list, const char*) {
    for (const auto& device : list) device->assignCalculationNodeAt(t, nodes);
  });
  forEachBranchList(circuit, [&](const auto& list, const char*) {
    for (const auto& device : list) device->setCalcNodesAt(t, nodes);
  });
  for (const auto& transformer : circuit.getTransformers3w()) transformer->setCalcNodesAt(t, nodes);
  results[t] = std::move(reduction);
}

HybridCircuit TopologyProcessor::process(uint64_t t, const HybridCircuit& circuit) {
  checkSlot(t);
  HybridCircuit reduced = circuit.copy();
  DeviceCopies copies;
  const auto replaceAll = [&copies](auto& list, const char*) {
    for (auto& device : list) copies.replace(device);
  };
  forEachInjectionList(reduced, replaceAll);
  forEachBranchList(reduced, replaceAll);
  copyTransformers3w(reduced, copies);
  processInPlace(t, reduced);
  return reduced;
}

namespace {

arma::cx_vec expand(const std::vector<uint64_t>& group_of, const ReductionResults& reduction,
                    const arma::cx_vec& values, uint64_t t) {
  if (values.n_elem != reduction.calculation_nodes.size())
    throw std::invalid_argument("expected " + std::to_string(reduction.calculation_nodes.size()) +
                                " values, one per calculation node of time step " +
                                std::to_string(t) + ", got " + std::to_string(values.n_elem));
  arma::cx_vec expanded(group_of.size());
  for (uint64_t i = 0; i < group_of.size(); ++i) expanded[i] = values[group_of[i]];
  return expanded;
}

}  // namespace

arma::cx_vec TopologyProcessor::expandResultsToBusAt(uint64_t t, const arma::cx_vec& values) const {
  const ReductionResults& reduction = resultsAt(t);
  return expand(reduction.bus_bar_group, reduction, values, t);
}

arma::cx_vec TopologyProcessor::expandResultsToCnAt(uint64_t t, const arma::cx_vec& values) const {
  const ReductionResults& reduction = resultsAt(t);
  return expand(reduction.cn_group, reduction, values, t);
}

const std::deque<std::shared_ptr<CalculationNode>>& TopologyProcessor::getCalculationNodesAt(
    uint64_t t) const {
  return resultsAt(t).calculation_nodes;
}

const std::map<uint64_t, std::vector<uint64_t>>& TopologyProcessor::getGroupsAt(uint64_t t) const {
  return resultsAt(t).groups;
}

}  // namespace tarvik
