#include "model/enums.h"

#include <array>
#include <stdexcept>

#include "common/missing_key.h"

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

namespace {

constexpr std::array<const char*, 5> kBuildStatusTexts{"commissioned", "decommissioned", "planned",
                                                       "candidate", "planned_decommission"};

}  // namespace

std::string buildStatusToString(BuildStatus status) {
  if (status >= BuildStatusCommissioned && status <= BuildStatusPlannedDecommission)
    return kBuildStatusTexts[status];
  return kBuildStatusTexts[BuildStatusCommissioned];
}

BuildStatus stringToBuildStatus(const std::string& text) {
  for (int32_t code = BuildStatusCommissioned; code <= BuildStatusPlannedDecommission; ++code)
    if (text == kBuildStatusTexts[code]) return static_cast<BuildStatus>(code);
  return BuildStatusCommissioned;
}

const std::map<DeviceType, std::string>& deviceTypeNames() {
  static const std::map<DeviceType, std::string> names{
      {DeviceTypeDevice, "Device"},
      {DeviceTypeHybridCircuit, "HybridCircuit"},
      {DeviceTypeCalculationNode, "CalculationNode"},
      {DeviceTypeArea, "Area"},
      {DeviceTypeCommunity, "Community"},
      {DeviceTypeCountry, "Country"},
      {DeviceTypeGeneratorTechnology, "GeneratorTechnology"},
      {DeviceTypeBusBar, "BusBar"},
      {DeviceTypeCircuitBreaker, "CircuitBreaker"},
      {DeviceTypeConnectivityNode, "ConnectivityNode"},
      {DeviceTypeSubstation, "Substation"},
      {DeviceTypeVoltageLevel, "VoltageLevel"},
      {DeviceTypeAcDcConverter, "AcDcConverter"},
      {DeviceTypeAcLine, "AcLine"},
      {DeviceTypeDcLine, "DcLine"},
      {DeviceTypeBranch, "Branch"},
      {DeviceTypeHvdcLine, "HvdcLine"},
      {DeviceTypeSeriesReactance, "SeriesReactance"},
      {DeviceTypeTransformer2W, "Transformer2W"},
      {DeviceTypeTransformer2WVoltageRegulator, "Transformer2WVoltageRegulator"},
      {DeviceTypeTransformer2WPhaseShifter, "Transformer2WPhaseShifter"},
      {DeviceTypeTransformer2WFull, "Transformer2WFull"},
      {DeviceTypeTransformer3W, "Transformer3W"},
      {DeviceTypeInjectionDevice, "InjectionDevice"},
      {DeviceTypeBattery, "Battery"},
      {DeviceTypeCapacitor, "Capacitor"},
      {DeviceTypeCapacitorBank, "CapacitorBank"},
      {DeviceTypeExternalGrid, "ExternalGrid"},
      {DeviceTypeGenerator, "Generator"},
      {DeviceTypeLoad, "Load"},
      {DeviceTypePowerElectronicsInjection, "PowerElectronicsInjection"},
      {DeviceTypeUpfc, "Upfc"},
      {DeviceTypeInvestment, "Investment"},
      {DeviceTypeAssets, "Assets"},
      {DeviceTypeRegion, "Region"},
      {DeviceTypeMunicipality, "Municipality"},
      {DeviceTypeZone, "Zone"},
      {DeviceTypeDeviceTechnology, "DeviceTechnology"},
      {DeviceTypeBranchDevice, "BranchDevice"},
      {DeviceTypeContingenciesGroup, "ContingenciesGroup"},
      {DeviceTypeContingency, "Contingency"},
      {DeviceTypeInvestmentGroup, "InvestmentGroup"},
      {DeviceTypeInstallableDevice, "InstallableDevice"},
  };
  return names;
}

namespace {
// Built while the library loads, so worker threads only ever read the table.
[[maybe_unused]] const auto& kLoadTimeDeviceTypeNames = deviceTypeNames();
}  // namespace

const std::string& deviceTypeName(DeviceType type) {
  const auto& names = deviceTypeNames();
  auto it = names.find(type);
  if (it == names.end()) throw MissingKeyError("device type", std::to_string(static_cast<int>(type)));
  return it->second;
}

}  // namespace tarvik
