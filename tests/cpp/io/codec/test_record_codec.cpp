/*
 * Checks that circuit records keep their content, references and order when they are written as
 * JSON and read back. A codec is looked up per device type with modelTypeCodec, and the tests
 * drive its parts: listing the devices, building or writing a document, reading one into a load
 * context, and restoring an order. The first test pins the key lists, the second sends a linked
 * circuit through a full save and load, and the last two cover sparse or malformed documents and
 * the reordering step. Reading depends on order: the circuit document goes into the context first,
 * because later records are added to that circuit and take its number of time steps.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../common/scoped_environment.h"
#include "codec_fixture.h"
#include "io/codec/device_codec.h"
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

using test_support::messageOf;
using test_support::keysOf;

// Builds a circuit holding one object of each of the 16 device types in the key table below. The
// objects are constructed from the step count alone and no references are set, so the documents
// made from them also show that a key is written when nothing was assigned to it.
std::unique_ptr<HybridCircuit> circuitWithOneRecordOfEach(uint64_t n) {
  // The circuit and its objects share n, since a component with a different number of time steps
  // is refused.
  auto h = std::make_unique<HybridCircuit>("", "records", n, 100.0, 50.0);
  h->addArea(std::make_shared<Area>(n));
  h->addCountry(std::make_shared<Country>(n));
  h->addCommunity(std::make_shared<Community>(n));
  h->addRegion(std::make_shared<Region>(n));
  h->addMunicipality(std::make_shared<Municipality>(n));
  h->addZone(std::make_shared<Zone>(n));
  h->addDeviceTechnology(std::make_shared<DeviceTechnology>(n));
  h->addSubstation(std::make_shared<Substation>(n));
  h->addVoltageLevel(std::make_shared<VoltageLevel>(n));
  h->addBusBar(std::make_shared<BusBar>(n));
  h->addContingenciesGroup(std::make_shared<ContingenciesGroup>(n));
  h->addContingency(std::make_shared<Contingency>(n));
  h->addInvestmentsGroup(std::make_shared<InvestmentsGroup>(n));
  h->addInvestment(std::make_shared<Investment>(n));
  h->addConnectivityNode(std::make_shared<ConnectivityNode>(n));
  h->addCalculationNode(std::make_shared<CalculationNode>(n));
  return h;
}

// The leading keys of the device documents, in written order. The circuit's own document does not
// start with them, so its row in the table spells out its full list.
const std::vector<std::string> kDevice = {"uuid", "secondary_id", "name", "time_steps"};

// Appends a type's own keys to a copy of kDevice, leaving the shared list unchanged. For example,
// deviceAnd({"country"}) gives uuid, secondary_id, name, time_steps, country.
std::vector<std::string> deviceAnd(std::vector<std::string> own) {
  std::vector<std::string> keys = kDevice;
  keys.insert(keys.end(), own.begin(), own.end());
  return keys;
}

}  // namespace

// Every stored type writes exactly its keys, in order; the in-memory document and the file are
// the same text.
TEST(RecordCodec, EveryClassWritesItsKeysInOrder) {
  // The key lists are compared as vectors, so a key that moves fails just as a missing one does. A
  // key added to a codec has to be entered here at the position where it is written.
  const std::vector<std::pair<DeviceType, std::vector<std::string>>> expected = {
      {DeviceType::DeviceTypeHybridCircuit, {"uuid", "name", "comments", "Sbase", "fBase", "time_array"}},
      {DeviceType::DeviceTypeArea, kDevice},
      {DeviceType::DeviceTypeCountry, kDevice},
      {DeviceType::DeviceTypeCommunity, deviceAnd({"country"})},
      {DeviceType::DeviceTypeRegion, deviceAnd({"community"})},
      {DeviceType::DeviceTypeMunicipality, deviceAnd({"region"})},
      {DeviceType::DeviceTypeZone, deviceAnd({"area"})},
      {DeviceType::DeviceTypeDeviceTechnology, kDevice},
      {DeviceType::DeviceTypeSubstation, deviceAnd({"area", "zone", "country", "community", "region",
                                        "municipality", "address", "latitude", "longitude"})},
      {DeviceType::DeviceTypeVoltageLevel, deviceAnd({"nominal_voltage", "substation"})},
      {DeviceType::DeviceTypeBusBar, deviceAnd({"dc", "voltage_level"})},
      {DeviceType::DeviceTypeContingenciesGroup, deviceAnd({"category"})},
      {DeviceType::DeviceTypeContingency, deviceAnd({"device_uuid", "property", "value", "group"})},
      {DeviceType::DeviceTypeInvestmentGroup, deviceAnd({"category"})},
      {DeviceType::DeviceTypeInvestment, deviceAnd({"device_uuid", "group", "capex", "opex"})},
      {DeviceType::DeviceTypeConnectivityNode, deviceAnd({"dc", "bus_bar"})},
      {DeviceType::DeviceTypeCalculationNode, deviceAnd({"active", "nominal_voltage", "dc", "slack", "VmMax",
                                             "VmMin", "VaMax", "VaMin", "va_set", "latitude",
                                             "longitude", "area", "zone"})},
  };
  test_support::TemporaryFolder folder;
  const auto circuit = circuitWithOneRecordOfEach(3);
  for (const auto& [type, keys] : expected) {
    const ModelTypeCodec& codec = modelTypeCodec(type);
    const auto devices = codec.devices(*circuit);
    // Fatal on a mismatch, because devices[0] is read right after it. The circuit type has a row
    // too, so its codec has to list the circuit itself as its one device.
    ASSERT_EQ(devices.size(), 1u) << codec.name;
    const rapidjson::Document document = buildModelDeviceDocument(codec, *devices[0]);
    EXPECT_EQ(keysOf(document), keys) << codec.name;
    const std::string path = (folder.path() / (codec.name + ".json")).string();
    writeModelDeviceFile(codec, *devices[0], path);
    EXPECT_EQ(modelJsonText(readModelJsonFile(path)), modelJsonText(document)) << codec.name;
    // Number kinds match member by member: the file's text is the document's text.
  }
  // The folder name of the investment groups.
  EXPECT_EQ(modelTypeCodec(DeviceType::DeviceTypeInvestmentGroup).name, "InvestmentGroup");
}

// Saves a linked circuit, loads it, saves the result again and compares the two sets of documents.
// Equal text does not prove that links were rebuilt as shared objects, so pointer comparisons
// follow.
TEST(RecordCodec, RecordsRoundTripWithReferencesAndOrder) {
  const uint64_t n = 4;
  HybridCircuit h("", "records", n, 100.0, 50.0);
  std::vector<std::shared_ptr<Area>> areas;
  // The uuids are deliberately out of alphabetical order: a load that sorted them would return a-1
  // first instead of a-3.
  for (const char* uuid : {"a-3", "a-1", "a-2"}) {
    auto a = std::make_shared<Area>(n);
    a->setUuid(uuid);
    a->setName(std::string("area ") + uuid);
    a->setSecondaryId("sec");
    h.addArea(a);
    areas.push_back(a);
  }
  auto country = std::make_shared<Country>(n);
  h.addCountry(country);
  auto community = std::make_shared<Community>(n);
  community->setCountry(country);
  h.addCommunity(community);
  auto region = std::make_shared<Region>(n);
  region->setCommunity(community);
  h.addRegion(region);
  auto municipality = std::make_shared<Municipality>(n);
  municipality->setRegion(region);
  h.addMunicipality(municipality);
  // Makes z-9, linked to area a-1, and z-8 without an area, so one type covers both a set and an
  // absent reference. The uuids descend for the same reason as those of the areas.
  for (int k = 0; k < 2; ++k) {
    auto z = std::make_shared<Zone>(n);
    z->setUuid("z-" + std::to_string(9 - k));
    z->setArea(k == 0 ? areas[1] : nullptr);
    h.addZone(z);
  }
  h.addDeviceTechnology(std::make_shared<DeviceTechnology>(n));
  auto sub = std::make_shared<Substation>(n);
  // Area and municipality are set while zone, country, community and region stay unset, which
  // mixes present and absent references in one document.
  sub->setArea(areas[2]);
  sub->setMunicipality(municipality);
  sub->setAddress("Main street 1");
  sub->setLatitude(40.25);
  sub->setLongitude(-3.5);
  h.addSubstation(sub);
  auto vl = std::make_shared<VoltageLevel>(n);
  vl->setNominalVoltage(132.0);
  vl->setSubstation(sub);
  h.addVoltageLevel(vl);
  auto bb = std::make_shared<BusBar>(n);
  bb->setDc(true);
  bb->setVoltageLevel(vl);
  h.addBusBar(bb);
  auto cg = std::make_shared<ContingenciesGroup>(n);
  cg->setCategory("N-1");
  h.addContingenciesGroup(cg);
  auto c = std::make_shared<Contingency>(n);
  // A contingency holds its device as a uuid text rather than a pointer, so a name that matches no
  // object must survive the round trip.
  c->setDeviceUuid("no-such-device");
  c->setProp("active");
  c->setValue(0.5);
  c->setGroup(cg);
  h.addContingency(c);
  auto ig = std::make_shared<InvestmentsGroup>(n);
  ig->setCategory("grid");
  h.addInvestmentsGroup(ig);
  auto inv = std::make_shared<Investment>(n);
  inv->setGroup(ig);
  inv->setCapex(5.0);
  inv->setOpex(2.0);
  h.addInvestment(inv);
  auto cn = std::make_shared<ConnectivityNode>(n);
  cn->setBusBar(bb);
  cn->setDc(true);
  h.addConnectivityNode(cn);
  // Makes node-5, node-4 and node-3 with 20, 21 and 22 kV and the areas a-3, a-1 and a-2. Just the
  // middle one is slack, so a mix-up between nodes changes the text.
  for (int k = 0; k < 3; ++k) {
    auto node = std::make_shared<CalculationNode>(n);
    node->setUuid("node-" + std::to_string(5 - k));
    node->setNominalVoltage(20.0 + k);
    node->setSlack(k == 1);
    node->setVmMin(0.95);
    node->setVaMax(1.0);
    node->setArea(areas[k]);
    node->setZone(h.getZones()[0]);
    // Step 2 of the four is switched off and the others keep their default, so the active profile
    // is not constant and has to be stored step by step.
    node->setActiveAt(2, 0);
    h.addCalculationNode(node);
  }

  const auto saved = test_support::saveToDocuments(h);
  const auto back = test_support::loadFromDocuments(saved);
  // Fatal, since the loaded circuit is dereferenced from here on.
  ASSERT_TRUE(back);
  // Same documents in the same order for every type.
  EXPECT_EQ(test_support::saveToDocuments(*back).size(), saved.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const auto again = test_support::saveToDocuments(*back)[i];
    // The index carries the order of the objects and the texts their content; they are compared
    // separately so that a failure tells which of the two changed.
    EXPECT_EQ(again.index, saved[i].index) << saved[i].codec->name;
    EXPECT_EQ(again.texts, saved[i].texts) << saved[i].codec->name;
  }
  // References point at the reopened objects themselves.
  EXPECT_EQ(back->getZones()[0]->getArea(), back->getAreas()[1]);
  EXPECT_EQ(back->getZones()[1]->getArea(), nullptr);
  EXPECT_EQ(back->getCalculationNodes()[2]->getArea(), back->getAreas()[2]);
  EXPECT_EQ(back->getSubstations()[0]->getMunicipality(), back->getMunicipalities()[0]);
  // Follows three links in a row, from municipality to region, community and country, and must end
  // at the very object in the circuit's own list, not at an equal copy.
  EXPECT_EQ(back->getMunicipalities()[0]->getRegion()->getCommunity()->getCountry(),
            back->getCountries()[0]);
  EXPECT_EQ(back->getConnectivityNodes()[0]->getBusBar()->getVoltageLevel()->getSubstation(),
            back->getSubstations()[0]);
  EXPECT_EQ(back->getContingencies()[0]->getGroup(), back->getContingencyGroups()[0]);
  EXPECT_EQ(back->getInvestments()[0]->getCapex(), 5.0);
  EXPECT_EQ(back->getInvestments()[0]->getOpex(), 2.0);
  EXPECT_EQ(back->getCalculationNodes()[1]->getActiveAt(2), 0u);
  EXPECT_EQ(back->getAreas()[0]->getUuid(), "a-3");
}

// A document with the Device level only reads as the constructors from time steps give.
TEST(RecordCodec, DeviceLevelOnlyDocumentsReadAsConstructed) {
  // One context is shared by the reads of this test, so objects pile up in its circuit: the bare
  // node is at index 0 and the aliased one at index 1.
  ModelLoadContext context;
  readAndAddHybridCircuit(parseModelJson(R"({"uuid":"u","name":"n","comments":"","time_array":[0,1]})"),
                          context);
  // No time_steps here: the objects get two steps from the circuit's time_array [0,1]. The same
  // uuid serves three types, so uuids are not compared across types.
  const std::string bare = R"({"uuid":"x","name":"only"})";
  modelTypeCodec(DeviceType::DeviceTypeVoltageLevel).read_and_add(parseModelJson(bare), context);
  modelTypeCodec(DeviceType::DeviceTypeCalculationNode).read_and_add(parseModelJson(bare), context);
  modelTypeCodec(DeviceType::DeviceTypeSubstation).read_and_add(parseModelJson(bare), context);
  EXPECT_EQ(context.circuit->getVoltageLevels()[0]->getNominalVoltage(), 0.0);
  const auto& node = *context.circuit->getCalculationNodes()[0];
  EXPECT_EQ(node.getNominalVoltage(), 10.0);
  EXPECT_EQ(node.getVmMin(), 0.9);
  EXPECT_EQ(node.getVmMax(), 1.1);
  // Compared exactly with the literal 6.28, not with twice pi; a default computed from pi would
  // fail.
  EXPECT_EQ(node.getVaMin(), -6.28);
  EXPECT_EQ(node.getVaMax(), 6.28);
  EXPECT_EQ(node.getVaSet(), 0.0);
  // Index 1 is the last of the two steps, which shows that the default fills the profile up to its
  // end.
  EXPECT_EQ(node.getActiveAt(1), 1u);
  EXPECT_EQ(context.circuit->getSubstations()[0]->getLatitude(), 0.0);

  // "Vmin"/"Vmax" are read, "VmMin"/"VmMax" win, whatever the member order.
  const ModelTypeCodec& nodes = modelTypeCodec(DeviceType::DeviceTypeCalculationNode);
  // VmMin stands before Vmin here, so a reader that let the last member win would return 0.95
  // instead of 0.97. Vmax has no rival and sets the upper limit to 1.05.
  nodes.read_and_add(parseModelJson(R"({"VmMin":0.97,"Vmin":0.95,"Vmax":1.05})"), context);
  const auto& aliased = *context.circuit->getCalculationNodes()[1];
  EXPECT_EQ(aliased.getVmMin(), 0.97);
  EXPECT_EQ(aliased.getVmMax(), 1.05);
  const std::string text = modelJsonText(buildModelDeviceDocument(nodes, aliased));
  // Writing uses the VmMax and VmMin spellings, whichever alias was read, with the maximum first
  // as in the key table.
  EXPECT_NE(text.find("\"VmMax\":1.05,\"VmMin\":0.97"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"Vmin\""), std::string::npos);

  // Mistyped members and profiles of the wrong length fail naming what is wrong.
  EXPECT_EQ(messageOf([&] { nodes.read_and_add(parseModelJson(R"({"dc":1})"), context); }),
            "member 'dc': not true or false");
  // An absent reference is expressed by leaving the member out or by a text that matches nothing;
  // null is refused.
  EXPECT_EQ(messageOf([&] { nodes.read_and_add(parseModelJson(R"({"area":null})"), context); }),
            "member 'area': not a text");
  // Three values meet a circuit of two steps.
  EXPECT_EQ(messageOf([&] { nodes.read_and_add(parseModelJson(R"({"active":[1,1,1]})"), context); }),
            "member 'active': different time steps when adding component :/");
  // A reference to something not stored reads as none.
  modelTypeCodec(DeviceType::DeviceTypeZone).read_and_add(parseModelJson(R"({"area":"nowhere"})"), context);
  EXPECT_EQ(context.circuit->getZones()[0]->getArea(), nullptr);
}

TEST(RecordCodec, OrderRestorationFollowsTheIndex) {
  const auto& codec = modelTypeCodec(DeviceType::DeviceTypeArea);
  HybridCircuit h("", "order", 1, 100.0, 50.0);
  for (const char* uuid : {"b", "c", "a"}) {
    auto a = std::make_shared<Area>(1);
    a->setUuid(uuid);
    h.addArea(a);
  }
  // Joins the area uuids in their present order. It captures the circuit by reference, so a later
  // call sees the reordered list.
  auto order = [&] {
    std::string s;
    for (const auto& a : h.getAreas()) s += a->getUuid();
    return s;
  };
  // Starting from b, c, a: the first "a" takes the front, "x" matches nothing, "b" follows, the
  // second "a" changes nothing and "c" comes last.
  codec.restore_order(h, {"a", "x", "b", "a", "c"});  // unknown and repeated uuids
  EXPECT_EQ(order(), "abc");
  // Extra entries in the list are tolerated but an object missing from it is not: "c" has no
  // position, so the call throws and names it.
  EXPECT_EQ(messageOf([&] { codec.restore_order(h, {"a", "b"}); }),
            "invalid unordered_map<K, T> key: the index file does not list the uuid 'c'");
  HybridCircuit one("", "one", 1, 100.0, 50.0);
  one.addArea(std::make_shared<Area>(1));
  // With one object there is nothing to order, so even a list that does not mention it is accepted
  // instead of throwing as above.
  codec.restore_order(one, {});  // a single object is never compared
  EXPECT_EQ(one.getAreas().size(), 1u);
}

}  // namespace tarvik
