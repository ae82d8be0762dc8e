/*
 * Builds the table that ties each stored kind of object to the functions that read, list, write
 * and reorder it. Reading a document creates the object, registers it by uuid in the load context
 * where other kinds refer to it, and adds it to the context's circuit; this is how later documents
 * find earlier ones. The circuit must therefore come first, and the rows are laid out with
 * referenced kinds ahead of the kinds that name them. Writing goes the other way: a row lists the
 * circuit's objects, and each is written through the same row. After loading, a list can be put
 * back into the order of a uuid index.
 */
#include "io/codec/type_table.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "io/codec/document_classes.h"
#include "model/area.h"
#include "model/bus_bar.h"
#include "model/calculation_node.h"
#include "model/community.h"
#include "model/connectivity_node.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/country.h"
#include "model/device_technology.h"
#include "model/investment.h"
#include "model/investments_group.h"
#include "model/municipality.h"
#include "model/region.h"
#include "model/substation.h"
#include "model/voltage_level.h"
#include "model/zone.h"
#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/battery.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/circuit_breaker.h"
#include "model/dc_line.h"
#include "model/external_grid.h"
#include "model/generator.h"
#include "model/hvdc_line.h"
#include "model/load.h"
#include "model/power_electronics_injection.h"
#include "model/series_reactance.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "model/transformer_3w.h"
#include "model/upfc.h"

