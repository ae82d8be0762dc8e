#pragma once

// The outside JSON grid format: a document {"devices": {...}, "profiles": {...}} written by
// another tool. "devices" holds one member per category ("Circuit" one object, every other
// category an array of items, each with a text "id"); "profiles" holds the time series, per
// category an array of entries {"id": <item id>, <property key>: <profile>, ...}, and for
// "Circuit" the object {"time": [Unix seconds, ...]}. Items keep their "id" as their uuid and
// link to buses, areas and contingency groups by id. Values are stored unchanged (MW, MVAr, kV,
// p.u., rad), never converted to another unit.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/json.h"

namespace tarvik {

class Area;
class CalculationNode;
class ContingenciesGroup;
class HybridCircuit;

// The links of one import, from the document's id to the object made from that item (a repeated
// id would map to the later object; the import refuses repeated ids before it adds anything).
using ExternalAreaMap = std::map<std::string, std::shared_ptr<Area>>;
using ExternalBusMap = std::map<std::string, std::shared_ptr<CalculationNode>>;
using ExternalGroupMap = std::map<std::string, std::shared_ptr<ContingenciesGroup>>;

// A new circuit from a parsed document, its categories read in this order: "Circuit", "Area",
// "Bus", "Generator", "Battery", "Load", "Shunt", "Line", "DC line", "Transformer", "HVDC Line",
// "VSC", "Contingency Group", "Contingency". Before any device is made, every item id must be a
// name the model folder store can save (RuntimeError "Json <category> item <k> has an invalid
// id") and unique in its category, lines and transformers counting as one ("Json <category> id
// <id> is used more than once"). A value of the wrong JSON type fails with the library's check,
// what was expected and what was found, followed by where: "rapidjson internal assertion failure:
// IsNumber(): expected a number, found a text (at member \"p\", the item \"L1\", the category
// \"Load\" of \"devices\")". The first failure ends the import; nothing is returned then.
HybridCircuit importExternalJsonModel(const rapidjson::Value& document);

// The refusal of ids that could not be saved or that repeat, as importExternalJsonModel runs it.
void checkExternalJsonIds(const rapidjson::Value& document);

// The category readers, in the order the import calls them. Each adds what it makes to the
// circuit; every device has the circuit's time_steps and every profile must have that length.
HybridCircuit importExternalJsonCircuit(const rapidjson::Value& document, uint64_t time_steps,
                                        const std::string& devices_key,
                                        const std::string& category);
ExternalAreaMap importExternalJsonAreas(HybridCircuit& circuit, const rapidjson::Value& document,
                                        uint64_t time_steps, const std::string& devices_key,
                                        const std::string& category);
ExternalBusMap importExternalJsonBuses(HybridCircuit& circuit, const rapidjson::Value& document,
                                       uint64_t time_steps, const std::string& devices_key,
                                       const ExternalAreaMap& areas, const std::string& category);

#define TARVIK_EXTERNAL_JSON_DEVICE_READER(Function)                                      \
  void Function(HybridCircuit& circuit, const rapidjson::Value& document, uint64_t time_steps, \
                const ExternalBusMap& buses, const std::string& devices_key,               \
                const std::string& category);
TARVIK_EXTERNAL_JSON_DEVICE_READER(importExternalJsonGenerators)
TARVIK_EXTERNAL_JSON_DEVICE_READER(importExternalJsonBatteries)
TARVIK_EXTERNAL_JSON_DEVICE_READER(importExternalJsonLoads)
TARVIK_EXTERNAL_JSON_DEVICE_READER(importExternalJsonShunts)
TARVIK_EXTERNAL_JSON_DEVICE_READER(importExternalJsonLines)
TARVIK_EXTERNAL_JSON_DEVICE_READER(importExternalJsonDcLines)
TARVIK_EXTERNAL_JSON_DEVICE_READER(importExternalJsonTransformers)
TARVIK_EXTERNAL_JSON_DEVICE_READER(importExternalJsonHvdcLines)
TARVIK_EXTERNAL_JSON_DEVICE_READER(importExternalJsonVscs)
#undef TARVIK_EXTERNAL_JSON_DEVICE_READER

ExternalGroupMap importExternalJsonContingencyGroups(HybridCircuit& circuit,
                                                     const rapidjson::Value& document,
                                                     uint64_t time_steps,
                                                     const std::string& devices_key,
                                                     const std::string& category);
void importExternalJsonContingencies(HybridCircuit& circuit, const rapidjson::Value& document,
                                     uint64_t time_steps, const std::string& devices_key,
                                     const std::string& category, const ExternalGroupMap& groups);

}  // namespace tarvik
