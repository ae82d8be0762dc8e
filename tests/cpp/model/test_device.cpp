/*
 * Pins down the record classes built on Device: how an identifier is accepted or replaced, how
 * step counts are compared, what getProperties exposes and which numeric code a class reports.
 * Property rows refer to fields inside the object, so several tests write through a row and read
 * back through the getter. The CalculationNode tests follow the active profile through
 * replacement, resize and resample, where the step count and the profile length have to move
 * together. No test leaves state behind for another.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/area.h"
#include "model/bus_bar.h"
#include "model/calculation_node.h"
#include "model/community.h"
#include "model/connectivity_node.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/country.h"
#include "model/device_technology.h"
#include "model/installable_device.h"
#include "model/investment.h"
#include "model/investments_group.h"
#include "model/municipality.h"
#include "model/region.h"
#include "model/substation.h"
#include "model/voltage_level.h"
#include "model/zone.h"

namespace tarvik {
namespace {

const std::string kDeviceUuid = "0123456789abcdef0123456789abcdef";

// The constructor judges a uuid by length alone: 32 characters pass, while 0, 3 or 33 characters
// are replaced by a new 32-character one. setUuid makes no such check and keeps "abc", so the
// length is not an invariant once the setter has been used.
TEST(Device, KeepsOnlyA32CharacterUuid) {
  EXPECT_EQ(Device(kDeviceUuid, "", "n", 3).getUuid(), kDeviceUuid);
  const std::string odd(32, 'z');  // not hexadecimal, still kept
  EXPECT_EQ(Device(odd, "", "n", 3).getUuid(), odd);
  for (const std::string& given : std::vector<std::string>{"", "abc", kDeviceUuid + "0"}) {
    Device d(given, "", "n", 3);
    EXPECT_EQ(d.getUuid().size(), 32u);
    EXPECT_NE(d.getUuid(), given);
  }
  Device d(kDeviceUuid, "", "n", 3);
  d.setUuid("abc");
  EXPECT_EQ(d.getUuid(), "abc");
}

TEST(Device, CheckTimeSteps) {
  Device d("", "", "grid", 24);
  EXPECT_NO_THROW(d.checkTimeSteps(24));
  // The whole message is compared, hence the catch block instead of EXPECT_THROW. FAIL returns
  // from the test when nothing was thrown, so a missing exception cannot pass unnoticed.
  try {
    d.checkTimeSteps(25);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "different time steps when adding component :/ (25 values given to 'grid', which has "
                           "24 time steps)");
  }
  // A component added names itself (by uuid when it has no name) and both counts.
  Device named("", "", "G1", 24), unnamed(kDeviceUuid, "", "", 10);
  // This overload takes the count from another device: 24 against 24 passes, while the 10 steps of
  // the unnamed one are refused.
  EXPECT_NO_THROW(d.checkTimeSteps(named));
  try {
    d.checkTimeSteps(unnamed);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), std::string("different time steps when adding component :/ (uuid ") +
                                         kDeviceUuid + " has 10 time steps, 'grid' has 24)");
  }
}

TEST(Device, PropertyListPointsIntoTheObject) {
  Country country(kDeviceUuid, "s", "c", 4);
  auto rows = country.getProperties();
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> names{"uuid", "secondary_id", "name", "time_steps"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, names[i]);
    EXPECT_EQ(rows[i].key, names[i]);
    EXPECT_FALSE(rows[i].flag);
  }
  EXPECT_EQ(rows[3].kind, PropertyKind::UInt64);
  EXPECT_EQ(rows[1].description, "secondary identifier for external compatibility");
  // The row refers to the name field itself, so this assignment changes the country without a
  // setter. Rows are therefore usable only while the object they came from is alive.
  rows[2].value<std::string>() = "renamed";
  EXPECT_EQ(country.getName(), "renamed");
  EXPECT_EQ(country.getProperties()[2].value<std::string>(), "renamed");
}

TEST(Device, PropertyListLengthsPerClass) {
  struct Case {
    std::shared_ptr<Device> device;
    std::size_t rows;
  };
  // Four rows are common to all of these classes. ConnectivityNode, BusBar and VoltageLevel add
  // one, Substation two and CalculationNode seven, which gives 11. The calls go through a Device
  // pointer, so getProperties has to be virtual for the counts to differ.
  const std::vector<Case> cases{
      {std::make_shared<InstallableDevice>("", "", "", 1), 4},
      {std::make_shared<Zone>(1), 4},
      {std::make_shared<Investment>(1), 4},
      {std::make_shared<ConnectivityNode>(1), 5},
      {std::make_shared<BusBar>(1), 5},
      {std::make_shared<VoltageLevel>(1), 5},
      {std::make_shared<Substation>(1), 6},
      {std::make_shared<CalculationNode>(1), 11},
  };
  for (const auto& c : cases) EXPECT_EQ(c.device->getProperties().size(), c.rows);
}

TEST(CalculationNode, PropertyRowsAndTheirTargets) {
  CalculationNode node(1);
  auto rows = node.getProperties();
  // Positions count from the start of the full list, with the four common rows at 0 to 3. A row
  // added to the common part would shift all the indices used here.
  EXPECT_EQ(rows[7].name, "Vmin");
  EXPECT_EQ(rows[8].name, "Vmax");
  EXPECT_EQ(rows[8].unit, "p.u.");
  rows[8].value<double>() = 1.05;
  EXPECT_EQ(node.getVmMax(), 1.05);
  EXPECT_EQ(rows[5].kind, PropertyKind::Bool);
  EXPECT_EQ(rows[6].description, "is this a slack calculation node?");
}

TEST(CalculationNode, ConstructorFromTimeStepsUsesTheDefaults) {
  CalculationNode node(24);
  EXPECT_EQ(node.getUuid().size(), 32u);
  EXPECT_EQ(node.getNominalVoltage(), 10.0);
  EXPECT_EQ(node.getVmMin(), 0.9);
  EXPECT_EQ(node.getVaMin(), -6.28);
  EXPECT_TRUE(node.getActiveProfile().isSparse());
  // Step 23 is the last of 24, and it reads 1 without having been written because a sparse profile
  // answers with its default.
  EXPECT_EQ(node.getActiveAt(23), 1u);
  EXPECT_EQ(VoltageLevel(1).getNominalVoltage(), 0.0);
  EXPECT_EQ(Contingency(1).getValue(), 0.0);
  EXPECT_EQ(Contingency(1).getGroup(), nullptr);
}

TEST(CalculationNode, ActiveValuesMustCoverTheTimeSteps) {
  CalculationNode node(4);
  // Three values for four steps are refused before the stored profile is touched, so it is still
  // the sparse default one. Four values are accepted, and as 1 and 0 are two distinct values in so
  // short a series, the result is dense. A dense profile has no default to return for step 10, so
  // that read throws.
  EXPECT_THROW(node.setActiveValues(arma::uvec{1, 0, 1}), std::invalid_argument);
  EXPECT_TRUE(node.getActiveProfile().isSparse());
  node.setActiveValues(arma::uvec{1, 0, 1, 1});
  EXPECT_FALSE(node.getActiveProfile().isSparse());
  EXPECT_THROW(node.getActiveAt(10), std::out_of_range);
}

TEST(CalculationNode, ActiveFromAProfileIsCheckedAgainstTheTimeSteps) {
  CalculationNode node(4);
  // A whole profile of the wrong length raises runtime_error, whereas setActiveValues raises
  // invalid_argument. Neither type derives from the other, so a handler for one misses the other.
  EXPECT_THROW(node.setActive(Profile<arma::uword>(5, 0)), std::runtime_error);
  EXPECT_EQ(node.getActiveAt(0), 1u);
  node.setActive(Profile<arma::uword>(4, 0));
  EXPECT_EQ(node.getActiveAt(0), 0u);
  node.setActive(node.getActiveProfile());  // its own profile: unchanged
  EXPECT_EQ(node.getActive().n_elem, 4u);
}

TEST(CalculationNode, ResizeAndResampleMoveTheTimeAxis) {
  CalculationNode node(24);
  // The single 0 at step 5 marks a position to follow. Growing to 48 keeps it there and fills the
  // new steps with 1; taking indices 5 and 6 moves it to position 0 and leaves two steps.
  node.setActiveAt(5, 0);
  node.resize(48);
  EXPECT_EQ(node.getTimeSteps(), 48u);
  EXPECT_EQ(node.getActive().n_elem, 48u);
  EXPECT_EQ(node.getActiveAt(5), 0u);
  EXPECT_EQ(node.getActiveAt(40), 1u);
  node.resample(arma::uvec{5, 6});
  EXPECT_EQ(node.getTimeSteps(), 2u);
  EXPECT_EQ(node.getActiveAt(0), 0u);
}

TEST(Records, LinksAreSharedAndMayStayEmpty) {
  auto group = std::make_shared<ContingenciesGroup>("", "", "g", 1, "n-1");
  Contingency a("", "", "a", 1, "dev", "active", 0.0, group);
  Contingency b("", "", "b", 1, "dev", "active", 0.0, group);
  // Both contingencies hold the same group object, so a category set through one is seen through
  // the other. A link that was never given is null, as with the area of the zone below, and has to
  // be tested before use.
  a.getGroup()->setCategory("n-2");
  EXPECT_EQ(b.getGroup()->getCategory(), "n-2");
  Zone zone(1);
  EXPECT_EQ(zone.getArea(), nullptr);
  Substation substation(1);
  EXPECT_EQ(substation.getLatitude(), 0.0);
  EXPECT_TRUE(substation.getAddress().empty());
}

TEST(Records, DeviceTypes) {
  // Plain integers are compared so that renumbering a DeviceType member fails here; comparing with
  // the enum members would hide it.
  EXPECT_EQ(static_cast<int>(CalculationNode::getDeviceType()), 2);
  EXPECT_EQ(static_cast<int>(Area::getDeviceType()), 3);
  EXPECT_EQ(static_cast<int>(Community::getDeviceType()), 4);
  EXPECT_EQ(static_cast<int>(Country::getDeviceType()), 5);
  EXPECT_EQ(static_cast<int>(BusBar::getDeviceType()), 7);
  EXPECT_EQ(static_cast<int>(ConnectivityNode::getDeviceType()), 9);
  EXPECT_EQ(static_cast<int>(Substation::getDeviceType()), 10);
  EXPECT_EQ(static_cast<int>(VoltageLevel::getDeviceType()), 11);
  EXPECT_EQ(static_cast<int>(Investment::getDeviceType()), 32);
  EXPECT_EQ(static_cast<int>(Region::getDeviceType()), 34);
  EXPECT_EQ(static_cast<int>(Municipality::getDeviceType()), 35);
  EXPECT_EQ(static_cast<int>(Zone::getDeviceType()), 36);
  EXPECT_EQ(static_cast<int>(DeviceTechnology::getDeviceType()), 37);
  EXPECT_EQ(static_cast<int>(ContingenciesGroup::getDeviceType()), 39);
  EXPECT_EQ(static_cast<int>(Contingency::getDeviceType()), 40);
  EXPECT_EQ(static_cast<int>(InvestmentsGroup::getDeviceType()), 41);
  // The text has no "s" after "Investment" although the class name does, so a lookup by name needs
  // this exact spelling.
  EXPECT_EQ(deviceTypeName(InvestmentsGroup::getDeviceType()), "InvestmentGroup");
}

}  // namespace
}  // namespace tarvik