namespace tarvik {
namespace {

// The order of the objects by the position of each one's uuid in the index (first occurrence
// wins): the object at place i of the sorted list is objects[order[i]].
std::vector<std::size_t> indexOrder(const std::vector<const Device*>& objects,
                                    const std::vector<std::string>& index) {
  // With the index {"b", "a", "b"}, b gets position 0 and a gets 1. The objects {a, b} then give
  // the pairs (1, 0) and (0, 1), which sort to (0, 1), (1, 0), so the order is {1, 0}: b first,
  // then a.
  std::unordered_map<std::string, std::size_t> position;
  position.reserve(index.size());
  // emplace leaves an existing key alone, which is what makes the first occurrence win; assigning
  // through operator[] would let the last one win.
  for (std::size_t i = 0; i < index.size(); ++i) position.emplace(index[i], i);
  std::vector<std::pair<std::size_t, std::size_t>> keyed;
  keyed.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    auto it = position.find(objects[i]->getUuid());
    // An object the index does not list is an error, not something to put at the end. Index
    // entries that match no object are simply never looked up, so one index may cover several
    // kinds.
    if (it == position.end())
      throw std::out_of_range("invalid unordered_map<K, T> key: the index file does not list the uuid '" +
                              objects[i]->getUuid() + "'");
    keyed.emplace_back(it->second, i);
  }
  // Only the positions are compared, so gaps between them do not matter. Objects sharing a uuid
  // tie, and std::sort leaves the order of ties open.
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> order(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
  return order;
}

// Sorts a list by the position of each object's uuid in the index (first occurrence wins).
template <typename T>
void restoreListOrder(AssetList<T>& list, const std::vector<std::string>& index) {
  // Nothing to sort, so the index is not consulted: a single object that the index does not list
  // passes here without an exception.
  if (list.size() < 2) return;
  std::vector<const Device*> objects;
  objects.reserve(list.size());
  for (const auto& object : list) objects.push_back(object.get());
  const std::vector<std::size_t> order = indexOrder(objects, index);
  // The entries are read from a copy because writing in place would overwrite ones still needed:
  // with {a, b} and the order {1, 0}, list[0] becomes b and list[1] would then read b again.
  // indexOrder has already run, so a missing uuid throws before the list changes.
  const AssetList<T> original = list;
  for (std::size_t i = 0; i < order.size(); ++i) list[i] = original[order[i]];
}

// A row for a list of the circuit: Get gives the list, Add appends a read object to the
// circuit (with the context, for the kinds that need it), map is the context's map of the kind
// (nullptr when nothing refers to the kind).
template <typename C, typename Get, typename Add>
ModelTypeCodec listRow(Get get, Add add, UuidMap<C> ModelLoadContext::*map) {
  ModelTypeCodec row;
  row.type = C::getDeviceType();
  row.name = deviceTypeName(row.type);
  // add and map are captured by copy because the row, and the function stored in it, outlive this
  // call.
  row.read_and_add = [add, map](const rapidjson::Value& document, ModelLoadContext& context) {
    // Objects of a list live in the circuit, so the circuit must be in the context before any of
    // them is read. The check comes before the document is turned into an object.
    if (!context.circuit)
      throw std::runtime_error("model folder holds no HybridCircuit document");
    std::shared_ptr<C> object = readDocumentObject<C>(document, context);
    // emplace keeps the first object registered under a uuid. A second one with the same uuid is
    // still passed to add, but lookups in the map go on finding the first.
    if (map != nullptr) (context.*map).emplace(object->getUuid(), object);
    add(context, object);
  };
  // The pointers do not own the objects; they hold only as long as the circuit keeps them.
  row.devices = [get](const HybridCircuit& circuit) {
    const auto& objects = get(circuit);
    std::vector<const Device*> devices;
    devices.reserve(objects.size());
    for (const auto& object : objects) devices.push_back(object.get());
    return devices;
  };
  // The cast is not checked at run time: the device must be of this row's class, as those returned
  // by the row's devices function are.
  row.write = [](JsonWriter& writer, const Device& device) {
    writeDocumentObject(writer, static_cast<const C&>(device));
  };
  // The getter is written for a const circuit, so one function serves both listing and reordering.
  // The circuit passed here is not const, and the cast lets its own list be sorted in place.
  row.restore_order = [get](HybridCircuit& circuit, const std::vector<std::string>& index) {
    restoreListOrder(const_cast<AssetList<C>&>(get(circuit)), index);
  };
  return row;
}

// The circuit is no member of a list, so it gets a row of its own: its devices function returns
// the circuit itself as the single object, and restore_order is not assigned, as one object has no
// order to restore.
ModelTypeCodec circuitRow() {
  ModelTypeCodec row;
  row.type = DeviceType::DeviceTypeHybridCircuit;
  row.name = deviceTypeName(row.type);
  row.read_and_add = &readAndAddHybridCircuit;
  row.devices = [](const HybridCircuit& circuit) {
    return std::vector<const Device*>{&circuit};
  };
  row.write = [](JsonWriter& writer, const Device& device) {
    writeHybridCircuit(writer, static_cast<const HybridCircuit&>(device));
  };
  return row;
}

// Appends a node to its list when it is set and not the node the context read under its uuid
// (stored nodes are in the circuit already), and registers it for the types read later.
template <typename T, typename Add>
void addStarPoint(ModelLoadContext& context, UuidMap<T> ModelLoadContext::*map,
                  const std::shared_ptr<T>& node, Add add) {
  if (!node) return;
  auto it = (context.*map).find(node->getUuid());
  // The comparison is by pointer, not by uuid alone. A node that is a different object under a
  // known uuid is still added to the circuit, while the emplace below leaves the map's earlier
  // entry in place.
  if (it != (context.*map).end() && it->second == node) return;
  add(node);
  (context.*map).emplace(node->getUuid(), node);
}

ModelTypeCodec transformer3WRow() {
  using C = Transformer3W;
  ModelTypeCodec row = listRow<C>(
      [](const HybridCircuit& h) -> const AssetList<C>& { return h.getTransformers3w(); },
      [](ModelLoadContext& context, const std::shared_ptr<C>& t) {
        // The windings are rebuilt before the transformer goes into the circuit, so the circuit
        // receives it with its windings in place.
        rebuildTransformer3WWindings(*t);
        HybridCircuit& h = *context.circuit;
        h.addTransformers3w(t, false);
        // A transformer may bring star points that had no document of their own. Telling these
        // from stored nodes relies on both node maps, so the two node kinds must have been read
        // before this row is used.
        addStarPoint(context, &ModelLoadContext::calculation_nodes, t->getCentralNode(),
                     [&](const auto& node) { h.addCalculationNode(node); });
        addStarPoint(context, &ModelLoadContext::connectivity_nodes, t->getCentralNodeCn(),
                     [&](const auto& node) { h.addConnectivityNode(node); });
      },
      static_cast<UuidMap<C> ModelLoadContext::*>(nullptr));
  // The windings list follows the transformers.
  row.restore_order = [](HybridCircuit& circuit, const std::vector<std::string>& index) {
    // A copy is sorted and handed over as the wanted order, since sorting the circuit's list
    // directly would leave the windings behind. If the index lacks a uuid, the exception comes
    // before the circuit is touched.
    AssetList<C> order = circuit.getTransformers3w();
    restoreListOrder(order, index);
    circuit.reorderTransformers3w({order.begin(), order.end()});
  };
  return row;
}

// A list row from the names of the list's accessor and add operation.
#define TARVIK_LIST_ROW(C, Get, Add, map)                                                   \
  listRow<C>([](const HybridCircuit& h) -> const AssetList<C>& { return h.Get(); },         \
             [](ModelLoadContext& c, const std::shared_ptr<C>& o) { c.circuit->Add(o); },   \
             static_cast<UuidMap<C> ModelLoadContext::*>(map))

// The sequence of rows matters to a caller that reads by it: a new kind belongs below the kinds
// its documents refer to. A calculation node, for example, names an area and a zone, and both
// stand above it.
std::vector<ModelTypeCodec> buildRows() {
  using M = ModelLoadContext;
  std::vector<ModelTypeCodec> rows;
  rows.push_back(circuitRow());
  rows.push_back(TARVIK_LIST_ROW(Area, getAreas, addArea, &M::areas));
  rows.push_back(TARVIK_LIST_ROW(Country, getCountries, addCountry, &M::countries));
  rows.push_back(TARVIK_LIST_ROW(Community, getCommunities, addCommunity, &M::communities));
  rows.push_back(TARVIK_LIST_ROW(Region, getRegions, addRegion, &M::regions));
  rows.push_back(TARVIK_LIST_ROW(Municipality, getMunicipalities, addMunicipality, &M::municipalities));
  rows.push_back(TARVIK_LIST_ROW(Zone, getZones, addZone, &M::zones));
  rows.push_back(TARVIK_LIST_ROW(DeviceTechnology, getDeviceTechnologies, addDeviceTechnology,
                                 &M::device_technologies));
  rows.push_back(TARVIK_LIST_ROW(Substation, getSubstations, addSubstation, &M::substations));
  rows.push_back(TARVIK_LIST_ROW(VoltageLevel, getVoltageLevels, addVoltageLevel, &M::voltage_levels));
  rows.push_back(TARVIK_LIST_ROW(BusBar, getBusBars, addBusBar, &M::bus_bars));
  // Groups come before their members here and for investments, because a member looks its group up
  // in the map while it is being read. The members themselves pass nullptr, as no map is kept for
  // them.
  rows.push_back(TARVIK_LIST_ROW(ContingenciesGroup, getContingencyGroups, addContingenciesGroup,
                                 &M::contingency_groups));
  rows.push_back(TARVIK_LIST_ROW(Contingency, getContingencies, addContingency, nullptr));
  rows.push_back(TARVIK_LIST_ROW(InvestmentsGroup, getInvestmentGroups, addInvestmentsGroup,
                                 &M::investment_groups));
  rows.push_back(TARVIK_LIST_ROW(Investment, getInvestments, addInvestment, nullptr));
  // Both node kinds stand above the equipment. Profile members receive the context's calculation
  // nodes to resolve uuids, so those must be registered before a document with a node profile is
  // read.
  rows.push_back(TARVIK_LIST_ROW(ConnectivityNode, getConnectivityNodes, addConnectivityNode,
                                 &M::connectivity_nodes));
  rows.push_back(TARVIK_LIST_ROW(CalculationNode, getCalculationNodes, addCalculationNode,
                                 &M::calculation_nodes));
  rows.push_back(TARVIK_LIST_ROW(Load, getLoads, addLoad, nullptr));
  rows.push_back(TARVIK_LIST_ROW(Generator, getGenerators, addGenerator, nullptr));
  rows.push_back(TARVIK_LIST_ROW(Battery, getBatteries, addBattery, nullptr));
  rows.push_back(TARVIK_LIST_ROW(Capacitor, getCapacitors, addCapacitor, nullptr));
  rows.push_back(TARVIK_LIST_ROW(CapacitorBank, getCapacitorBanks, addCapacitorBank, nullptr));
  rows.push_back(TARVIK_LIST_ROW(ExternalGrid, getExternalGrids, addExternalGrid, nullptr));
  rows.push_back(TARVIK_LIST_ROW(PowerElectronicsInjection, getPowerElectronicsInjections,
                                 addPowerElectronicsInjection, nullptr));
  rows.push_back(TARVIK_LIST_ROW(AcDcConverter, getAcDcConverters, addAcDcConverter, nullptr));
  rows.push_back(TARVIK_LIST_ROW(DcLine, getDcLines, addDcLine, nullptr));
  // A stored line stays a line: the time-step check only, never the conversion to a transformer
  // that adding a new line between different voltages makes.
  rows.push_back(listRow<AcLine>(
      [](const HybridCircuit& h) -> const AssetList<AcLine>& { return h.getAcLines(); },
      [](ModelLoadContext& c, const std::shared_ptr<AcLine>& line) {
        // The check runs before the append, so a line it rejects by throwing never enters the
        // list.
        c.circuit->checkTimeSteps(line->getTimeSteps());
        c.circuit->getAcLines().push_back(line);
      },
      static_cast<UuidMap<AcLine> ModelLoadContext::*>(nullptr)));
  rows.push_back(TARVIK_LIST_ROW(CircuitBreaker, getCircuitBreakers, addCircuitBreaker, nullptr));
  rows.push_back(TARVIK_LIST_ROW(HvdcLine, getHvdcLines, addHvdcLine, nullptr));
  rows.push_back(TARVIK_LIST_ROW(SeriesReactance, getSeriesReactances, addSeriesReactance, nullptr));
  rows.push_back(TARVIK_LIST_ROW(Transformer2W, getTransformers2w, addTransformer2W, nullptr));
  rows.push_back(TARVIK_LIST_ROW(Transformer2WFull, getTransformers2wFull, addTransformers2wFul,
                                 nullptr));
  rows.push_back(TARVIK_LIST_ROW(Transformer2WPhaseShifter, getTransformersPhaseShifters,
                                 addTransformersPhaseShifter, nullptr));
  rows.push_back(TARVIK_LIST_ROW(Transformer2WVoltageRegulator, getTransformersVoltageRegulators,
                                 addTransformersVoltageRegulator, nullptr));
  // Must stay below both node rows, because its add step looks star points up in their maps.
  rows.push_back(transformer3WRow());
  rows.push_back(TARVIK_LIST_ROW(Upfc, getUpfc, addUpfc, nullptr));
  return rows;
}

#undef TARVIK_LIST_ROW

}  // namespace

const std::vector<ModelTypeCodec>& modelTypeCodecs() {
  // Built on the first call and kept until the program ends, so references to the table or its
  // rows stay valid. Initialization of a local static is thread-safe in C++.
  static const std::vector<ModelTypeCodec> rows = buildRows();
  return rows;
}

const ModelTypeCodec& modelTypeCodec(DeviceType type) {
  // A linear search that ends at the first row of the type. A type without a row throws, so a
  // caller never gets an empty codec back.
  for (const auto& row : modelTypeCodecs())
    if (row.type == type) return row;
  throw std::out_of_range("no stored type " + std::to_string(static_cast<int>(type)));
}

// A row's write function puts out members only, so the enclosing object is opened and closed here.
// The codec must be the row of the device's own type, because the row casts without checking.
void writeModelDeviceFile(const ModelTypeCodec& codec, const Device& device,
                          const std::string& path) {
  JsonFileWriter writer(path, true);
  writer.startObject();
  codec.write(writer, device);
  writer.endObject();
  writer.close();
}

// Runs the same steps as the file version above, but into memory, so a change to the frame around
// the members belongs in both. The document is taken last, once the object is closed.
rapidjson::Document buildModelDeviceDocument(const ModelTypeCodec& codec, const Device& device) {
  JsonDocumentWriter writer(true);
  writer.startObject();
  codec.write(writer, device);
  writer.endObject();
  return writer.takeDocument();
}

}  // namespace tarvik
