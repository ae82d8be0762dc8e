/*
 * Checks the conversions between enum values, their texts and numeric codes, above all what
 * happens to input without a match. Bus types and branch control texts throw, while an unknown
 * branch code or HVDC text falls back to a default mode.
 */
#include <gtest/gtest.h>

#include "model/enums.h"

namespace tarvik {

TEST(Enums, TextForms) {
  EXPECT_EQ(busTypeToString(BusType::Disabled), "disabled");
  EXPECT_EQ(busTypeToString(BusType::PQV), "PQV");
  EXPECT_THROW(busTypeToString(static_cast<BusType>(6)), std::runtime_error);
  EXPECT_EQ(branchControlModeFromCode(110), BranchControlModes::ConverterDroop);
  EXPECT_EQ(branchControlModeFromCode(108), BranchControlModes::ConverterVdc);
  // 7 matches no mode and quietly becomes Fixed.
  EXPECT_EQ(branchControlModeFromCode(7), BranchControlModes::Fixed);
  EXPECT_EQ(stringToBranchControlMode("droop_vac"), BranchControlModes::ConverterDroopVac);
  EXPECT_EQ(branchControlModeToString(BranchControlModes::BranchQt), "qt");
  try {
    // The lookup refuses this text and repeats it in the message.
    stringToBranchControlMode("PF");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unrecognized branch control:PF");
  }
  EXPECT_EQ(phasesConnectionToString(static_cast<PhasesConnection>(0)), "Delta");
  EXPECT_EQ(stringToPhasesConnection("Delta"), PhasesConnection::Delta);
  EXPECT_EQ(stringToPhasesConnection("grounded_star"), PhasesConnection::GroundedStar);
  EXPECT_EQ(hvdcControlModeToString(HvdcControlMode::HvdcControlAngleDroop), "angle_droop");
  EXPECT_EQ(hvdcControlModeToString(static_cast<HvdcControlMode>(0)), "pf");
  // Unlike the branch lookup, this one does not throw.
  EXPECT_EQ(stringToHvdcControlMode("something"), HvdcControlMode::HvdcControlPfix);
}

}  // namespace tarvik
