/*
 * Checks the conversions between enum members, their texts and numeric codes, and above all what
 * each one does with input it does not know. Branch control and bus type conversions throw on it,
 * whereas build status and HVDC control quietly return a default, so a caller has to know which
 * kind it is using.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "model/enums.h"

namespace tarvik {
namespace {

TEST(Enums, BranchControlModeTextsRoundTrip) {
  // Walking the integers from Fixed to BranchQt requires the members between them to be numbered
  // without gaps: a gap would reach branchControlModeToString with an unknown value and throw.
  for (auto code = static_cast<int32_t>(BranchControlModes::Fixed); code <= static_cast<int32_t>(BranchControlModes::BranchQt);
       ++code) {
    const auto mode = static_cast<BranchControlModes>(code);
    EXPECT_EQ(stringToBranchControlMode(branchControlModeToString(mode)), mode);
  }
  EXPECT_EQ(branchControlModeToString(BranchControlModes::ConverterDroopQac), "droop_qac");
  EXPECT_THROW(branchControlModeToString(static_cast<BranchControlModes>(17)), std::runtime_error);
  try {
    stringToBranchControlMode("PF");  // matching is case-sensitive
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unrecognized branch control:PF");
  }
}

TEST(Enums, OutsideFormatCodes) {
  EXPECT_EQ(branchControlModeFromCode(110), BranchControlModes::ConverterDroop);
  EXPECT_EQ(branchControlModeFromCode(108), BranchControlModes::ConverterVdc);
  EXPECT_EQ(branchControlModeFromCode(1), BranchControlModes::BranchPf);
  EXPECT_EQ(branchControlModeFromCode(7), BranchControlModes::Fixed);
}

TEST(Enums, UnknownTextsFallBackToTheFirstMember) {
  EXPECT_EQ(stringToBuildStatus("planned"), BuildStatus::BuildStatusPlanned);
  // Matching is case-sensitive here too, but a miss gives BuildStatusCommissioned instead of an
  // error, so a misspelt status looks like a real one.
  EXPECT_EQ(stringToBuildStatus("PLANNED"), BuildStatus::BuildStatusCommissioned);
  EXPECT_EQ(buildStatusToString(BuildStatus::BuildStatusPlannedDecommission), "planned_decommission");
  EXPECT_EQ(buildStatusToString(static_cast<BuildStatus>(9)), "commissioned");
  EXPECT_EQ(stringToHvdcControlMode("angle_droop"), HvdcControlMode::HvdcControlAngleDroop);
  EXPECT_EQ(stringToHvdcControlMode("x"), HvdcControlMode::HvdcControlPfix);
  EXPECT_EQ(hvdcControlModeToString(static_cast<HvdcControlMode>(0)), "pf");
  EXPECT_EQ(phasesConnectionToString(static_cast<PhasesConnection>(0)), "Delta");
  EXPECT_EQ(stringToPhasesConnection("Delta"), PhasesConnection::Delta);
  EXPECT_EQ(stringToPhasesConnection("grounded_star"), PhasesConnection::GroundedStar);
}

TEST(Enums, BusTypeTexts) {
  EXPECT_EQ(busTypeToString(BusType::Disabled), "disabled");
  EXPECT_EQ(busTypeToString(BusType::PQV), "PQV");
  try {
    busTypeToString(static_cast<BusType>(6));
    FAIL();
  } catch (const std::runtime_error& e) {
    // The message carries the word "int" and not the number, so the refused value 6 cannot be read
    // from it.
    EXPECT_STREQ(e.what(), "Bus type int not understood :(");
  }
}

TEST(Enums, DeviceTypeNames) {
  // Codes 0 to 43 are 44 numbers, and 42 is unassigned, which leaves 43 names. Because of that gap
  // code 43 is no valid position in the list, and names have to be looked up by code.
  EXPECT_EQ(deviceTypeNames().size(), 43u);
  for (int32_t code = 0; code <= 43; ++code) {
    const auto type = static_cast<DeviceType>(code);
    if (code == 42)
      EXPECT_THROW(deviceTypeName(type), std::out_of_range);
    else
      EXPECT_FALSE(deviceTypeName(type).empty());
  }
  EXPECT_EQ(deviceTypeName(DeviceType::DeviceTypeDeviceTechnology), "DeviceTechnology");
  EXPECT_EQ(deviceTypeName(DeviceType::DeviceTypeGeneratorTechnology), "GeneratorTechnology");
}

}  // namespace
}  // namespace tarvik
