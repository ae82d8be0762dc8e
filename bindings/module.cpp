#include "common/blas_threads.h"
#include "error_text.h"
#include "registration.h"
#include "run_guard.h"

namespace py = pybind11;

namespace {
constexpr const char* kVersion = "2.2.0";

// help() of a function says "method of <type> instance", the type of the record object that the
// binding library hands each function as its self: a type of this module alone, whose own name
// is a versioned internal one. It is shown as tarvikpa.function instead.
void nameFunctionRecordType(py::module_& m) {
  const py::handle function = py::detail::get_function(m.attr("get_version"));
  PyObject* record = PyCFunction_GET_SELF(function.ptr());
  if (record == nullptr) return;
  const py::handle type = py::type::handle_of(record);
  type.attr("__name__") = "function";
  type.attr("__qualname__") = "function";
  type.attr("__module__") = "tarvikpa";
}
}  // namespace

// The registration order is fixed: a class follows its Python base class, an options class
// precedes the functions whose default argument is an instance of it, and a class precedes the
// functions and methods whose signatures name it.
PYBIND11_MODULE(tarvikpa, m) {
  using namespace tarvik::bindings;
  m.doc() =
      "Steady-state analysis of electric power grids.\n\n"
      "Build a grid (HybridCircuit and its devices) or load one (PSS/E RAW files, .tarvik model files,\n"
      "the model repository), then run the analyses on it: power flow (runPowerFlow), PTDF and LODF\n"
      "(runLinearAnalysisAt), N-1 contingency analysis (runContingencyAnalysis), short circuit\n"
      "(runShortCircuit), continuation power flow (runContinuationPowerFlowAt), sigma analysis\n"
      "(runSigmaAnalysis) and the linear and AC optimal power flows (runLinearOpf, runNonlinearOpf).\n"
      "Results are read-only numpy arrays, one row per requested time step and one column per bus,\n"
      "branch or HVDC link in circuit order; powers in MW and MVAr, voltages in p.u., unless a\n"
      "docstring says otherwise. help(tarvikpa.X) describes each class and function.\n\n"
      "The README's sections: Quick start (building, pip install and what it needs), Examples, Using\n"
      "the Python module (units, console output, threads and Ctrl-C), Model files, Model repository,\n"
      "PSS/E files, Outside JSON grid files, Short circuit, AC optimal power flow, LP solvers, Linear\n"
      "optimal power flow.";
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

  nameFunctionRecordType(m);
}
