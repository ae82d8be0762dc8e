#pragma once

#include <cstdint>
#include <map>
#include <string>

// The small enumerations shared by the grid model, the numeric circuit, the model files and the
// Python module. Their integer values and text forms are part of the file format.
namespace tarvik {

// Control mode of converters and controlled branches.
enum class BranchControlModes : int32_t {
  Fixed = 0,
  ConverterVac = 1,
  ConverterPdcQac = 2,
  ConverterPdcVac = 3,
  ConverterVdcQac = 4,
  ConverterVdcVac = 5,
  ConverterDroopQac = 6,
  ConverterDroopVac = 7,
  ConverterDroop = 8,
  ConverterVdc = 9,
  ConverterPdc = 10,
  BranchVf = 11,
  BranchVt = 12,
  BranchPf = 13,
  BranchPt = 14,
  BranchQf = 15,
  BranchQt = 16,
};

// Transfer rule of an HVDC link; 0 is no mode (the link transfers nothing).
enum class HvdcControlMode : int32_t {
  HvdcControlPfix = 1,
  HvdcControlAngleDroop = 2,
};

// Winding or connection scheme at a branch end; 0 is no valid connection.
enum class PhasesConnection : int32_t {
  Delta = 1,
  Star = 2,
  GroundedStar = 3,
  MonoPhase = 4,
};

// Which impedance of a branch a model uses: its given value or the bound of its tolerance band.
enum class BranchImpedanceMode : int32_t {
  Specified = 0,
  Upper = 1,
  Lower = 2,
};

// Type of a bus in a numeric circuit.
enum class BusType : int32_t {
  Disabled = 0,
  PQ = 1,
  PV = 2,
  VD = 3,
  P = 4,
  PQV = 5,
};

// Code of every model class.
enum class DeviceType : int32_t {
  DeviceTypeDevice = 0,
  DeviceTypeHybridCircuit = 1,
  DeviceTypeCalculationNode = 2,
  DeviceTypeArea = 3,
  DeviceTypeCommunity = 4,
  DeviceTypeCountry = 5,
  DeviceTypeGeneratorTechnology = 6,
  DeviceTypeBusBar = 7,
  DeviceTypeCircuitBreaker = 8,
  DeviceTypeConnectivityNode = 9,
  DeviceTypeSubstation = 10,
  DeviceTypeVoltageLevel = 11,
  DeviceTypeAcDcConverter = 12,
  DeviceTypeAcLine = 13,
  DeviceTypeDcLine = 14,
  DeviceTypeBranch = 15,
  DeviceTypeHvdcLine = 16,
  DeviceTypeSeriesReactance = 17,
  DeviceTypeTransformer2W = 18,
  DeviceTypeTransformer2WVoltageRegulator = 19,
  DeviceTypeTransformer2WPhaseShifter = 20,
  DeviceTypeTransformer2WFull = 21,
  DeviceTypeTransformer3W = 22,
  DeviceTypeInjectionDevice = 23,
  DeviceTypeBattery = 24,
  DeviceTypeCapacitor = 25,
  DeviceTypeCapacitorBank = 26,
  DeviceTypeExternalGrid = 27,
  DeviceTypeGenerator = 28,
  DeviceTypeLoad = 29,
  DeviceTypePowerElectronicsInjection = 30,
  DeviceTypeUpfc = 31,
  DeviceTypeInvestment = 32,
  DeviceTypeAssets = 33,
  DeviceTypeRegion = 34,
  DeviceTypeMunicipality = 35,
  DeviceTypeZone = 36,
  DeviceTypeDeviceTechnology = 37,
  DeviceTypeBranchDevice = 38,
  DeviceTypeContingenciesGroup = 39,
  DeviceTypeContingency = 40,
  DeviceTypeInvestmentGroup = 41,
  DeviceTypeInstallableDevice = 43,
};

// Text forms used by the model files and the console tables.
std::string branchControlModeToString(BranchControlModes mode);  // unknown code: throws
BranchControlModes stringToBranchControlMode(const std::string& text);  // unknown text: throws
BranchControlModes branchControlModeFromCode(uint64_t code);  // outside JSON format; unknown: Fixed
std::string hvdcControlModeToString(HvdcControlMode mode);  // "angle_droop" or "pf"
HvdcControlMode stringToHvdcControlMode(const std::string& text);  // unknown: HvdcControlPfix
std::string phasesConnectionToString(PhasesConnection connection);  // unknown: "Delta"
PhasesConnection stringToPhasesConnection(const std::string& text);  // unknown: Delta
std::string busTypeToString(BusType type);  // unknown code: throws

// Planning state of equipment that can be built or retired.
enum class BuildStatus : int32_t {
  BuildStatusCommissioned = 0,
  BuildStatusDecommissioned = 1,
  BuildStatusPlanned = 2,
  BuildStatusCandidate = 3,
  BuildStatusPlannedDecommission = 4,
};

std::string buildStatusToString(BuildStatus status);  // unknown code: "commissioned"
BuildStatus stringToBuildStatus(const std::string& text);  // unknown text: BuildStatusCommissioned

// Display name of every device type; it also names the model files of the type. Built once, never
// changed afterwards.
const std::map<DeviceType, std::string>& deviceTypeNames();

// The display name of one type; a code without a name (42) throws std::out_of_range.
const std::string& deviceTypeName(DeviceType type);

}  // namespace tarvik
