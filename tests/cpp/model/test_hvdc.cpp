/*
 * Checks that HvdcLine keeps its many per-step profiles in line with its step count. Default
 * values come first, then resize and resample across the whole set, then replacement by profiles
 * of a wrong length, which has to be refused without effect. The last test reads and writes fields
 * through the property rows.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/hvdc_line.h"

namespace tarvik {
namespace {

TEST(HvdcLine, ModelReaderDefaults) {
  HvdcLine line(3);
  EXPECT_DOUBLE_EQ(line.getPsetAt(2), 0.0);
  EXPECT_DOUBLE_EQ(line.getVfAt(0), 1.0);
  EXPECT_DOUBLE_EQ(line.getVtAt(0), 1.0);
  EXPECT_DOUBLE_EQ(line.getRAt(0), 1e-20);
  EXPECT_DOUBLE_EQ(line.getAngleDroopAt(1), 360.0);
  EXPECT_DOUBLE_EQ(line.getMinFiringAngleT(), -1.0);
  EXPECT_DOUBLE_EQ(line.getMaxFiringAngleT(), 1.0);
  EXPECT_EQ(line.getControlModeAt(0), HvdcControlMode::HvdcControlPfix);
  EXPECT_EQ(line.getDispatchableAt(2), 1u);
  EXPECT_EQ(line.getPhaseConnectionFrom(), PhasesConnection::GroundedStar);
  EXPECT_EQ(line.getPhaseConnectionTo(), PhasesConnection::GroundedStar);
}

TEST(HvdcLine, ResizeAndResampleEveryProfile) {
  HvdcLine line(3);
  // Only the last step is given values other than the defaults. Resampling with {2, 0} brings it
  // to position 0 and the untouched step 0 to position 1, so the order of the indices is checked
  // as well.
  line.setDispatchableAt(2, 0);
  line.setControlModeAt(2, HvdcControlMode::HvdcControlAngleDroop);
  line.resize(5);
  EXPECT_EQ(line.getTimeSteps(), 5u);
  // The eight profiles are listed by hand. One that resize forgets would stay at 3 and fail here,
  // so a new profile of the line has to be added to this list.
  for (uint64_t size : {line.getPsetProfile().size(), line.getVfProfile().size(),
                        line.getVtProfile().size(), line.getRProfile().size(),
                        line.getAngleDroopProfile().size(), line.getControlModeProfile().size(),
                        line.getDispatchableProfile().size(), line.getActiveProfile().size()})
    EXPECT_EQ(size, 5u);
  line.resample(arma::uvec{2, 0});
  EXPECT_EQ(line.getTimeSteps(), 2u);
  EXPECT_EQ(line.getDispatchableAt(0), 0u);
  EXPECT_EQ(line.getControlModeAt(0), HvdcControlMode::HvdcControlAngleDroop);
  EXPECT_EQ(line.getControlModeAt(1), HvdcControlMode::HvdcControlPfix);
}

TEST(HvdcLine, WholeProfilesMustMatchTheTimeSteps) {
  HvdcLine line(3);
  // Shorter and longer profiles are both refused, and a single value is not spread over the three
  // steps. After the failures Vf still reads its default 1.0.
  EXPECT_THROW(line.setVf(Profile<double>(2, 1.1)), std::runtime_error);
  EXPECT_THROW(line.setR(Profile<double>(4, 0.1)), std::runtime_error);
  EXPECT_THROW(line.setControlMode(Profile<HvdcControlMode>(1, HvdcControlMode::HvdcControlAngleDroop)),
               std::runtime_error);
  EXPECT_DOUBLE_EQ(line.getVfAt(0), 1.0);
  line.setAngleDroop(Profile<double>(3, 100.0));
  EXPECT_DOUBLE_EQ(line.getAngleDroopAt(2), 100.0);
}

TEST(HvdcLine, PropertyRows) {
  HvdcLine line(1);
  const auto rows = line.getProperties();
  ASSERT_GE(rows.size(), 5u);
  // Counting back from the end makes the test independent of how many rows are inherited. The
  // assertion above has to come first, because an unsigned size below 5 would wrap around to a
  // huge index.
  const auto first = rows.size() - 5;
  EXPECT_EQ(rows[first].name, "_length");
  EXPECT_EQ(rows[first].unit, "km");
  EXPECT_EQ(rows.back().name, "max_firing_angle_t");
  rows.back().value<double>() = 0.25;
  EXPECT_DOUBLE_EQ(line.getMaxFiringAngleT(), 0.25);
}

}  // namespace
}  // namespace tarvik
