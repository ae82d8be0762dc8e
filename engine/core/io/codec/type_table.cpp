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

namespace tarvik {
namespace {

// Sorts a list by the position of each object's uuid in the index (first occurrence wins).
template <typename T>
void restoreListOrder(AssetList<T>& list, const std::vector<std::string>& index) {
  if (list.size() < 2) return;
  std::unordered_map<std::string, std::size_t> position;
  position.reserve(index.size());
  for (std::size_t i = 0; i < index.size(); ++i) position.emplace(index[i], i);
  std::vector<std::pair<std::size_t, std::shared_ptr<T>>> keyed;
  keyed.reserve(list.size());
  for (const auto& object : list) {
    auto it = position.find(object->getUuid());
    if (it == position.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    keyed.emplace_back(it->second, object);
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) list[i] = std::move(keyed[i].second);
}

// A row for a list of the circuit: List gives the list, Add appends to it, map is the context's
// map of the kind (nullptr when nothing refers to the kind).
template <typename C, typename List, typename Add>
ModelTypeCodec listRow(List list, Add add, UuidMap<C> ModelLoadContext::*map) {
  ModelTypeCodec row;
  row.type = C::getDeviceType();
  row.name = deviceTypeName(row.type);
  row.read_and_add = [add, map](const rapidjson::Value& document, ModelLoadContext& context) {
    if (!context.circuit)
      throw std::runtime_error("model folder holds no HybridCircuit document");
    std::shared_ptr<C> object = readDocumentObject<C>(document, context);
    if (map != nullptr) (context.*map).emplace(object->getUuid(), object);
    add(*context.circuit, object);
  };
  row.devices = [list](const HybridCircuit& circuit) {
    const auto& objects = list(const_cast<HybridCircuit&>(circuit));
    std::vector<const Device*> devices;
    devices.reserve(objects.size());
    for (const auto& object : objects) devices.push_back(object.get());
    return devices;
  };
  row.write = [](JsonWriter& writer, const Device& device) {
    writeDocumentObject(writer, static_cast<const C&>(device));
  };
  row.restore_order = [list](HybridCircuit& circuit, const std::vector<std::string>& index) {
    restoreListOrder(list(circuit), index);
  };
  return row;
}

ModelTypeCodec circuitRow() {
  ModelTypeCodec row;
  row.type = DeviceTypeHybridCircuit;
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

// A list row from the names of the list's accessor and add operation.
#define TARVIK_LIST_ROW(C, Get, Add, map)                                                   \
  listRow<C>([](HybridCircuit& h) -> AssetList<C>& { return h.Get(); },                     \
             [](HybridCircuit& h, const std::shared_ptr<C>& o) { h.Add(o); }, map)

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
  rows.push_back(TARVIK_LIST_ROW(ContingenciesGroup, getContingencyGroups, addContingenciesGroup,
                                 &M::contingency_groups));
  rows.push_back(TARVIK_LIST_ROW(Contingency, getContingencies, addContingency, nullptr));
  rows.push_back(TARVIK_LIST_ROW(InvestmentsGroup, getInvestmentGroups, addInvestmentsGroup,
                                 &M::investment_groups));
  rows.push_back(TARVIK_LIST_ROW(Investment, getInvestments, addInvestment, nullptr));
  rows.push_back(TARVIK_LIST_ROW(ConnectivityNode, getConnectivityNodes, addConnectivityNode,
                                 &M::connectivity_nodes));
  rows.push_back(TARVIK_LIST_ROW(CalculationNode, getCalculationNodes, addCalculationNode,
                                 &M::calculation_nodes));
  return rows;
}

#undef TARVIK_LIST_ROW

}  // namespace

const std::vector<ModelTypeCodec>& modelTypeCodecs() {
  static const std::vector<ModelTypeCodec> rows = buildRows();
  return rows;
}

const ModelTypeCodec& modelTypeCodec(DeviceType type) {
  for (const auto& row : modelTypeCodecs())
    if (row.type == type) return row;
  throw std::out_of_range("no stored type " + std::to_string(static_cast<int>(type)));
}

void writeModelDeviceFile(const ModelTypeCodec& codec, const Device& device,
                          const std::string& path) {
  JsonFileWriter writer(path, true);
  writer.startObject();
  codec.write(writer, device);
  writer.endObject();
  writer.close();
}

rapidjson::Document buildModelDeviceDocument(const ModelTypeCodec& codec, const Device& device) {
  JsonDocumentWriter writer(true);
  writer.startObject();
  codec.write(writer, device);
  writer.endObject();
  return writer.takeDocument();
}

}  // namespace tarvik
