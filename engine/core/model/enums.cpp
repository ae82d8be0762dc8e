#include "model/enums.h"

#include <array>
#include <stdexcept>

namespace tarvik {

namespace {

struct BranchControlModeRow {
  BranchControlModes mode;
  const char* text;
  uint64_t outside_code;
};

constexpr std::array<BranchControlModeRow, 17> kBranchControlModes{{
    {Fixed, "fixed", 0},
    {ConverterVac, "vac", 101},
    {ConverterPdcQac, "pdc_qac", 102},
    {ConverterPdcVac, "pdc_vac", 103},
    {ConverterVdcQac, "vdc_qac", 104},
    {ConverterVdcVac, "vdc_vac", 105},
    {ConverterDroopQac, "droop_qac", 106},
    {ConverterDroopVac, "droop_vac", 107},
    {ConverterDroop, "droop", 110},
    {ConverterVdc, "vdc", 108},
    {ConverterPdc, "pdc", 109},
    {BranchVf, "vf", 5},
    {BranchVt, "vt", 6},
    {BranchPf, "pf", 1},
    {BranchPt, "pt", 2},
    {BranchQf, "qf", 3},
    {BranchQt, "qt", 4},
}};

constexpr std::array<const char*, 5> kPhasesConnectionTexts{"", "delta", "star", "grounded_star",
                                                            "mono_phase"};
constexpr std::array<const char*, 6> kBusTypeTexts{"disabled", "PQ", "PV", "VD", "P", "PQV"};

}  // namespace

std::string branchControlModeToString(BranchControlModes mode) {
  for (const auto& row : kBranchControlModes)
    if (row.mode == mode) return row.text;
  throw std::runtime_error("Unrecognized branch control");
}

BranchControlModes stringToBranchControlMode(const std::string& text) {
  for (const auto& row : kBranchControlModes)
    if (text == row.text) return row.mode;
  throw std::runtime_error("Unrecognized branch control:" + text);
}

BranchControlModes branchControlModeFromCode(uint64_t code) {
  for (const auto& row : kBranchControlModes)
    if (row.outside_code == code) return row.mode;
  return Fixed;
}

std::string hvdcControlModeToString(HvdcControlMode mode) {
  return mode == HvdcControlAngleDroop ? "angle_droop" : "pf";
}

HvdcControlMode stringToHvdcControlMode(const std::string& text) {
  return text == "angle_droop" ? HvdcControlAngleDroop : HvdcControlPfix;
}

std::string phasesConnectionToString(PhasesConnection connection) {
  if (connection >= Delta && connection <= MonoPhase) return kPhasesConnectionTexts[connection];
  return "Delta";
}

PhasesConnection stringToPhasesConnection(const std::string& text) {
  for (int32_t code = Delta; code <= MonoPhase; ++code)
    if (text == kPhasesConnectionTexts[code]) return static_cast<PhasesConnection>(code);
  return Delta;
}

std::string busTypeToString(BusType type) {
  if (type >= Disabled && type <= PQV) return kBusTypeTexts[type];
  throw std::runtime_error("Bus type int not understood :(");
}

}  // namespace tarvik
