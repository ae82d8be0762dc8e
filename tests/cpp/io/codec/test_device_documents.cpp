/*
 * Puts the device documents of the type table through reading and writing: changed values for the
 * keys, the key order per class, the values absent keys give, failure texts, and devices whose
 * adding could alter the circuit. All tests but the last start from contextWithNodes, whose
 * circuit has three steps and two nodes that other documents name by uuid, so those nodes are read
 * before any device. Results are mostly compared as document text, which covers keys, order and
 * number form at once. The last test builds its circuit in code and sends it through the save and
 * load helpers of the fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../common/scoped_environment.h"
#include "codec_fixture.h"
#include "io/codec/device_codec.h"
#include "model/ac_line.h"
#include "model/calculation_node.h"
#include "model/capacitor_bank.h"
#include "model/connectivity_node.h"
#include "model/hvdc_line.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_3w.h"
#include "model/upfc.h"

namespace tarvik {
namespace {

using test_support::messageOf;
using test_support::keysOf;

// Both identifiers stand in documents as references, so they must equal the uuids the two nodes
// are read with in contextWithNodes.
const std::string kNode = "node-0123456789abcdef0123456789ab";
const std::string kCn = "cn-0123456789abcdef0123456789abcd";

// A context holding the circuit (3 steps), one calculation node and one connectivity node.
ModelLoadContext contextWithNodes() {
  // The circuit goes in first because reading a device without one is an error; the nodes follow,
  // so that later documents can refer to them.
  ModelLoadContext context;
  readAndAddHybridCircuit(parseModelJson(R"({"uuid":"u","name":"n","comments":"","time_array":[0,1,2]})"),
                          context);
  modelTypeCodec(DeviceType::DeviceTypeConnectivityNode)
      .read_and_add(parseModelJson("{\"uuid\":\"" + kCn + "\"}"), context);
  modelTypeCodec(DeviceType::DeviceTypeCalculationNode)
      .read_and_add(parseModelJson("{\"uuid\":\"" + kNode + "\"}"), context);
  return context;
}

// Another valid value for every member of a default document: numbers and texts changed,
// booleans flipped, names of other enumeration values, references to the stored nodes, profiles
// with one entry apart from their base.
void changeEveryMember(rapidjson::Document& document) {
  // Strings set with this allocator are copied into the document. That is needed here because the
  // sources, such as the map below and the temporary texts, are gone when the function returns.
  auto& a = document.GetAllocator();
  // Raised by 1 for each member that is not skipped, so no two numbers set from it are equal:
  // 1.25, 2.25, 3.25 and so on. Quarters have an exact binary form, so their text comes back
  // unchanged.
  double next = 0.25;
  // These members accept only certain words, so a made-up text would not do. They are looked up by
  // key before the general text case further down.
  const std::map<std::string, std::string> names = {
      {"build_status", "planned"},       {"phase_connection_from", "star"},
      {"phase_connection_to", "mono_phase"}};
  for (auto& m : document.GetObject()) {
    const std::string key = m.name.GetString();
    rapidjson::Value& v = m.value;
    // The caller has already set the uuid, by which it finds the device again, and the number of
    // steps has to keep fitting the circuit.
    if (key == "uuid" || key == "time_steps") continue;
    next += 1.0;
    if (names.count(key)) {
      // The order of the branches matters: the tests by key come before the tests by kind, since a
      // reference or an enumeration name is also a string and would otherwise get the free text.
      v.SetString(names.at(key).c_str(), a);
    } else if (key.rfind("cn", 0) == 0 || key == "central_node_cn") {
      v.SetString(kCn.c_str(), a);
    } else if (key == "central_node") {
      // The key "central_node" is matched whole, because "central_node_cn" starts the same way but
      // refers to a connectivity node and is taken by the branch above.
      v.SetString(kNode.c_str(), a);
    } else if (v.IsString() && std::string(v.GetString()) == "null") {
      continue;  // a reference to a record: the record tests cover them
    } else if (v.IsString()) {
      v.SetString(("text " + key).c_str(), a);
    } else if (v.IsBool()) {
      v.SetBool(!v.GetBool());
    } else if (v.IsNumber()) {
      v.SetDouble(next);
    } else if (key == "admittance_blocks") {
      // The default list is replaced by one block, a count of 3 with a susceptance of 10.0,
      // written as a two-element array.
      v.SetArray();
      rapidjson::Value block(rapidjson::kArrayType);
      block.PushBack(3, a).PushBack(10.0, a);
      v.PushBack(block, a);
    } else if (key == "locations") {
      // One location with all three coordinates given, so that none is left to a default.
      v.SetArray();
      rapidjson::Value point(rapidjson::kObjectType);
      point.AddMember("latitude", 40.1, a).AddMember("longitude", -3.5, a).AddMember("altitude", 650.0, a);
      v.PushBack(point, a);
    } else if (v.IsObject()) {  // a sparse profile: one entry at step 1
      // Relies on the profiles of a default document being sparse: a dense one has no "base"
      // member to look up.
      rapidjson::Value& base = v["base"];
      rapidjson::Value entry;
      if (base.IsString()) {
        const std::string b = base.GetString();
        // The entry has to be a word its kind of profile can read and different from the base. A
        // "null" base gets the uuid of the stored node, since an unknown uuid would be refused;
        // "fixed" turns into "vac" and "pf" into "angle_droop".
        const std::string other = b == "null" ? kNode
                                  : b == "fixed" ? "vac"
                                  : b == "pf" ? "angle_droop"
                                              : "null";
        entry.SetString(other.c_str(), a);
      } else if (key == "active" || key == "controllable" || key == "dispatchable" ||
                 key == "monitor_loading" || key == "contingency_enabled" || key == "controlled") {
        // These profiles are switches, so the entry is the other of 0 and 1: a base of 1.0 gives
        // 0.0.
        entry.SetDouble(base.GetDouble() == 0.0 ? 1.0 : 0.0);
      } else {
        // Adding the running number keeps the entry apart from the base: a base of 0.0 with next
        // at 7.25 gives 7.25.
        entry.SetDouble(base.GetDouble() + next);
      }
      // One step and one value are added together, as readers refuse lists of unequal length. A
      // single entry also stays below the four at which a number profile has its form decided
      // again, so the text keeps its sparse form.
      v["indptr"].PushBack(1u, a);
      v["data"].PushBack(entry, a);
    }
  }
}

}  // namespace

// A document with another value of every key, read and written again, comes back the same, for
// every stored type (the writers emit every key they read, and values keep their kind).
TEST(DeviceDocuments, EveryKeyOfEveryTypeSurvivesReadingAndWriting) {
  for (const auto& codec : modelTypeCodecs()) {
    // The circuit is not a device of the circuit; contextWithNodes has read it already.
    if (codec.type == DeviceType::DeviceTypeHybridCircuit) continue;
    // A fresh context for each type, so that the devices of one type cannot influence the next.
    ModelLoadContext context = contextWithNodes();
    codec.read_and_add(parseModelJson(R"({"uuid":"first"})"), context);
    // Searches by uuid instead of position, because for the two node types the list already starts
    // with the node of the context.
    auto find = [&](const std::string& uuid) -> const Device* {
      for (const Device* d : codec.devices(*context.circuit))
        if (d->getUuid() == uuid) return d;
      return nullptr;
    };
    // The device read from a uuid alone supplies the full set of keys with default values; the
    // crafted document is a changed copy of it, so a key new to a writer is covered without
    // touching this test.
    rapidjson::Document crafted = buildModelDeviceDocument(codec, *find("first"));
    // Set without an allocator, the value only points at the literal, which lives as long as the
    // program.
    crafted["uuid"].SetString("crafted");
    changeEveryMember(crafted);
    const std::string text = modelJsonText(crafted);
    codec.read_and_add(parseModelJson(text), context);
    // Stops the test here when the device is absent, since the next check dereferences the result.
    ASSERT_NE(find("crafted"), nullptr) << codec.name;
    // A key that is written but not read back would show its default here instead of the changed
    // value, and the texts would differ.
    EXPECT_EQ(modelJsonText(buildModelDeviceDocument(codec, *find("crafted"))), text) << codec.name;
  }
}

TEST(DeviceDocuments, EveryClassWritesItsKeysInOrder) {
  // The key lists follow the class levels, base first. They are put together below, so a key added
  // to a shared level is entered once.
  const std::vector<std::string> device = {"uuid", "secondary_id", "name", "time_steps"};
  const std::vector<std::string> installable = {"build_status", "capex", "opex"};
  const std::vector<std::string> injection = {"cn",     "calc_node", "active",           "cost_a",
                                              "cost_b", "cost_c",    "device_technology"};
  const std::vector<std::string> branch = {
      "cn_from",         "cn_to",           "calc_node_from",      "calc_node_to",
      "active",          "rates",           "contingency_rates",   "monitor_loading",
      "contingency_enabled", "phase_connection_from", "phase_connection_to", "overload_cost",
      "locations"};
  const std::vector<std::string> load = {"P", "Q", "IP", "IQ", "YP", "YQ"};
  const std::vector<std::string> generator = {
      "P",      "Q",           "Vset",         "controllable",  "dispatchable", "availability",
      "Pmin",   "Pmax",        "Qmin",         "Qmax",          "startup_cost", "shutdown_cost",
      "ramp_up", "ramp_down",  "min_time_on",  "min_time_off",  "nominal_power", "r", "x",
      "r0",     "x0",          "r2",           "x2"};
  const std::vector<std::string> series = {"r", "r0", "r2", "x", "x0", "x2"};
  const std::vector<std::string> t2w = {"V_high", "V_low", "g",  "g0", "g2", "b", "b0", "b2",
                                        "magnetizing_g", "magnetizing_b"};
  // Appends the parts in the order given, and that order is part of what is compared later.
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> keys;
    for (const auto& p : parts) keys.insert(keys.end(), p.begin(), p.end());
    return keys;
  };
  // The shared beginnings: 14 keys for injections (4 + 3 + 7), 20 for branches (4 + 3 + 13) and 36
  // for two-winding transformers (20 + 6 + 10).
  const auto inj = join({device, installable, injection});
  const auto br = join({device, installable, branch});
  const auto tr = join({br, series, t2w});
  // A circuit breaker adds nothing to the branch keys, while the three-winding transformer
  // continues straight from the device level, without the installable and branch keys.
  const std::vector<std::pair<DeviceType, std::vector<std::string>>> expected = {
      {DeviceType::DeviceTypeLoad, join({inj, load})},
      {DeviceType::DeviceTypeGenerator, join({inj, generator})},
      {DeviceType::DeviceTypeBattery, join({inj, generator, {"nominal_energy", "soc_min", "soc_max",
                                                 "charge_efficiency", "discharge_efficiency"}})},
      {DeviceType::DeviceTypeCapacitor, join({inj, {"G", "B", "Bmin", "Bmax"}})},
      {DeviceType::DeviceTypeCapacitorBank, join({inj, {"B_init", "v_low", "v_high", "admittance_blocks",
                                            "admittance_increments", "controlled"}})},
      {DeviceType::DeviceTypeExternalGrid, join({inj, load, {"Vm", "Va"}})},
      {DeviceType::DeviceTypePowerElectronicsInjection, join({inj, load, {"Imin", "Imax"}})},
      {DeviceType::DeviceTypeAcDcConverter,
       join({br, {"r", "x", "r0", "x0", "r2", "x2", "g", "b", "g0", "b0", "g2", "b2", "beq",
                  "beq_min", "beq_max", "alpha1", "alpha2", "alpha3", "g0sw", "k", "k_droop",
                  "Pdc_set", "Qac_set", "Vac_set", "Vdc_set", "tap_phase", "tap_phase_min",
                  "tap_phase_max", "tap_module", "tap_module_min", "tap_module_max",
                  "control_mode"}})},
      {DeviceType::DeviceTypeDcLine, join({br, {"r", "r_base", "thermal_constant", "length"}})},
      {DeviceType::DeviceTypeAcLine, join({br, {"r", "r_base", "thermal_constant", "length", "x", "b", "r0",
                                    "x0", "b0", "r2", "x2", "b2", "per_unit_pi"}})},
      {DeviceType::DeviceTypeCircuitBreaker, br},
      {DeviceType::DeviceTypeHvdcLine,
       join({br, {"Pset", "Vf", "Vt", "r", "angle_droop", "length", "min_firing_angle_f",
                  "max_firing_angle_f", "min_firing_angle_t", "max_firing_angle_t",
                  "control_modes", "dispatchable"}})},
      {DeviceType::DeviceTypeSeriesReactance, join({br, series})},
      {DeviceType::DeviceTypeTransformer2W, tr},
      {DeviceType::DeviceTypeTransformer2WFull,
       join({tr, {"tap_phase", "tap_phase_min", "tap_phase_max", "tap_module", "tap_module_min",
                  "tap_module_max", "Vfset", "Pfset", "control_mode"}})},
      {DeviceType::DeviceTypeTransformer2WPhaseShifter,
       join({tr, {"tap_phase", "tap_phase_min", "tap_phase_max", "Pfset", "control_mode"}})},
      {DeviceType::DeviceTypeTransformer2WVoltageRegulator,
       join({tr, {"tap_module", "tap_module_min", "tap_module_max", "Vfset", "control_mode"}})},
      {DeviceType::DeviceTypeTransformer3W,
       join({device, {"central_node", "central_node_cn", "active", "V1", "V2", "V3", "Vcenter",
                      "r12", "r23", "r31", "x12", "x23", "x31", "rate12", "rate23", "rate31",
                      "contingency_rate12", "contingency_rate23", "contingency_rate31", "cn_1",
                      "cn_2", "cn_3", "calc_node_1", "calc_node_2", "calc_node_3"}})},
      {DeviceType::DeviceTypeUpfc,
       join({br, {"r", "x", "g", "b", "r0", "x0", "g0", "b0", "r2", "x2", "g2", "b2",
                  "bridge_max_power_transfer", "tap_phase", "tap_phase_min", "tap_phase_max",
                  "tap_module", "tap_module_min", "tap_module_max", "Vfset", "vf_min", "vf_max",
                  "beq", "beq_min", "beq_max", "Ptset", "Qtset", "control_mode"}})},
  };
  test_support::TemporaryFolder folder;
  // A type added to the table or taken out of it fails here, before any key list is compared.
  ASSERT_EQ(modelTypeCodecs().size(), 36u);
  for (const auto& [type, keys] : expected) {
    const ModelTypeCodec& codec = modelTypeCodec(type);
    ModelLoadContext context = contextWithNodes();
    codec.read_and_add(parseModelJson("{}"), context);
    // The context holds only nodes before the read, and no type listed above is a node type, so
    // position 0 is the device just read. The circuit in the context owns it, so the reference is
    // good only while the context lives.
    const Device& device = *codec.devices(*context.circuit).at(0);
    const rapidjson::Document document = buildModelDeviceDocument(codec, device);
    EXPECT_EQ(keysOf(document), keys) << codec.name;
    const std::string path = (folder.path() / (codec.name + ".json")).string();
    writeModelDeviceFile(codec, device, path);
    // The file is parsed and put into text again before the comparison, so this checks that file
    // and in-memory document agree in content and order.
    EXPECT_EQ(modelJsonText(readModelJsonFile(path)), modelJsonText(document)) << codec.name;
  }
}

TEST(DeviceDocuments, AbsentKeysGiveTheConstructedValues) {
  ModelLoadContext context = contextWithNodes();
  // Reads one device and returns the last of its list, which is the new one. The casts below are
  // valid only because each names the class that belongs to the type asked for.
  auto read = [&](DeviceType type, const std::string& json) -> const Device& {
    const ModelTypeCodec& codec = modelTypeCodec(type);
    codec.read_and_add(parseModelJson(json), context);
    return *codec.devices(*context.circuit).back();
  };
  const auto& upfc = static_cast<const Upfc&>(read(DeviceType::DeviceTypeUpfc, "{}"));
  EXPECT_EQ(upfc.getR(), 10.0);
  EXPECT_EQ(upfc.getX(), 10.0);
  // Step 2 is the last of the three steps, so the constructed value reaches the end of the
  // profile.
  EXPECT_EQ(upfc.getTapModuleAt(2), 1.0);
  const auto& line = static_cast<const AcLine&>(read(DeviceType::DeviceTypeAcLine, "{}"));
  EXPECT_EQ(line.getR0(), 0.0);
  EXPECT_EQ(line.getRBase(), 1e-20);
  const auto& full = static_cast<const Transformer2WFull&>(read(DeviceType::DeviceTypeTransformer2WFull, "{}"));
  EXPECT_EQ(full.getTapModuleAt(0), 1.0);
  EXPECT_EQ(full.getVHigh(), 10.0);
  const auto& hvdc = static_cast<const HvdcLine&>(read(DeviceType::DeviceTypeHvdcLine, "{}"));
  // Flags are numbers in the profile: 1 means that the line is dispatchable unless the document
  // says otherwise.
  EXPECT_EQ(hvdc.getDispatchableAt(1), 1u);
}

TEST(DeviceDocuments, MistypedBlocksAndLocationsNameTheirKey) {
  ModelLoadContext context = contextWithNodes();
  struct Case {
    DeviceType type;
    const char* json;
    const char* message;
  };
  // The count 4294967296 is 2^32, too large for 32 bits, and the dense profile has two values for
  // a circuit of three steps. The repeated keys are refused for the outer object and for a nested
  // one, where the message adds the path. Parsing happens inside the checked call, so failures of
  // the parser and of the codec are caught alike.
  const Case cases[] = {
      {DeviceType::DeviceTypeCapacitorBank, R"({"admittance_blocks":[[3]]})",
       "member 'admittance_blocks': a block is not an array of a count and a susceptance"},
      {DeviceType::DeviceTypeCapacitorBank, R"({"admittance_blocks":[[4294967296,1.0]]})",
       "member 'admittance_blocks': a block count is not a 32-bit integer"},
      {DeviceType::DeviceTypeCapacitorBank, R"({"admittance_blocks":{}})", "member 'admittance_blocks': not an array"},
      {DeviceType::DeviceTypeDcLine, R"({"locations":[1]})", "member 'locations': a location is not an object"},
      {DeviceType::DeviceTypeDcLine, R"({"locations":{}})", "member 'locations': not an array"},
      {DeviceType::DeviceTypeDcLine, R"({"locations":[{"latitude":"n"}]})", "member 'locations': not a number"},
      {DeviceType::DeviceTypeDcLine, R"({"r":{"type":"dense","data":[1,2]}})",
       "member 'r': different time steps when adding component :/"},
      {DeviceType::DeviceTypeDcLine, R"({"r":5})", "member 'r': Not an array! :("},
      {DeviceType::DeviceTypeDcLine, R"({"r":1,"x":2,"r":3})", "The model document holds the key \"r\" twice in one object"},
      {DeviceType::DeviceTypeDcLine, R"({"locations":[{"latitude":1,"latitude":2}]})",
       "The model document holds the key \"latitude\" twice in one object (at \"/locations/0\")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(messageOf([&] { modelTypeCodec(c.type).read_and_add(parseModelJson(c.json), context); }),
              c.message)
        << c.json;
  // What a block does accept: elements after the second are ignored, so [2,5.5,7] reads as 2 and
  // 5.5; a count may be negative; and the integer 0 serves as the susceptance 0.0.
  modelTypeCodec(DeviceType::DeviceTypeCapacitorBank)
      .read_and_add(parseModelJson(R"({"admittance_blocks":[[2,5.5,7],[-1,0]]})"), context);
  // The last bank is taken, so the result does not depend on what the failed reads above left in
  // the list.
  const auto& bank = *context.circuit->getCapacitorBanks().back();
  ASSERT_EQ(bank.getAdmittanceBlocks().size(), 2u);
  EXPECT_EQ(bank.getAdmittanceBlocks()[0], (CapacitorBank::AdmittanceBlock{2, 5.5}));
  EXPECT_EQ(bank.getAdmittanceBlocks()[1], (CapacitorBank::AdmittanceBlock{-1, 0.0}));
}

// A stored line between nodes of different voltages stays a line.
TEST(DeviceDocuments, StoredLinesAreNotTurnedIntoTransformers) {
  ModelLoadContext context = contextWithNodes();
  modelTypeCodec(DeviceType::DeviceTypeCalculationNode)
      .read_and_add(parseModelJson(R"({"uuid":"hv","nominal_voltage":400})"), context);
  // The node references are dense profiles and so need three uuids, one for each step of the
  // circuit. One end is at 400 and the other at the default voltage of a node.
  modelTypeCodec(DeviceType::DeviceTypeAcLine)
      .read_and_add(parseModelJson("{\"calc_node_from\":[\"hv\",\"hv\",\"hv\"],\"calc_node_to\":[\"" +
                                   kNode + "\",\"" + kNode + "\",\"" + kNode + "\"],\"length\":3}"),
                    context);
  EXPECT_EQ(context.circuit->getAcLines().size(), 1u);
  EXPECT_EQ(context.circuit->getTransformers2w().size(), 0u);
}

// A three-winding transformer keeps its terminals and its windings' ratings and voltages; its
// star point is listed once; the windings follow the restored order.
TEST(DeviceDocuments, ThreeWindingTransformersRoundTripWhole) {
  // Two steps here; the nodes and transformers below are made with the same number.
  HybridCircuit h("", "t3", 2, 100.0, 50.0);
  std::vector<std::shared_ptr<CalculationNode>> terminals;
  for (int k = 0; k < 3; ++k) {
    auto node = std::make_shared<CalculationNode>(2);
    node->setNominalVoltage(k == 0 ? 220.0 : k == 1 ? 110.0 : 20.0);
    h.addCalculationNode(node);
    terminals.push_back(node);
  }
  auto cn = std::make_shared<ConnectivityNode>(2);
  h.addConnectivityNode(cn);
  for (int i = 0; i < 2; ++i) {
    // The second terminal has no connectivity node, so an empty reference makes the round trip as
    // well. The resistances, reactances and ratings differ from pair to pair, so a mix-up of
    // windings would show.
    auto t = std::make_shared<Transformer3W>(
        Transformer3WArgs{.name = "t" + std::to_string(i),
                          .calc_nodes = {terminals[0], terminals[1], terminals[2]},
                          .cns = {cn, nullptr, cn},
                          .time_steps = 2},
        Transformer3W::Voltages{.V1 = 220.0, .V2 = 110.0, .V3 = 20.0, .Vcenter = 1.0},
        Transformer3W::DeltaValues{.r = {0.1, 0.2, 0.3},
                                   .x = {0.2, 0.3, 0.4},
                                   .rate = {100.0, 80.0, 60.0},
                                   .contingency_rate = {120.0, 90.0, 70.0}});
    // The names run against the alphabet, so an order sorted by uuid cannot pass for the restored
    // list order.
    t->setUuid(i == 0 ? "t3-z" : "t3-a");
    h.addTransformers3w(t, true);
  }
  // The fixture stores the texts in reverse: t3-a is read before t3-z, and only the saved index
  // [t3-z, t3-a] puts them back.
  const auto saved = test_support::saveToDocuments(h);
  const auto back = test_support::loadFromDocuments(saved);
  ASSERT_EQ(back->getTransformers3w().size(), 2u);
  EXPECT_EQ(back->getTransformers3w()[0]->getUuid(), "t3-z");
  // Equal counts show that the star points, which each transformer brings along, are not added a
  // second time on loading.
  EXPECT_EQ(back->getCalculationNodes().size(), h.getCalculationNodes().size());
  EXPECT_EQ(back->getConnectivityNodes().size(), h.getConnectivityNodes().size());
  ASSERT_EQ(back->getTransformer3WWindings().size(), 6u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& original = *h.getTransformers3w()[i];
    const auto& loaded = *back->getTransformers3w()[i];
    // Windings are listed in threes per transformer: index 0 starts those of t3-z and index 3
    // those of t3-a. Without reordering the windings along with their transformers, this would
    // fail.
    EXPECT_EQ(back->getTransformer3WWindings()[3 * i], loaded.getWinding1());
    for (int k = 1; k <= 3; ++k) {
      const auto& a = original.requireWinding(k);
      const auto& b = loaded.requireWinding(k);
      // Compares a winding through its document, with the one key blanked that legitimately
      // differs.
      auto withoutUuid = [](const Device& winding) {
        rapidjson::Document d =
            buildModelDeviceDocument(modelTypeCodec(DeviceType::DeviceTypeTransformer2WFull), winding);
        d["uuid"].SetString("");  // windings get new identifiers
        return modelJsonText(d);
      };
      EXPECT_EQ(withoutUuid(b), withoutUuid(a)) << k;
      // On the "from" side the winding must point at the very star node of the loaded transformer.
      // The terminals are compared by uuid, because the two circuits hold separate node objects.
      EXPECT_EQ(b.getCalcNodeFromAt(1), loaded.getCentralNode());
      EXPECT_EQ(b.getCalcNodeToAt(1)->getUuid(), a.getCalcNodeToAt(1)->getUuid());
    }
  }
  // Saving the reopened circuit gives the same documents.
  const auto again = test_support::saveToDocuments(*back);
  // Both lists follow the type table, so the same index means the same type. The texts are in
  // reverse list order in both, so a changed order would show as well.
  for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(again[i].texts, saved[i].texts);
}

}  // namespace tarvik
