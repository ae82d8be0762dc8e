#include <vector>

#include "model/enums.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

// Every enumeration is private to this module, not arithmetic, and exports its members as module
// attributes.

void registerBusTypeEnum(py::module_& m) {
  py::enum_<BusType>(m, "BusType", py::module_local())
      .value("PQ", PQ)
      .value("PV", PV)
      .value("VD", VD)
      .value("PQV", PQV)
      .export_values();
}

void registerBranchControlModesEnum(py::module_& m) {
  py::enum_<BranchControlModes>(m, "BranchControlModes", py::module_local())
      .value("Fixed", Fixed)
      .value("ConverterVac", ConverterVac)
      .value("ConverterPdcQac", ConverterPdcQac)
      .value("ConverterPdcVac", ConverterPdcVac)
      .value("ConverterVdcQac", ConverterVdcQac)
      .value("ConverterVdcVac", ConverterVdcVac)
      .value("ConverterDroopQac", ConverterDroopQac)
      .value("ConverterDroopVac", ConverterDroopVac)
      .value("ConverterDroop", ConverterDroop)
      .value("ConverterVdc", ConverterVdc)
      .value("ConverterPdc", ConverterPdc)
      .value("BranchVf", BranchVf)
      .value("BranchVt", BranchVt)
      .value("BranchPf", BranchPf)
      .value("BranchPt", BranchPt)
      .value("BranchQf", BranchQf)
      .value("BranchQt", BranchQt)
      .export_values();
}

void registerPhasesConnectionEnum(py::module_& m) {
  py::enum_<PhasesConnection>(m, "PhasesConnection", py::module_local())
      .value("Delta", Delta)
      .value("Star", Star)
      .value("GroundedStar", GroundedStar)
      .value("MonoPhase", MonoPhase)
      .export_values();
}

void registerNativeBranchImpedanceModeEnum(py::module_& m) {
  py::enum_<BranchImpedanceMode>(m, "NativeBranchImpedanceMode", py::module_local())
      .value("Specified", BranchImpedanceMode::Specified)
      .value("Upper", BranchImpedanceMode::Upper)
      .value("Lower", BranchImpedanceMode::Lower)
      .export_values();
}

void registerDeviceTypeEnum(py::module_& m) {
  py::enum_<DeviceType> type(m, "DeviceType", py::module_local());
  // Declared in code order except Investment (32), which follows InvestmentGroup (41).
  std::vector<DeviceType> order;
  for (int32_t code = DeviceTypeDevice; code <= DeviceTypeInvestmentGroup; ++code)
    if (code != DeviceTypeInvestment) order.push_back(static_cast<DeviceType>(code));
  order.push_back(DeviceTypeInvestment);
  order.push_back(DeviceTypeInstallableDevice);
  for (DeviceType code : order) type.value(("DeviceType" + deviceTypeName(code)).c_str(), code);
  type.export_values();
}

void registerHvdcControlModeEnum(py::module_& m) {
  py::enum_<HvdcControlMode>(m, "HvdcControlMode", py::module_local())
      .value("HvdcControlPfix", HvdcControlPfix)
      .value("HvdcControlAngleDroop", HvdcControlAngleDroop)
      .export_values();
}

}  // namespace tarvik::bindings
