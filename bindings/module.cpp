#include "common/blas_threads.h"
#include "error_text.h"
#include "registration.h"
#include "run_guard.h"

namespace py = pybind11;

namespace {
constexpr const char* kVersion = "2.2.0";
}

// The registration order is fixed: a class follows its Python base class, an options class
// precedes the functions whose default argument is an instance of it, and a class precedes the
// functions and methods whose signatures name it.
PYBIND11_MODULE(tarvikpa, m) {
  using namespace tarvik::bindings;
  // Before every other translator, so that each of those is asked first.
  registerErrorTextTranslator();
  // The engine's dense algebra gives the same bits whatever else the process runs.
  tarvik::useSingleThreadedBlas();
  m.def("get_version", []() { return kVersion; }, "The version of the tarvikpa module, as text (\"2.2.0\").");
  registerTabulateTableBindings(m);
  registerReturnValueBoolBindings(m);

  // Enumerations
  registerBusTypeEnum(m);
  registerBranchControlModesEnum(m);
  registerPhasesConnectionEnum(m);
  registerReactivePowerControlModeEnum(m);
  registerNativeBranchImpedanceModeEnum(m);
  registerTapsControlModeEnum(m);
  registerDeviceTypeEnum(m);
  registerActionEnum(m);
  registerSolverTypeEnum(m);
  registerLpSolversEnum(m);
  registerTimeGroupingEnum(m);
  registerShortCircuitTypeEnum(m);
  registerContingencyAnalysisModeEnum(m);
  registerIntervalTypeEnum(m);
  registerChangeablePropertyEnum(m);

  // Grid model. Each class precedes every signature that names it, so that help() shows Python
  // names: the areas and zones before the nodes, the nodes and the HVDC control modes before the
  // time series of their values.
  registerHvdcControlModeEnum(m);
  registerGridChangeBindings(m);
  registerDeviceBindings(m);
  registerAreaBindings(m);
  registerZoneBindings(m);
  registerCalculationNodeBindings(m);
  registerProfileBindings(m);
  registerConnectivityNodeBindings(m);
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
  registerHvdcLineBindings(m);
  registerSeriesReactanceBindings(m);
  registerTransformer2WBindings(m);
  registerTransformer3WBindings(m);
  registerTransformer2WVoltageRegulatorBindings(m);
  registerTransformer2WPhaseShifterBindings(m);
  registerTransformer2WFullBindings(m);
  registerAcDcConverterBindings(m);
  registerUpfcBindings(m);
  registerInjectionDeviceBindings(m);
  registerCapacitorBindings(m);
  registerCapacitorBankBindings(m);
  registerGeneratorBindings(m);
  registerBatteryBindings(m);
  registerLoadBindings(m);
  registerExternalGridBindings(m);
  registerPowerElectronicsInjectionBindings(m);
  registerBusBarBindings(m);
  registerCircuitBreakerBindings(m);
  registerSubstationBindings(m);
  registerVoltageLevelBindings(m);
  registerAssetsBindings(m);
  registerHybridCircuitBindings(m);
  registerFileHandlerBindings(m);  // its open and save name HybridCircuit
  registerCircuitSamplerBindings(m);

  // Numeric circuit
  registerBusDataBindings(m);
  registerBranchDataBindings(m);
  registerLoadDataBindings(m);
  registerShuntDataBindings(m);
  registerGeneratorDataBindings(m);
  registerBatteryDataBindings(m);
  registerHvdcDataBindings(m);
  registerNumericMatrixBindings(m);
  registerNumericCircuitBindings(m);
  registerCompileFunctions(m);  // after HybridCircuit and NumericCircuit, which its signatures name

  // Analyses
  registerPowerFlowOptionsBindings(m);
  registerSimulationStatsBindings(m);
  registerPowerFlowResultsBindings(m);
  registerPowerFlowFunctions(m);
  registerLinearAnalysisOptionsBindings(m);
  registerLinearAnalysisResultsBindings(m);
  registerLinearAnalysisFunctions(m);
  registerContingencyAnalysisResultsBindings(m);
  registerContingencyAnalysisOptionsBindings(m);
  registerContingencyAnalysisFunctions(m);
  registerContinuationPowerFlowBindings(m);
  registerShortCircuitBindings(m);
  registerNonlinearOpfOptionsBindings(m);
  registerNonlinearOpfResultsBindings(m);
  registerNonlinearOpfFunctions(m);
  registerLinearOpfOptionsBindings(m);
  registerLinearOpfResultsBindings(m);
  registerLinearOpfFunctions(m);
  registerSigmaAnalysisBindings(m);
  registerTopologyProcessorBindings(m);
  registerPowerFlowMathFunctions(m);

  // Model repository
  registerSessionBindings(m);

  // The module's own functions, last of all
  registerPowerFlowCircuitFunctions(m);
  registerAcDcJacobianBindings(m);
  registerResampleCircuitFunction(m);
  registerLpSolverFunctions(m);
  registerFileFunctions(m);

  // After every function and class, before the guards replace any of them
  nameArrayArgumentsInErrors(m);

  // After every enumeration is registered
  registerEnumValueGuards(m);
  // After every class is registered
  registerModelEditGuards(m);
}
