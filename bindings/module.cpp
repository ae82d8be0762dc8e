#include "registration.h"

namespace py = pybind11;

namespace {
constexpr const char* kVersion = "2.2.0";
}

PYBIND11_MODULE(tarvikpa, m) {
  using namespace tarvik::bindings;
  m.def("get_version", []() { return kVersion; });
  registerTabulateTableBindings(m);
  registerReturnValueBoolBindings(m);
  registerBusTypeEnum(m);
  registerBranchControlModesEnum(m);
  registerPhasesConnectionEnum(m);
  registerDeviceTypeEnum(m);
  registerProfileBindings(m);
  registerDeviceBindings(m);
  registerCalculationNodeBindings(m);
  registerConnectivityNodeBindings(m);
  registerAreaBindings(m);
  registerZoneBindings(m);
  registerCountryBindings(m);
  registerCommunityBindings(m);
  registerRegionBindings(m);
  registerMunicipalityBindings(m);
  registerDeviceTechnologyBindings(m);
  registerContingenciesGroupBindings(m);
  registerContingencyBindings(m);
  registerInvestmentsGroupBindings(m);
  registerInvestmentBindings(m);
  registerBranchDeviceBindings(m);
  registerDcLineBindings(m);
  registerAcLineBindings(m);
  registerHvdcControlModeEnum(m);
  registerSeriesReactanceBindings(m);
  registerTransformer2WBindings(m);
  registerTransformer2WVoltageRegulatorBindings(m);
  registerTransformer2WPhaseShifterBindings(m);
  registerTransformer2WFullBindings(m);
  registerBusBarBindings(m);
  registerCircuitBreakerBindings(m);
  registerSubstationBindings(m);
  registerVoltageLevelBindings(m);
}
