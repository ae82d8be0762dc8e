/*
 * Converts the model's enumerations to texts and back, reads branch control modes from numeric
 * codes and names the device types. Branch control modes share one table that is searched by mode,
 * text or code, while the phase connection, bus type and build status texts sit in arrays indexed
 * by the enum value. Unknown input is treated differently from function to function: some throw,
 * others fall back to a default such as Fixed or Commissioned. The tables do not change once
 * built.
 */
#include "model/enums.h"

#include <array>
#include <stdexcept>

#include "common/missing_key.h"

namespace tarvik {

namespace {

// Ties a mode to its text and to outside_code, which only branchControlModeFromCode reads. Lookups
// compare fields, so the position of a row carries no meaning.
struct BranchControlModeRow {
  BranchControlModes mode;
  const char* text;
  uint64_t outside_code;
};

// Modes, texts and codes must each stay unique, because a search stops at the first match. The
// array size must equal the number of rows: a spare row would hold a null text, which the
// comparison in stringToBranchControlMode cannot take. A mode without a row makes
// branchControlModeToString throw.
constexpr std::array<BranchControlModeRow, 17> kBranchControlModes{{
    {BranchControlModes::Fixed, "fixed", 0},
    {BranchControlModes::ConverterVac, "vac", 101},
    {BranchControlModes::ConverterPdcQac, "pdc_qac", 102},
    {BranchControlModes::ConverterPdcVac, "pdc_vac", 103},
    {BranchControlModes::ConverterVdcQac, "vdc_qac", 104},
    {BranchControlModes::ConverterVdcVac, "vdc_vac", 105},
    {BranchControlModes::ConverterDroopQac, "droop_qac", 106},
    {BranchControlModes::ConverterDroopVac, "droop_vac", 107},
    {BranchControlModes::ConverterDroop, "droop", 110},
    {BranchControlModes::ConverterVdc, "vdc", 108},
    {BranchControlModes::ConverterPdc, "pdc", 109},
    {BranchControlModes::BranchVf, "vf", 5},
    {BranchControlModes::BranchVt, "vt", 6},
    {BranchControlModes::BranchPf, "pf", 1},
    {BranchControlModes::BranchPt, "pt", 2},
    {BranchControlModes::BranchQf, "qf", 3},
    {BranchControlModes::BranchQt, "qt", 4},
}};

// Indexed by the numeric value of PhasesConnection, so the order has to follow the enum.
constexpr std::array<const char*, 5> kPhasesConnectionTexts{"", "delta", "star", "grounded_star",
                                                            "mono_phase"};
// The same rule holds for BusType, from Disabled to PQV.
constexpr std::array<const char*, 6> kBusTypeTexts{"disabled", "PQ", "PV", "VD", "P", "PQV"};

}  // namespace

std::string branchControlModeToString(BranchControlModes mode) {
  for (const auto& row : kBranchControlModes)
    if (row.mode == mode) return row.text;
  throw std::runtime_error("Unrecognized branch control");
}

// The match is exact and case-sensitive: "vf" gives BranchVf, while "VF" throws with the text in
// the message.
BranchControlModes stringToBranchControlMode(const std::string& text) {
  for (const auto& row : kBranchControlModes)
    if (text == row.text) return row.mode;
  throw std::runtime_error("Unrecognized branch control:" + text);
}

// Code 103 gives ConverterPdcVac. An unknown code such as 7 gives Fixed, just as code 0 does, so a
// caller cannot tell the two apart from the result.
BranchControlModes branchControlModeFromCode(uint64_t code) {
  for (const auto& row : kBranchControlModes)
    if (row.outside_code == code) return row.mode;
  return BranchControlModes::Fixed;
}

std::string hvdcControlModeToString(HvdcControlMode mode) {
  return mode == HvdcControlMode::HvdcControlAngleDroop ? "angle_droop" : "pf";
}

// Text other than "angle_droop" selects HvdcControlPfix without an error, a misspelt name
// included.
HvdcControlMode stringToHvdcControlMode(const std::string& text) {
  return text == "angle_droop" ? HvdcControlMode::HvdcControlAngleDroop : HvdcControlMode::HvdcControlPfix;
}

std::string phasesConnectionToString(PhasesConnection connection) {
  // A cast can leave a number in the enum that has no named value, so the range is checked before
  // it becomes an array index.
  if (connection >= PhasesConnection::Delta && connection <= PhasesConnection::MonoPhase) return kPhasesConnectionTexts[static_cast<std::size_t>(connection)];
  return "Delta";
}

// The index of the matching text is cast back to the enum, so "grounded_star" at index 3 gives the
// connection whose value is 3. Text without a match gives Delta.
PhasesConnection stringToPhasesConnection(const std::string& text) {
  for (auto code = static_cast<int32_t>(PhasesConnection::Delta); code <= static_cast<int32_t>(PhasesConnection::MonoPhase);
       ++code)
    if (text == kPhasesConnectionTexts[code]) return static_cast<PhasesConnection>(code);
  return PhasesConnection::Delta;
}

// A value outside Disabled to PQV throws here instead of getting a default text, unlike in
// buildStatusToString.
std::string busTypeToString(BusType type) {
  if (type >= BusType::Disabled && type <= BusType::PQV) return kBusTypeTexts[static_cast<std::size_t>(type)];
  throw std::runtime_error("Bus type int not understood :(");
}

namespace {

// Indexed by the numeric value of BuildStatus, so inserting a status means inserting its text at
// the same position.
constexpr std::array<const char*, 5> kBuildStatusTexts{"commissioned", "decommissioned", "planned",
                                                       "candidate", "planned_decommission"};

}  // namespace

// A value outside the named range is written as "commissioned", so the original number is lost.
std::string buildStatusToString(BuildStatus status) {
  if (status >= BuildStatus::BuildStatusCommissioned && status <= BuildStatus::BuildStatusPlannedDecommission)
    return kBuildStatusTexts[static_cast<std::size_t>(status)];
  return kBuildStatusTexts[static_cast<std::size_t>(BuildStatus::BuildStatusCommissioned)];
}

// Whole texts are compared, so "planned_decommission" is not mistaken for "planned". Unknown text
// becomes BuildStatusCommissioned without an error.
BuildStatus stringToBuildStatus(const std::string& text) {
  for (auto code = static_cast<int32_t>(BuildStatus::BuildStatusCommissioned);
       code <= static_cast<int32_t>(BuildStatus::BuildStatusPlannedDecommission); ++code)
    if (text == kBuildStatusTexts[code]) return static_cast<BuildStatus>(code);
  return BuildStatus::BuildStatusCommissioned;
}

// The map is a function-local static, built on the first call, so it is ready even when another
// static initializer asks for it first. Callers share this one map by reference.
const std::map<DeviceType, std::string>& deviceTypeNames() {
  static const std::map<DeviceType, std::string> names{
      {DeviceType::DeviceTypeDevice, "Device"},
      {DeviceType::DeviceTypeHybridCircuit, "HybridCircuit"},
      {DeviceType::DeviceTypeCalculationNode, "CalculationNode"},
      {DeviceType::DeviceTypeArea, "Area"},
      {DeviceType::DeviceTypeCommunity, "Community"},
      {DeviceType::DeviceTypeCountry, "Country"},
      {DeviceType::DeviceTypeGeneratorTechnology, "GeneratorTechnology"},
      {DeviceType::DeviceTypeBusBar, "BusBar"},
      {DeviceType::DeviceTypeCircuitBreaker, "CircuitBreaker"},
      {DeviceType::DeviceTypeConnectivityNode, "ConnectivityNode"},
      {DeviceType::DeviceTypeSubstation, "Substation"},
      {DeviceType::DeviceTypeVoltageLevel, "VoltageLevel"},
      {DeviceType::DeviceTypeAcDcConverter, "AcDcConverter"},
      {DeviceType::DeviceTypeAcLine, "AcLine"},
      {DeviceType::DeviceTypeDcLine, "DcLine"},
      {DeviceType::DeviceTypeBranch, "Branch"},
      {DeviceType::DeviceTypeHvdcLine, "HvdcLine"},
      {DeviceType::DeviceTypeSeriesReactance, "SeriesReactance"},
      {DeviceType::DeviceTypeTransformer2W, "Transformer2W"},
      {DeviceType::DeviceTypeTransformer2WVoltageRegulator, "Transformer2WVoltageRegulator"},
      {DeviceType::DeviceTypeTransformer2WPhaseShifter, "Transformer2WPhaseShifter"},
      {DeviceType::DeviceTypeTransformer2WFull, "Transformer2WFull"},
      {DeviceType::DeviceTypeTransformer3W, "Transformer3W"},
      {DeviceType::DeviceTypeInjectionDevice, "InjectionDevice"},
      {DeviceType::DeviceTypeBattery, "Battery"},
      {DeviceType::DeviceTypeCapacitor, "Capacitor"},
      {DeviceType::DeviceTypeCapacitorBank, "CapacitorBank"},
      {DeviceType::DeviceTypeExternalGrid, "ExternalGrid"},
      {DeviceType::DeviceTypeGenerator, "Generator"},
      {DeviceType::DeviceTypeLoad, "Load"},
      {DeviceType::DeviceTypePowerElectronicsInjection, "PowerElectronicsInjection"},
      {DeviceType::DeviceTypeUpfc, "Upfc"},
      {DeviceType::DeviceTypeInvestment, "Investment"},
      {DeviceType::DeviceTypeAssets, "Assets"},
      {DeviceType::DeviceTypeRegion, "Region"},
      {DeviceType::DeviceTypeMunicipality, "Municipality"},
      {DeviceType::DeviceTypeZone, "Zone"},
      {DeviceType::DeviceTypeDeviceTechnology, "DeviceTechnology"},
      {DeviceType::DeviceTypeBranchDevice, "BranchDevice"},
      {DeviceType::DeviceTypeContingenciesGroup, "ContingenciesGroup"},
      {DeviceType::DeviceTypeContingency, "Contingency"},
      {DeviceType::DeviceTypeInvestmentGroup, "InvestmentGroup"},
      {DeviceType::DeviceTypeInstallableDevice, "InstallableDevice"},
  };
  return names;
}

namespace {
// Built while the library loads, so worker threads only ever read the table.
[[maybe_unused]] const auto& kLoadTimeDeviceTypeNames = deviceTypeNames();
}  // namespace

// Uses find because the map is const and operator[] would need to insert. A type without an entry
// throws MissingKeyError carrying its number. The returned reference points into the static map,
// so it stays valid after the call.
const std::string& deviceTypeName(DeviceType type) {
  const auto& names = deviceTypeNames();
  auto it = names.find(type);
  if (it == names.end()) throw MissingKeyError("device type", std::to_string(static_cast<int>(type)));
  return it->second;
}

}  // namespace tarvik
