/*
 * Builds a circuit from a parsed JSON grid document, one category at a time. The circuit comes
 * first because it fixes the number of time steps, then the ids are checked, then the categories
 * are read so that whatever an item links to already exists: areas before buses, buses before
 * devices, groups before contingencies. The maps returned by the area, bus and group readers carry
 * these links. A category reader here gets its list from openCategory and passes each item to
 * readItem with a table of keys. Errors collect their place on the way out, from the member to the
 * category.
 */
#include "io/import/external_json.h"

#include <set>

#include "common/uuid.h"
#include "io/error_text.h"
#include "io/import/external_json_items.h"
#include "io/model_folder.h"
#include "model/area.h"
#include "model/calculation_node.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/hybrid_circuit.h"

namespace tarvik {

namespace external_json {

namespace {

// Keeps all places in one pair of brackets, innermost first, because each outer catch block
// appends its own. "bad (at member "p")" with the place "the item "L1"" becomes "bad (at member
// "p", the item "L1")"; a text without " (at " gets new brackets.
std::string withPlace(const std::string& text, const std::string& place) {
  const std::size_t at = text.rfind(" (at ");
  if (at != std::string::npos && !text.empty() && text.back() == ')')
    return text.substr(0, text.size() - 1) + ", " + place + ")";
  return text + " (at " + place + ")";
}

}  // namespace

// Call it only inside a catch block: it edits the exception in flight through rethrowEdited, which
// keeps the kind, and does not return.
void rethrowAt(const std::string& place) {
  rethrowEdited([&](const std::string& text) { return withPlace(text, place); });
}

// The name serves the error text alone; the caller has already found the value.
const JsonValue& section(const JsonValue& value, const std::string& name) {
  try {
    return jsonObject(value);
  } catch (...) {
    rethrowAt("the section \"" + name + "\"");
  }
}

// Finds the list of items of a category and, if `missing` has a value, the profile entries that go
// with it. A category that the document lacks is no error: the result comes back before its items
// are set, and the readers take that as nothing to do. A document without the devices section does
// fail.
Category openCategory(const JsonValue& document, const std::string& devices_key,
                      const std::string& category, uint64_t time_steps,
                      std::optional<MissingProfiles> missing) {
  Category result{category};
  const auto devices = document.FindMember(devices_key);
  if (devices == document.MemberEnd()) throw std::runtime_error(kNoDevices);
  const JsonValue& all_items = section(devices->value, devices_key);
  const auto items = all_items.FindMember(category);
  if (items == all_items.MemberEnd()) return result;
  // A value makes "profiles" mandatory as soon as the category is present, even with one time
  // step, and selects the text of the failure. With std::nullopt, as for areas and groups, the
  // profiles are not looked at.
  if (missing) {
    const auto profiles = document.FindMember("profiles");
    if (profiles == document.MemberEnd())
      throw std::runtime_error(std::string(*missing == MissingProfiles::kNotAnObject
                                               ? "rapidjson internal assertion failure: IsObject()"
                                               : "rapidjson internal assertion failure: false") +
                               ": the document has no \"profiles\" object");
    const JsonValue& all_entries = section(profiles->value, "profiles");
    const auto entries = all_entries.FindMember(category);
    // With one step the plain values are the whole series: entries are not even looked at.
    if (entries != all_entries.MemberEnd() && time_steps > 1) {
      try {
        // Indexing by "id" lets an item find its entry by name, so the two arrays need not have
        // the same order.
        result.profiles = indexJsonArrayByKey(entries->value, "id");
      } catch (...) {
        rethrowAt("the profiles of the category");
      }
      // Reached only with more than one step and with entries for the category.
      result.use_profiles = true;
    }
  }
  try {
    result.items = &jsonArray(items->value);
  } catch (...) {
    rethrowAt("the list of items");
  }
  return result;
}

// An item that is no object fails in jsonObject, an absent key fails with the text given in
// `missing`, and a value of the wrong type fails with the member named as its place.
std::string requiredText(const JsonValue& item, const char* key, const char* missing) {
  const auto it = jsonObject(item).FindMember(key);
  if (it == item.MemberEnd()) throw std::runtime_error(missing);
  try {
    return text(it->value);
  } catch (...) {
    rethrowAt(std::string("member \"") + key + "\"");
  }
}

}  // namespace external_json

using namespace external_json;

namespace {

// The categories of items, in reading order. Lines and transformers share one id space: a line
// between buses of different voltage becomes a transformer of the same list.
const char* const kItemCategories[] = {"Area",    "Bus",         "Generator", "Battery",
                                       "Load",    "Shunt",       "Line",      "DC line",
                                       "Transformer", "HVDC Line", "VSC",     "Contingency Group",
                                       "Contingency"};

// A line "L1" and a transformer "L1" both land in the set for "Line", so the second one counts as
// a repeat.
std::string idSpace(const std::string& category) {
  return category == "Transformer" ? "Line" : category;
}

}  // namespace

// Walks the raw document before any device is made, so a bad id in the last category is found
// before the first area is added. Items without a text id are passed over.
void checkExternalJsonIds(const JsonValue& document) {
  // Documents malformed in other ways fail in the readers, with their own messages.
  if (!document.IsObject()) return;
  const auto devices = document.FindMember("devices");
  if (devices == document.MemberEnd() || !devices->value.IsObject()) return;
  std::map<std::string, std::set<std::string>> seen;
  for (const char* category : kItemCategories) {
    const auto items = devices->value.FindMember(category);
    if (items == devices->value.MemberEnd() || !items->value.IsArray()) continue;
    std::set<std::string>& ids = seen[idSpace(category)];
    // Counts from zero and includes the skipped items, so k is the position in the array: a bad id
    // in the third item is reported as item 2.
    std::size_t k = 0;
    for (const auto& item : items->value.GetArray()) {
      // Items of other shapes are named by the category readers.
      if (!item.IsObject()) {
        ++k;
        continue;
      }
      const auto id = item.FindMember("id");
      if (id != item.MemberEnd() && id->value.IsString()) {
        const std::string uuid = text(id->value);
        // The id names the device's file when the model is saved.
        if (!isStorableUuid(uuid))
          throw std::runtime_error("Json " + std::string(category) + " item " + std::to_string(k) +
                                   " has an invalid id");
        // insert gives false in `second` if the id was there already. The message names the
        // category being walked, so an id shared by a line and a transformer is reported under
        // "Transformer", which comes later in the list.
        if (!ids.insert(uuid).second)
          throw std::runtime_error("Json " + std::string(category) + " id " + uuid +
                                   " is used more than once");
      }
      ++k;
    }
  }
}

HybridCircuit importExternalJsonModel(const JsonValue& document) {
  const std::string devices = "devices";
  if (!document.IsObject())
    throw std::runtime_error(std::string("rapidjson internal assertion failure: IsObject(): the document is not a "
                                         "JSON object but ") + jsonTypeName(document));
  // Each step names its category in the errors that leave it.
  std::string category = "Circuit";
  // Arguments are evaluated before the call, so `category` already holds the step's name when its
  // reader starts, and the catch block below names the right one.
  const auto in = [&](const char* name) -> const char* { return (category = name).c_str(); };
  try {
    // The 1 is the number of steps for a document without a time axis. The number that holds for
    // all later readers is taken back from the circuit.
    HybridCircuit circuit = importExternalJsonCircuit(document, 1, devices, in("Circuit"));
    // An empty category marks the id check, whose messages name their category themselves; the
    // catch block then passes them on unchanged.
    category.clear();
    checkExternalJsonIds(document);
    const uint64_t nt = circuit.getTimeSteps();
    const ExternalAreaMap areas = importExternalJsonAreas(circuit, document, nt, devices, in("Area"));
    const ExternalBusMap buses = importExternalJsonBuses(circuit, document, nt, devices, areas, in("Bus"));
    importExternalJsonGenerators(circuit, document, nt, buses, devices, in("Generator"));
    importExternalJsonBatteries(circuit, document, nt, buses, devices, in("Battery"));
    importExternalJsonLoads(circuit, document, nt, buses, devices, in("Load"));
    importExternalJsonShunts(circuit, document, nt, buses, devices, in("Shunt"));
    importExternalJsonLines(circuit, document, nt, buses, devices, in("Line"));
    importExternalJsonDcLines(circuit, document, nt, buses, devices, in("DC line"));
    importExternalJsonTransformers(circuit, document, nt, buses, devices, in("Transformer"));
    importExternalJsonHvdcLines(circuit, document, nt, buses, devices, in("HVDC Line"));
    importExternalJsonVscs(circuit, document, nt, buses, devices, in("VSC"));
    // The groups are kept for the next step, which links each contingency to one of them.
    const ExternalGroupMap groups =
        importExternalJsonContingencyGroups(circuit, document, nt, devices, in("Contingency Group"));
    importExternalJsonContingencies(circuit, document, nt, devices, in("Contingency"), groups);
    return circuit;
  } catch (...) {
    if (category.empty()) throw;
    rethrowAt("the category \"" + category + "\" of \"devices\"");
  }
}

// Reads the circuit's own data. Where the section or a key is absent the defaults stay: no id, no
// name, Sbase 100 and Fbase 50. A missing devices section is tolerated here, but in a full import
// the area reader then refuses it through openCategory.
HybridCircuit importExternalJsonCircuit(const JsonValue& document, uint64_t time_steps,
                                        const std::string& devices_key,
                                        const std::string& category) {
  std::string uuid, name;
  double Sbase = 100.0, Fbase = 50.0;
  arma::uvec time;
  const auto devices = document.FindMember(devices_key);
  if (devices != document.MemberEnd() && section(devices->value, devices_key).HasMember(category)) {
    const auto profiles = document.FindMember("profiles");
    // The profiles are optional for the circuit, but once the section exists it must have a member
    // for this category, though that member may lack "time".
    if (profiles != document.MemberEnd()) {
      const auto circuit_profiles = section(profiles->value, "profiles").FindMember(category);
      if (circuit_profiles == profiles->value.MemberEnd())
        throw std::runtime_error("rapidjson internal assertion failure: false: the section \"profiles\" has no \"" +
                                 category + "\" member");
      // The odd quotes complete those that section() puts around a name, so that the error reads:
      // the section "Circuit" of "profiles".
      const JsonValue& entry = section(circuit_profiles->value, category + "\" of \"profiles");
      const auto axis = entry.FindMember("time");
      if (axis != entry.MemberEnd()) {
        try {
          // The array check and the conversion share one try block, so a wrong container and a
          // wrong entry are both placed at "time".
          time = readUwordColumnJson(jsonArray(axis->value));
        } catch (...) {
          rethrowAt("member \"time\", the section \"" + category + "\" of \"profiles\"");
        }
      }
    }
    const JsonValue& item = jsonObject(devices->value[category]);
    // Assigns only if the key exists and its value converts; otherwise the caller's default stays
    // or the error leaves with the member named.
    const auto read = [&item](const char* key, auto get, auto& value) {
      const auto it = item.FindMember(key);
      if (it == item.MemberEnd()) return;
      try {
        value = get(it->value);
      } catch (...) {
        rethrowAt(std::string("member \"") + key + "\"");
      }
    };
    read("id", text, uuid);
    read("name", text, name);
    read("sbase", jsonNumber, Sbase);
    read("fbase", jsonNumber, Fbase);
    // The circuit's id must look like the ones the engine makes; others give way to a new one.
    if (!isUuidText(uuid)) uuid.clear();
  }
  // A time axis with entries takes precedence over time_steps. An absent or empty one falls back
  // to the number given by the caller.
  if (time.n_elem > 0) return HybridCircuit(uuid, name, time, Sbase, Fbase);
  return HybridCircuit(uuid, name, time_steps, Sbase, Fbase);
}

// Areas have no time series, hence std::nullopt for the profiles and the empty profile table
// passed to readItem. The returned map is what lets the bus reader turn an area id into an object.
ExternalAreaMap importExternalJsonAreas(HybridCircuit& circuit, const JsonValue& document,
                                        uint64_t time_steps, const std::string& devices_key,
                                        const std::string& category) {
  const Category areas = openCategory(document, devices_key, category, time_steps, std::nullopt);
  ExternalAreaMap map;
  if (!areas.items) return map;
  // The table captures nothing from the call, so one static copy serves every import.
  static const Keys<Area> kKeys = {textKey<Area>("name", &Area::setName),
                                   textKey<Area>("code", &Area::setSecondaryId)};
  for (const auto& item : areas.items->GetArray()) {
    auto area = readItem<Area>(item, areas, time_steps, kRecordWithoutId,
                               [](Area&, const JsonValue&) {}, kKeys, {});
    circuit.addArea(area);
    map[area->getUuid()] = area;
  }
  return map;
}

ExternalBusMap importExternalJsonBuses(HybridCircuit& circuit, const JsonValue& document,
                                       uint64_t time_steps, const std::string& devices_key,
                                       const ExternalAreaMap& areas, const std::string& category) {
  using N = CalculationNode;
  // Buses can have an "active" series, so a document that lists buses must also have a "profiles"
  // object.
  const Category buses =
      openCategory(document, devices_key, category, time_steps, MissingProfiles::kNotAnObject);
  ExternalBusMap map;
  if (!buses.items) return map;
  // This table cannot be static like the others: its "area" entry holds a reference to the areas
  // of this call, which would dangle in the next import.
  const Keys<N> keys = {
      textKey<N>("name", &N::setName),
      boolean<N>("is_slack", &N::setSlack),
      boolean<N>("is_dc", &N::setDc),
      {"name_code",
       [](N& node, const JsonValue& v) {
         std::string code = jsonValueToString(v);
         // Removes every double quote in the text, inner ones included, not just an enclosing
         // pair.
         std::erase(code, '"');
         node.setSecondaryId(code);
       }},
      activeKey<N>(),
      number<N>("vnom", &N::setNominalVoltage),
      number<N>("vmin", &N::setVmMin),
      number<N>("vmax", &N::setVmMax),
      number<N>("lat", &N::setLatitude),
      number<N>("lon", &N::setLongitude),
      // An id that names no area leaves the bus without one.
      textKey<N>("area",
                 [&areas](N& node, const std::string& id) {
                   const auto it = areas.find(id);
                   if (it != areas.end()) node.setArea(it->second);
                 }),
  };
  // "active" also has a plain value in the table above; here it is read as a series of whole
  // numbers.
  static const Keys<N> kProfiles = {profile<N, arma::uword>("active", &N::setActive)};
  for (const auto& item : buses.items->GetArray()) {
    auto node = readItem<N>(item, buses, time_steps, kRecordWithoutId,
                            [](N&, const JsonValue&) {}, keys, kProfiles);
    circuit.addCalculationNode(node);
    // Device readers receive this map and find their bus by its id, so a bus must be entered here
    // before any device is read.
    map[node->getUuid()] = node;
  }
  return map;
}

ExternalGroupMap importExternalJsonContingencyGroups(HybridCircuit& circuit,
                                                     const JsonValue& document,
                                                     uint64_t time_steps,
                                                     const std::string& devices_key,
                                                     const std::string& category) {
  using G = ContingenciesGroup;
  const Category groups = openCategory(document, devices_key, category, time_steps, std::nullopt);
  ExternalGroupMap map;
  if (!groups.items) return map;
  // The key "category" is a property of the group itself and has nothing to do with the parameter
  // of that name, which selects the section of the document.
  static const Keys<G> kKeys = {textKey<G>("name", &G::setName),
                                textKey<G>("category", &G::setCategory)};
  for (const auto& item : groups.items->GetArray()) {
    auto group = readItem<G>(item, groups, time_steps, kRecordWithoutId,
                             [](G&, const JsonValue&) {}, kKeys, {});
    circuit.addContingenciesGroup(group);
    map[group->getUuid()] = group;
  }
  return map;
}

// Has to run after the group reader, whose map it needs. It returns no map of its own, as no later
// category refers to contingencies.
void importExternalJsonContingencies(HybridCircuit& circuit, const JsonValue& document,
                                     uint64_t time_steps, const std::string& devices_key,
                                     const std::string& category, const ExternalGroupMap& groups) {
  using C = Contingency;
  const Category contingencies =
      openCategory(document, devices_key, category, time_steps, std::nullopt);
  if (!contingencies.items) return;
  // The device is kept as the text of its id, while the group is linked through the map in `link`.
  static const Keys<C> kKeys = {
      textKey<C>("name", &C::setName),     textKey<C>("name_code", &C::setSecondaryId),
      textKey<C>("prop", &C::setProp),     number<C>("value", &C::setValue),
      textKey<C>("device_uuid", &C::setDeviceUuid)};
  // Takes the place of the empty function that areas, buses and groups give to readItem. The group
  // is mandatory: an item without the "group" member fails with the text given here, whereas a bus
  // may go without its area.
  const auto link = [&groups](C& contingency, const JsonValue& item) {
    contingency.setGroup(
        lookup(groups, requiredText(item, "group", "Json gen does not have the group property!")));
  };
  for (const auto& item : contingencies.items->GetArray())
    circuit.addContingency(
        readItem<C>(item, contingencies, time_steps, kDeviceWithoutId, link, kKeys, {}));
}

}  // namespace tarvik
