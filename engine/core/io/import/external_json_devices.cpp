// The device categories of the outside JSON format: injections on one bus ("Generator",
// "Battery", "Load", "Shunt") and branches between two ("Line", "DC line", "Transformer",
// "HVDC Line", "VSC"). Each category is a table of its keys in the order they are applied.
#include <cmath>
#include <type_traits>

#include "io/import/external_json.h"
#include "io/import/external_json_items.h"
#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/battery.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/dc_line.h"
#include "model/generator.h"
#include "model/hvdc_line.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"

namespace tarvik {

using namespace external_json;

namespace {

// Returns the link step that readItem runs after the uuid is set and before the first key, so the
// keys see a device already tied to its bus. The callable holds a reference to the map, not a
// copy, so it must not outlive `buses`; here it is used up within one readDevices call. An id that
// the map lacks fails in lookup, which names that id.
template <typename C>
auto busLink(const ExternalBusMap& buses) {
  return [&buses](C& device, const JsonValue& item) {
    device.setAllCalcNode(
        lookup(buses, requiredText(item, "bus", "Json gen does not have the bus property!")));
  };
}

// The two-ended counterpart of busLink, holding the same reference to `buses`. The "from" end is
// resolved first, so an item that lacks both members is reported for "bus_from".
template <typename C>
auto branchLink(const ExternalBusMap& buses) {
  return [&buses](C& branch, const JsonValue& item) {
    branch.setAllCalcNodeFrom(lookup(
        buses, requiredText(item, "bus_from", "Json gen does not have the bus_from property!")));
    branch.setAllCalcNodeTo(lookup(
        buses, requiredText(item, "bus_to", "Json gen does not have the bus_to property!")));
  };
}

// The document a category is read from, its place there and the circuit its items go into: the
// importer's own arguments, passed on as one.
struct CategorySource {
  // These members are references, so an object of this type suits a temporary inside one call and
  // not storage. Since `circuit` is a reference, a const CategorySource still allows devices to be
  // added to it.
  HybridCircuit& circuit;
  const JsonValue& document;
  uint64_t time_steps;
  const std::string& devices_key;
  const std::string& category;
};

// Every item of the category becomes one object of class C, tied to its buses by `link`, read
// with `keys` and `profile_keys` and added with `add`; `missing` says how a document without
// "profiles" fails.
template <typename C, typename Link, typename Add>
void readDevices(const CategorySource& source, MissingProfiles missing, Link link,
                 const Keys<C>& keys, const Keys<C>& profile_keys, Add add) {
  const uint64_t time_steps = source.time_steps;
  // A value is given for `missing`, so openCategory looks for "profiles" even when a single time
  // step leaves them unused.
  const Category devices =
      openCategory(source.document, source.devices_key, source.category, time_steps, missing);
  // An absent category is no error and adds nothing.
  if (!devices.items) return;
  // Each item is read completely before it is added, so `add` receives an object with its nodes,
  // item values and profiles in place. Items go in one by one: if the third one throws, the first
  // two are already in the circuit.
  for (const auto& item : devices.items->GetArray())
    std::invoke(add, source.circuit,
                readItem<C>(item, devices, time_steps, kDeviceWithoutId, link, keys, profile_keys));
}

// ---- Injections ----------------------------------------------------------------------------

// "pf" is a power factor, as an item key and as a profile: Q follows from it and P.
void setPowerFactors(Generator& generator, const arma::vec& pf, const std::string& category) {
  // Only std::invalid_argument is reworded, to put the category and the uuid in front of the text;
  // other exceptions pass as they are. The uuid is available because readItem sets it before it
  // applies any key. The new exception has the same type, and rethrowAt keeps the kind while
  // adding the member and the item on the way out.
  try {
    generator.setQFromPowerFactor(pf);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument("Json " + category + " " + generator.getUuid() + ": " + e.what());
  }
}

// The table is built for each call and not kept in a static, because the "pf" entry holds a copy
// of `category` for its error text. A static table would go on naming the category of the first
// call.
template <typename C>
Keys<C> generatorKeys(const std::string& category) {
  constexpr bool kBattery = std::is_same_v<C, Battery>;
  // Table order decides, not the order of the members in the JSON. "p" has to stay ahead of "pf",
  // since the reactive power is worked out from the active power that is set at that moment.
  Keys<C> keys = nameKeys<C>() + Keys<C>{
      activeKey<C>(),
      boolean<C>("is_controlled", [](C& g, bool v) { g.setAllControllable(v ? 1 : 0); }),
      number<C>("p", [](C& g, double v) { g.setAllP(v); }),
      number<C>("pf",
                [category](C& g, double pf) {
                  // One number becomes a vector with one entry per time step: with 3 steps, a "pf"
                  // of 0.9 gives {0.9, 0.9, 0.9}. Items and profiles can then share
                  // setPowerFactors.
                  setPowerFactors(g, arma::vec(g.getTimeSteps(), arma::fill::value(pf)), category);
                }),
      number<C>("vset", [](C& g, double v) { g.setAllVset(v); }),
  };
  // A battery's "snom" is its power limit; a later "pmax" wins.
  if constexpr (kBattery)
    keys = keys + Keys<C>{number<C>("snom", &C::setPmax), number<C>("enom", &C::setNominalEnergy)};
  else
    keys = keys + Keys<C>{number<C>("snom", &C::setNominalPower)};
  // This group has to follow "snom". For a battery with "snom" 50 and "pmax" 40, setPmax runs with
  // 50 and then with 40, so 40 stays; with "snom" alone, 50 stays.
  keys = keys + Keys<C>{number<C>("qmin", &C::setQmin), number<C>("qmax", &C::setQmax),
                        number<C>("pmax", &C::setPmax), number<C>("pmin", &C::setPmin)};
  // The test is made at compile time, so the storage setters are not looked up in Generator. On a
  // plain generator these members have no table entry and are skipped without an error.
  if constexpr (kBattery)
    keys = keys + Keys<C>{number<C>("min_soc", &C::setSocMin), number<C>("max_soc", &C::setSocMax),
                          number<C>("charge_efficiency", &C::setChargeEfficiency),
                          number<C>("discharge_efficiency", &C::setDischargeEfficiency)};
  // "cost1" follows "cost", so it wins when both are given.
  return keys + Keys<C>{
                    number<C>("cost", [](C& g, double v) { g.setAllCost1(v); }),
                    number<C>("cost0", [](C& g, double v) { g.setAllCost0(v); }),
                    number<C>("cost1", [](C& g, double v) { g.setAllCost1(v); }),
                    number<C>("cost2", [](C& g, double v) { g.setAllCost2(v); }),
                    number<C>("startup_cost", &C::setStartupCost),
                    number<C>("shutdown_cost", &C::setShutdownCost),
                    number<C>("min_time_up", &C::setMinTimeOn),
                    number<C>("min_time_down", &C::setMinTimeOff),
                    number<C>("ramp_up", &C::setRampUp),
                    number<C>("ramp_down", &C::setRampDown),
                };
}

// The voltage set point is "vset" on the item but "v" in the profile entry.
template <typename C>
Keys<C> generatorProfileKeys(const std::string& category) {
  // These run after the item keys, so a member of the profile entry replaces what the item set for
  // all steps, and a missing one leaves the item's value. "p" precedes "pf" for the same reason as
  // on the item: the factors then apply to the profile's active power, or to the item's "p" when
  // the entry has none.
  return {profile<C, arma::uword>("active", &C::setActive), profile<C, double>("p", &C::setP),
          profile<C, double>("v", &C::setVset),
          {"pf", [category](C& g, const JsonValue& v) {
             // Written out instead of using profile(), because setPowerFactors also needs the
             // category and takes a dense vector. The profile is read for the object's own number
             // of steps and then expanded by toVec.
             setPowerFactors(g, readProfileJson<double>(v, nullptr, g.getTimeSteps()).toVec(),
                             category);
           }}};
}

// Shared by generators and batteries, which differ in the class C and the `add` member. These two
// categories use kNotAnObject where the others use kNoMember, which selects the message for a
// document without "profiles".
template <typename C, typename Add>
void readGenerators(HybridCircuit& circuit, const JsonValue& document, uint64_t time_steps,
                    const ExternalBusMap& buses, const std::string& devices_key,
                    const std::string& category, Add add) {
  // The braces make a temporary CategorySource that refers to this function's arguments. It lasts
  // until readDevices returns, which is as long as it is needed.
  readDevices<C>({circuit, document, time_steps, devices_key, category},
                 MissingProfiles::kNotAnObject, busLink<C>(buses), generatorKeys<C>(category),
                 generatorProfileKeys<C>(category), add);
}

// ---- Branches ------------------------------------------------------------------------------

// "r" sets the resistance of every step and the base resistance alike.
template <typename C>
Keys<C> lineKeys() {
  // rateKeys has to stay in one piece, because its second key works on the result of its first: a
  // "rate" of 100 with a "contingency_factor1" of 1.2 gives contingency rates of 120.
  Keys<C> keys = nameKeys<C>() + Keys<C>{activeKey<C>(), number<C>("length", &C::setLength)} +
                 rateKeys<C>() +
                 Keys<C>{number<C>("r", [](C& line, double r) {
                   line.setAllR(r);
                   line.setRBase(r);
                 })};
  // DcLine has no entry for "x" or "b". applyKeys walks the table and not the item, so these
  // members are ignored on a DC line instead of failing.
  if constexpr (std::is_same_v<C, AcLine>)
    keys = keys + Keys<C>{number<C>("x", &C::setX), number<C>("b", &C::setB)};
  return keys + Keys<C>{number<C>("alpha", &C::setAlpha), overloadCostKey<C>()} +
         investmentKeys<C>();
}

// Used for transformers as well as for AC and DC lines, so a key added here reaches all of them,
// and each class needs the matching setter.
template <typename C>
Keys<C> lineProfileKeys() {
  return branchProfileKeys<C>() + Keys<C>{profile<C, double>("overload_cost", &C::setOverloadCost)};
}

// True when C has a setAllTapModule that accepts a double; the call is only checked by the
// compiler and never run. transformerKeys uses it to choose the tap keys, so a class that gains
// the setter also needs setTapModuleMin and setTapModuleMax.
template <typename C>
constexpr bool kHasTapModule = requires(C& c) { c.setAllTapModule(1.0); };
// The same test for the phase: a class with setAllTapPhase must also offer setTapPhaseMin and
// setTapPhaseMax.
template <typename C>
constexpr bool kHasTapPhase = requires(C& c) { c.setAllTapPhase(0.0); };

template <typename C>
Keys<C> transformerKeys() {
  // "hv" and "lv" overwrite the voltages that the link step in readTransformer took from the
  // buses, which works because the link runs before the keys.
  Keys<C> keys = nameKeys<C>() + Keys<C>{activeKey<C>(), number<C>("hv", &C::setVHigh),
                                         number<C>("lv", &C::setVLow)} +
                 rateKeys<C>() +
                 Keys<C>{number<C>("r", &C::setR), number<C>("x", &C::setX),
                         number<C>("g", &C::setG), number<C>("b", &C::setB)};
  // The limits come before the tap itself, so setAllTapModule runs with the item's own range
  // already in place. A class without the setter ignores all three members.
  if constexpr (kHasTapModule<C>)
    keys = keys + Keys<C>{number<C>("min_tap_module", &C::setTapModuleMin),
                          number<C>("max_tap_module", &C::setTapModuleMax),
                          number<C>("tap_module", [](C& t, double v) { t.setAllTapModule(v); })};
  if constexpr (kHasTapPhase<C>)
    keys = keys + Keys<C>{number<C>("min_tap_angle", &C::setTapPhaseMin),
                          number<C>("max_tap_angle", &C::setTapPhaseMax),
                          number<C>("tap_angle", [](C& t, double v) { t.setAllTapPhase(v); })};
  return keys + Keys<C>{overloadCostKey<C>()} + investmentKeys<C>();
}

// A code (a real truncated toward zero; unknown codes give Fixed) or a name; other JSON values
// leave the mode as it is.
std::optional<BranchControlModes> transformerControlMode(const JsonValue& value) {
  // IsUint holds for whole numbers from 0 to 4294967295. A negative whole number such as -1 is
  // neither this nor a double nor a text, so it reaches the last return and the mode stays as it
  // was.
  if (value.IsUint()) return branchControlModeFromCode(value.GetUint());
  if (value.IsDouble()) {
    const double code = value.GetDouble();
    // The condition is negated so that NaN, which fails every comparison, ends here too. The upper
    // bound is 2 to the power 64: converting a real outside the range of uint64_t is undefined, so
    // the test must come before the cast. For example, 2.7 passes and becomes code 2, while -1.0
    // gives Fixed.
    if (!(code >= 0.0 && code < 18446744073709551616.0)) return BranchControlModes::Fixed;
    return branchControlModeFromCode(static_cast<uint64_t>(code));
  }
  if (value.IsString()) return stringToBranchControlMode(text(value));
  return std::nullopt;
}

// One transformer item; the winding voltages come from the buses unless "hv" and "lv" say.
template <typename C, typename Add>
void readTransformer(HybridCircuit& circuit, const JsonValue& item, const Category& category,
                     uint64_t time_steps, const ExternalBusMap& buses, Add add) {
  // Each class C has its own pair of tables, built on its first item and reused afterwards. They
  // can be static because they hold nothing from the arguments, unlike the generator tables.
  static const Keys<C> kKeys = transformerKeys<C>();
  static const Keys<C> kProfiles = lineProfileKeys<C>();
  // The nodes have to be set before the two voltage calls, which read them. With buses of 220 and
  // 110 and an item "hv" of 230, the high side starts at 220 and is then set to 230 by its key,
  // while the low side keeps 110.
  const auto link = [&buses](C& transformer, const JsonValue& json) {
    branchLink<C>(buses)(transformer, json);
    transformer.setVHighFromNodes();
    transformer.setVLowFromNodes();
  };
  auto transformer = readItem<C>(item, category, time_steps, kDeviceWithoutId, link, kKeys, kProfiles);
  // Transformer2W is left out, so a "control_mode" on a transformer without taps is not read.
  if constexpr (!std::is_same_v<C, Transformer2W>) {
    // Applied after readItem, so the mode is set once all item keys and profiles are in. readItem
    // has also rejected an item that is no object by then, which FindMember requires.
    if (const auto mode = item.FindMember("control_mode"); mode != item.MemberEnd())
      if (const auto value = transformerControlMode(mode->value)) transformer->setAllControlMode(*value);
  }
  std::invoke(add, circuit, transformer);
}

}  // namespace

void importExternalJsonGenerators(HybridCircuit& circuit, const JsonValue& document,
                                  uint64_t time_steps, const ExternalBusMap& buses,
                                  const std::string& devices_key, const std::string& category) {
  readGenerators<Generator>(circuit, document, time_steps, buses, devices_key, category,
                            &HybridCircuit::addGenerator);
}

void importExternalJsonBatteries(HybridCircuit& circuit, const JsonValue& document,
                                 uint64_t time_steps, const ExternalBusMap& buses,
                                 const std::string& devices_key, const std::string& category) {
  readGenerators<Battery>(circuit, document, time_steps, buses, devices_key, category,
                          &HybridCircuit::addBattery);
}

void importExternalJsonLoads(HybridCircuit& circuit, const JsonValue& document,
                             uint64_t time_steps, const ExternalBusMap& buses,
                             const std::string& devices_key, const std::string& category) {
  using C = Load;
  // The table depends on no argument, so it is built once and shared by later calls.
  static const Keys<C> kKeys =
      nameKeys<C>() +
      Keys<C>{activeKey<C>(),
              number<C>("p", [](C& l, double v) { l.setAllP(v); }),
              number<C>("q", [](C& l, double v) { l.setAllQ(v); }),
              number<C>("ir", [](C& l, double v) { l.setAllIP(v); }),
              number<C>("ii", [](C& l, double v) { l.setAllIQ(v); }),
              number<C>("g", [](C& l, double v) { l.setAllYP(v); }),
              number<C>("b", [](C& l, double v) { l.setAllYQ(v); }),
              number<C>("shedding_cost", [](C& l, double v) { l.setAllCost1(v); })};
  // "shedding_cost" has no entry here, so the item's single value holds for all steps, as does any
  // member that a profile entry leaves out.
  static const Keys<C> kProfiles = {
      profile<C, arma::uword>("active", &C::setActive), profile<C, double>("p", &C::setP),
      profile<C, double>("q", &C::setQ),   profile<C, double>("ir", &C::setIP),
      profile<C, double>("ii", &C::setIQ), profile<C, double>("g", &C::setYP),
      profile<C, double>("b", &C::setYQ)};
  readDevices<C>({circuit, document, time_steps, devices_key, category},
                 MissingProfiles::kNoMember, busLink<C>(buses), kKeys, kProfiles,
                 &HybridCircuit::addLoad);
}

void importExternalJsonShunts(HybridCircuit& circuit, const JsonValue& document,
                              uint64_t time_steps, const ExternalBusMap& buses,
                              const std::string& devices_key, const std::string& category) {
  using C = Capacitor;
  // A shunt is stored as a Capacitor, with "g" and "b" spread over all steps until a profile
  // replaces them.
  static const Keys<C> kKeys = nameKeys<C>() +
                               Keys<C>{activeKey<C>(),
                                       number<C>("g", [](C& s, double v) { s.setAllG(v); }),
                                       number<C>("b", [](C& s, double v) { s.setAllB(v); })};
  static const Keys<C> kProfiles = {profile<C, arma::uword>("active", &C::setActive),
                                    profile<C, double>("g", &C::setG),
                                    profile<C, double>("b", &C::setB)};
  readDevices<C>({circuit, document, time_steps, devices_key, category},
                 MissingProfiles::kNoMember, busLink<C>(buses), kKeys, kProfiles,
                 &HybridCircuit::addCapacitor);
}

// A line between buses of too different voltages becomes a transformer as it is added.
void importExternalJsonLines(HybridCircuit& circuit, const JsonValue& document,
                             uint64_t time_steps, const ExternalBusMap& buses,
                             const std::string& devices_key, const std::string& category) {
  static const Keys<AcLine> kKeys = lineKeys<AcLine>();
  static const Keys<AcLine> kProfiles = lineProfileKeys<AcLine>();
  // The link has set both end nodes before addAcLine runs, so the voltages it goes by are known at
  // that point.
  readDevices<AcLine>({circuit, document, time_steps, devices_key, category},
                      MissingProfiles::kNoMember, branchLink<AcLine>(buses), kKeys, kProfiles,
                      &HybridCircuit::addAcLine);
}

void importExternalJsonDcLines(HybridCircuit& circuit, const JsonValue& document,
                               uint64_t time_steps, const ExternalBusMap& buses,
                               const std::string& devices_key, const std::string& category) {
  // Built from the same template as the AC table but without "x" and "b".
  static const Keys<DcLine> kKeys = lineKeys<DcLine>();
  static const Keys<DcLine> kProfiles = lineProfileKeys<DcLine>();
  readDevices<DcLine>({circuit, document, time_steps, devices_key, category},
                      MissingProfiles::kNoMember, branchLink<DcLine>(buses), kKeys, kProfiles,
                      &HybridCircuit::addDcLine);
}

// A tap member of a transformer item in single precision, `absent` without it. An item that is no
// object is named by readItem.
static float tapValue(const JsonValue& item, const char* key, float absent, const Category& category) {
  // FindMember needs an object. With both taps reported absent, such an item is treated as a plain
  // Transformer2W, and readItem then fails with its position.
  if (!item.IsObject()) return absent;
  const auto it = item.FindMember(key);
  if (it == item.MemberEnd()) return absent;
  try {
    // This runs before readItem, outside the places where applyKeys and readItem add the member
    // and the item to an error. The handler below therefore adds both itself.
    return static_cast<float>(jsonNumber(it->value));
  } catch (...) {
    // The id has not been checked yet, so it may be missing or not a text. The position from the
    // start of the array is used then, counted from 0: the third item is called "the item 2".
    const auto id = item.FindMember("id");
    rethrowAt(std::string("member \"") + key + "\", the item " +
              (id != item.MemberEnd() && id->value.IsString()
                   ? "\"" + text(id->value) + "\""
                   : std::to_string(&item - category.items->Begin())));
  }
}

// The class follows from the taps, compared in single precision: a phase shift makes a phase
// shifter, a module other than 1 a voltage regulator, both a full transformer.
void importExternalJsonTransformers(HybridCircuit& circuit, const JsonValue& document,
                                    uint64_t time_steps, const ExternalBusMap& buses,
                                    const std::string& devices_key, const std::string& category) {
  // Opened here and not through readDevices, because the class is chosen anew for each item. All
  // four classes share this one Category and its profile entries.
  const Category transformers =
      openCategory(document, devices_key, category, time_steps, MissingProfiles::kNoMember);
  if (!transformers.items) return;
  for (const auto& item : transformers.items->GetArray()) {
    // The float only picks the class; the table reads the member again as a double when that class
    // has the key. The angle is read first, so it is the one reported when both taps have a wrong
    // type.
    const float angle = tapValue(item, "tap_angle", 0.0f, transformers);
    const float module = tapValue(item, "tap_module", 1.0f, transformers);
    // Exact comparison works because the values for absent members are exactly 0 and 1. A
    // "tap_module" of 0.98 without an angle gives a voltage regulator, an angle of 0.1 with module
    // 1 a phase shifter. A module of 1.00000001 rounds to 1 in single precision and does not count
    // as regulating.
    const bool shifts = angle != 0.0f, regulates = module != 1.0f;
    if (shifts && regulates)
      readTransformer<Transformer2WFull>(circuit, item, transformers, time_steps, buses,
                                         &HybridCircuit::addTransformers2wFul);
    else if (shifts)
      readTransformer<Transformer2WPhaseShifter>(circuit, item, transformers, time_steps, buses,
                                                 &HybridCircuit::addTransformersPhaseShifter);
    else if (regulates)
      readTransformer<Transformer2WVoltageRegulator>(
          circuit, item, transformers, time_steps, buses,
          &HybridCircuit::addTransformersVoltageRegulator);
    else
      readTransformer<Transformer2W>(circuit, item, transformers, time_steps, buses,
                                     &HybridCircuit::addTransformer2W);
  }
}

// "control_mode" is a text: "0:Free" for the angle droop, "1:Pdc" for a fixed transfer; any
// other value leaves the fixed transfer.
void importExternalJsonHvdcLines(HybridCircuit& circuit, const JsonValue& document,
                                 uint64_t time_steps, const ExternalBusMap& buses,
                                 const std::string& devices_key, const std::string& category) {
  using C = HvdcLine;
  // Here "control_mode" is an ordinary key and stands first, so the mode is set before the droop,
  // the transfer and the voltage set points.
  static const Keys<C> kKeys =
      Keys<C>{{"control_mode",
               [](C& hvdc, const JsonValue& v) {
                 // A value of another type is passed over without an error, unlike in the VSC
                 // category, where it fails. The texts below must match exactly, including case.
                 if (!v.IsString()) return;
                 if (text(v) == "0:Free") hvdc.setAllControlMode(HvdcControlMode::HvdcControlAngleDroop);
                 if (text(v) == "1:Pdc") hvdc.setAllControlMode(HvdcControlMode::HvdcControlPfix);
               }}} +
      nameKeys<C>() + Keys<C>{activeKey<C>(), number<C>("length", &C::setLength)} + rateKeys<C>() +
      Keys<C>{number<C>("r", [](C& h, double v) { h.setAllR(v); }),
              number<C>("angle_droop", [](C& h, double v) { h.setAllAngleDroop(v); }),
              number<C>("Pset", [](C& h, double v) { h.setAllPset(v); }),
              number<C>("vset_from", [](C& h, double v) { h.setAllVf(v); }),
              number<C>("vset_to", [](C& h, double v) { h.setAllVt(v); }),
              number<C>("min_firing_angle_f", &C::setMinFiringAngleF),
              number<C>("min_firing_angle_t", &C::setMinFiringAngleT),
              number<C>("max_firing_angle_f", &C::setMaxFiringAngleF),
              number<C>("max_firing_angle_t", &C::setMaxFiringAngleT)} +
      investmentKeys<C>() + Keys<C>{overloadCostKey<C>()};
  // "overload_cost" is not among these keys, so the item's value applies to all steps.
  static const Keys<C> kProfiles =
      branchProfileKeys<C>() + Keys<C>{profile<C, double>("Pset", &C::setPset),
                                       profile<C, double>("vset_from", &C::setVf),
                                       profile<C, double>("vset_to", &C::setVt)};
  readDevices<C>({circuit, document, time_steps, devices_key, category},
                 MissingProfiles::kNoMember, branchLink<C>(buses), kKeys, kProfiles,
                 &HybridCircuit::addHvdcLine);
}

// "control_mode" v must be an unsigned 32-bit integer: the converter mode of code v + 100 below
// 100, of code v from there (so 3 and 103 alike); codes without a mode give Fixed. A converter
// without "m" keeps a tap module of 1.
void importExternalJsonVscs(HybridCircuit& circuit, const JsonValue& document,
                            uint64_t time_steps, const ExternalBusMap& buses,
                            const std::string& devices_key, const std::string& category) {
  using C = AcDcConverter;
  // Keys are matched with their case, so "G0sw" and "Beq" must be spelled as here. "control_mode"
  // comes after the set points and limits, so the mode is chosen once they are in place.
  static const Keys<C> kKeys =
      nameKeys<C>() + Keys<C>{activeKey<C>()} + rateKeys<C>() +
      Keys<C>{number<C>("r", &C::setR),
              number<C>("x", &C::setX),
              number<C>("G0sw", &C::setG0sw),
              number<C>("m", [](C& c, double v) { c.setAllTapModule(v); }),
              number<C>("m_max", &C::setTapModuleMax),
              number<C>("m_min", &C::setTapModuleMin),
              number<C>("theta", [](C& c, double v) { c.setAllTapPhase(v); }),
              number<C>("theta_max", &C::setTapPhaseMax),
              number<C>("theta_min", &C::setTapPhaseMin),
              number<C>("Beq", [](C& c, double v) { c.setAllBeq(v); }),
              number<C>("Beq_max", &C::setBeqMax),
              number<C>("Beq_min", &C::setBeqMin),
              number<C>("alpha1", &C::setAlpha1),
              number<C>("alpha2", &C::setAlpha2),
              number<C>("alpha3", &C::setAlpha3),
              number<C>("k", &C::setK),
              number<C>("kdp", &C::setKDroop),
              number<C>("Pfset", [](C& c, double v) { c.setAllPdcSet(v); }),
              number<C>("Qfset", [](C& c, double v) { c.setAllQacSet(v); }),
              number<C>("vac_set", [](C& c, double v) { c.setAllVacSet(v); }),
              number<C>("vdc_set", [](C& c, double v) { c.setAllVdcSet(v); }),
              overloadCostKey<C>(),
              {"control_mode",
               [](C& c, const JsonValue& v) {
                 // A real such as 3.0 fails as well, since IsUint looks at how the number is
                 // stored and not at its value. applyKeys and readItem add the member and the item
                 // to the error.
                 if (!v.IsUint()) throwJsonTypeError("IsUint()", v);
                 const unsigned code = v.GetUint();
                 // Only codes below 100 are shifted: 0 becomes 100, 99 becomes 199, while 100 and
                 // 250 stay. The sum is 64 bits wide and at most 199, so it cannot overflow.
                 c.setAllControlModeFromCode(code < 100 ? code + 100ull : code);
               }}} +
      investmentKeys<C>();
  // Only "active" and "rate" can vary by step from the document; set points, taps and costs keep
  // the item's value throughout.
  static const Keys<C> kProfiles = branchProfileKeys<C>();
  readDevices<C>({circuit, document, time_steps, devices_key, category},
                 MissingProfiles::kNoMember, branchLink<C>(buses), kKeys, kProfiles,
                 &HybridCircuit::addAcDcConverter);
}

}  // namespace tarvik
