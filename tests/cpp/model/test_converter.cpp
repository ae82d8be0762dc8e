/*
 * Checks the converter and UPFC branch models: their constructor values, the resizing of their
 * per-step series, the order of their property rows and their response to grid changes. Most tests
 * build a device, change it through its setters or time-axis operations and read it back through
 * getters. Property rows are located by counting from the end, so rows added by a base class do
 * not disturb them. The last test drives both kinds through their common branch base.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "model/ac_dc_converter.h"
#include "model/calculation_node.h"
#include "model/grid_change.h"
#include "model/upfc.h"

namespace tarvik {
namespace {

// A converter built from a step count alone gets these values, and index 1 is its last step.
// Changing a default here changes devices whose fields are not set afterwards.
TEST(AcDcConverter, ModelReaderDefaults) {
  AcDcConverter c(2);
  // The tap module starts at 1, not 0, so the admittances stay finite.
  EXPECT_DOUBLE_EQ(c.getTapModuleAt(1), 1.0);
  EXPECT_DOUBLE_EQ(c.getTapModuleMin(), -6.28);
  EXPECT_DOUBLE_EQ(c.getTapModuleMax(), 6.28);
  EXPECT_DOUBLE_EQ(c.getBeqMin(), -6.28);
  EXPECT_DOUBLE_EQ(c.getK(), 0.866);
  EXPECT_DOUBLE_EQ(c.getG0sw(), 1e-5);
  EXPECT_DOUBLE_EQ(c.getB2(), 1e-20);
  EXPECT_DOUBLE_EQ(c.getVacSetAt(0), 1.0);
  EXPECT_EQ(c.getControlModeAt(1), BranchControlModes::Fixed);
  EXPECT_EQ(c.getPhaseConnectionFrom(), PhasesConnection::GroundedStar);
}

// The expected mode comes from the same conversion function, so the loop checks that the setter
// agrees with it and fills the series to its last step, not what each code means.
TEST(AcDcConverter, ControlModeFromCode) {
  AcDcConverter c(3);
  for (uint64_t code : {0u, 1u, 3u, 15u, 999u}) {
    c.setAllControlModeFromCode(code);
    EXPECT_EQ(c.getControlModeAt(2), branchControlModeFromCode(code)) << code;
    EXPECT_EQ(c.getControlModeProfile().size(), 3u);
  }
  // This relies on 999 being the last code in the loop, since every pass overwrites the whole
  // series.
  EXPECT_EQ(c.getControlModeAt(0), BranchControlModes::Fixed);  // an unknown code
}

// Values are written at step 1, the last of two, so that growing to four has old data to keep.
TEST(AcDcConverter, ResizeAndResampleEveryProfile) {
  AcDcConverter c(2);
  c.setBeqAt(1, 0.5);
  c.setControlModeAt(1, BranchControlModes::ConverterVdc);
  c.resize(4);
  EXPECT_EQ(c.getTimeSteps(), 4u);
  for (uint64_t size : {c.getBeqProfile().size(), c.getPdcSetProfile().size(),
                        c.getQacSetProfile().size(), c.getVacSetProfile().size(),
                        c.getVdcSetProfile().size(), c.getTapPhaseProfile().size(),
                        c.getTapModuleProfile().size(), c.getControlModeProfile().size()})
    EXPECT_EQ(size, 4u);
  // The single index makes a one-step device whose step 0 is old step 1, so 0.5 and the Vdc mode
  // move to the front.
  c.resample(arma::uvec{1});
  EXPECT_DOUBLE_EQ(c.getBeqAt(0), 0.5);
  EXPECT_EQ(c.getControlModeAt(0), BranchControlModes::ConverterVdc);
}

// The three alpha values differ, so reading a neighbouring row instead of alpha3 would give 0.1 or
// 0.2 and fail.
TEST(AcDcConverter, PropertyRowsAndPhaseConnections) {
  AcDcConverter c(BranchArgs{.rate = 100,
                             .contingency_rate = 100,
                             .phase_connection_from = PhasesConnection::Delta,
                             .phase_connection_to = PhasesConnection::Star},
                  SeriesImpedances::uniform(0), ShuntAdmittances::uniform(0),
                  TapLimits(-1, 1, 0.9, 1.1),
                  AcDcConverter::Values{.tap_phase = 0,
                                        .tap_module = 1,
                                        .beq = 0,
                                        .beq_min = -1,
                                        .beq_max = 1,
                                        .alpha1 = 0.1,
                                        .alpha2 = 0.2,
                                        .alpha3 = 0.3,
                                        .k = 0.9,
                                        .k_droop = 1,
                                        .Pdc_set = 0,
                                        .Qac_set = 0,
                                        .Vac_set = 1,
                                        .Vdc_set = 1,
                                        .control_mode = BranchControlModes::Fixed,
                                        .g0sw = 1e-4});
  EXPECT_EQ(c.getPhaseConnectionFrom(), PhasesConnection::Delta);
  EXPECT_EQ(c.getPhaseConnectionTo(), PhasesConnection::Star);
  const auto rows = c.getProperties();
  // A fatal assertion is needed because size() is unsigned: with fewer than eight rows the
  // subtraction below would wrap round and index out of range.
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[rows.size() - 8].name, "beq_min");
  EXPECT_EQ(rows.back().name, "k_droop");
  EXPECT_DOUBLE_EQ(rows[rows.size() - 4].value<double>(), 0.3);  // alpha3
}

// The two constructors intentionally disagree on the bridge limit, 999 against 9999, and the
// step-count one sets its own resistance and reactance of 10 instead of taking them from an
// argument. Merging their defaults would change one of them.
TEST(Upfc, TheTwoConstructorsDifferInImpedanceAndBridge) {
  Upfc read(2);
  EXPECT_DOUBLE_EQ(read.getR(), 10.0);
  EXPECT_DOUBLE_EQ(read.getX(), 10.0);
  EXPECT_DOUBLE_EQ(read.getBridgeMaxPowerTransfer(), 999.0);
  Upfc built(BranchArgs{.time_steps = 2}, SeriesImpedances::uniform(1e-20),
             Upfc::defaultTapLimits(), Upfc::Values{});
  EXPECT_DOUBLE_EQ(built.getR(), 1e-20);
  EXPECT_DOUBLE_EQ(built.getBridgeMaxPowerTransfer(), 9999.0);
  // Apart from those differences both routes must end in the same state, including the tap limits,
  // which the second constructor receives explicitly.
  for (const Upfc* u : {&read, &built}) {
    EXPECT_DOUBLE_EQ(u->getG(), 0.0);
    EXPECT_DOUBLE_EQ(u->getB2(), 0.0);
    EXPECT_DOUBLE_EQ(u->getTapModuleMin(), 0.8);
    EXPECT_DOUBLE_EQ(u->getTapModuleMax(), 1.2);
    EXPECT_DOUBLE_EQ(u->getVfMin(), 0.9);
    EXPECT_DOUBLE_EQ(u->getVfMax(), 1.1);
    EXPECT_DOUBLE_EQ(u->getBeqMin(), -1.0);
    EXPECT_EQ(u->getControlModeAt(0), BranchControlModes::Fixed);
  }
}

// Each series has to follow the time axis, or a read at a new step would go past its end.
TEST(Upfc, ResizeAndPropertyRows) {
  Upfc u(2);
  u.resize(5);
  for (uint64_t size : {u.getBeqProfile().size(), u.getPtsetProfile().size(),
                        u.getQtsetProfile().size(), u.getVfsetProfile().size(),
                        u.getTapPhaseProfile().size(), u.getTapModuleProfile().size(),
                        u.getControlModeProfile().size()})
    EXPECT_EQ(size, 5u);
  EXPECT_EQ(u.getTimeSteps(), 5u);
  const auto rows = u.getProperties();
  ASSERT_GE(rows.size(), 9u);
  EXPECT_EQ(rows[rows.size() - 9].name, "bridge_max_power_transfer");
  // The leading underscore is part of the row's name, so a lookup by name has to include it.
  EXPECT_EQ(rows[rows.size() - 8].name, "_vf_min");
  EXPECT_EQ(rows.back().name, "tap_max");
  EXPECT_DOUBLE_EQ(rows.back().value<double>(), 1.2);
}

// Every controlled branch takes the grid changes of its base.
TEST(ControlledBranches, TakeGridChangesOnTheirActiveState) {
  const std::string uuid = "0123456789abcdef0123456789abcdef";
  AcDcConverter c(4);
  Upfc u(4);
  // The casts give both list elements one pointer type; without them the braced list of two
  // unrelated pointer types would not compile.
  for (BranchDevice* branch : {static_cast<BranchDevice*>(&c), static_cast<BranchDevice*>(&u)}) {
    branch->setUuid(uuid);
    // The change carries the branch's own uuid and must report success. FromT0 with start 2 writes
    // 0 from step 2 to the end, so four active steps become 1, 1, 0, 0.
    ASSERT_TRUE(branch->applyChange(GridChange(uuid, ChangeableProperty::Active, arma::uword{0}, IntervalType::FromT0, 2, 0)));
    EXPECT_TRUE(arma::all(branch->getActive() == arma::uvec{1, 1, 0, 0}));
  }
}

}  // namespace
}  // namespace tarvik
