#pragma once

#include <pybind11/pybind11.h>

// Every binding file sees the Armadillo <-> numpy/scipy casters through this header.
#include "converters.h"

// One registration function per class area. The module entry calls them in a fixed order:
// every Python base class before the classes derived from it, every options class before
// the functions whose default argument is an instance of it, and every class before the
// signatures that name it (help() shows the C++ name of a class registered later).
namespace tarvik::bindings {

namespace py = pybind11;

// Utility classes
void registerTabulateTableBindings(py::module_& m);
void registerReturnValueBoolBindings(py::module_& m);

// Enumerations of the grid model (model_enums.cpp).
void registerBusTypeEnum(py::module_& m);
void registerBranchControlModesEnum(py::module_& m);
void registerPhasesConnectionEnum(py::module_& m);
void registerNativeBranchImpedanceModeEnum(py::module_& m);
void registerDeviceTypeEnum(py::module_& m);
void registerHvdcControlModeEnum(py::module_& m);  // registered before the profiles of its values
void registerTimeGroupingEnum(py::module_& m);     // hybrid_circuit_bindings.cpp

// Enumerations of the LP layer and the analyses (analysis_enums.cpp).
void registerLpSolversEnum(py::module_& m);
void registerShortCircuitTypeEnum(py::module_& m);
void registerContingencyAnalysisModeEnum(py::module_& m);

// Grid changes and their enumerations (grid_change_bindings.cpp).
void registerActionEnum(py::module_& m);
void registerIntervalTypeEnum(py::module_& m);
void registerChangeablePropertyEnum(py::module_& m);
void registerGridChangeBindings(py::module_& m);

// File handler with ProfileStrategy (file_handler_bindings.cpp), after HybridCircuit; compile and
// compileAt (compile_bindings.cpp), after NumericCircuit.
void registerFileHandlerBindings(py::module_& m);
void registerCompileFunctions(py::module_& m);
// openFile and saveFile, the last module functions (file_handler_bindings.cpp).
void registerFileFunctions(py::module_& m);

// Time series (profile_bindings.cpp).
void registerProfileBindings(py::module_& m);

// Device roots and BuildStatus (device_bindings.cpp).
void registerDeviceBindings(py::module_& m);

// Nodes and topology records (topology_bindings.cpp).
void registerCalculationNodeBindings(py::module_& m);
void registerConnectivityNodeBindings(py::module_& m);
void registerBusBarBindings(py::module_& m);
void registerSubstationBindings(py::module_& m);
void registerVoltageLevelBindings(py::module_& m);

// Regional and planning records (record_bindings.cpp).
void registerAreaBindings(py::module_& m);
void registerZoneBindings(py::module_& m);
void registerCountryBindings(py::module_& m);
void registerCommunityBindings(py::module_& m);
void registerRegionBindings(py::module_& m);
void registerMunicipalityBindings(py::module_& m);
void registerDeviceTechnologyBindings(py::module_& m);
void registerContingenciesGroupBindings(py::module_& m);
void registerContingencyBindings(py::module_& m);
void registerInvestmentsGroupBindings(py::module_& m);
void registerInvestmentBindings(py::module_& m);
// Numeric circuit: the data blocks, then the circuit.
void registerBusDataBindings(py::module_& m);
void registerBranchDataBindings(py::module_& m);
void registerLoadDataBindings(py::module_& m);
void registerShuntDataBindings(py::module_& m);
void registerGeneratorDataBindings(py::module_& m);
void registerBatteryDataBindings(py::module_& m);
void registerHvdcDataBindings(py::module_& m);
void registerNumericMatrixBindings(py::module_& m);  // the matrix and index records
void registerNumericCircuitBindings(py::module_& m);
// Power-flow enums
void registerReactivePowerControlModeEnum(py::module_& m);
void registerTapsControlModeEnum(py::module_& m);
void registerSolverTypeEnum(py::module_& m);

// Power flow
void registerPowerFlowOptionsBindings(py::module_& m);
void registerSimulationStatsBindings(py::module_& m);
void registerPowerFlowResultsBindings(py::module_& m);
void registerPowerFlowFunctions(py::module_& m);  // runSingleTimePowerFlow, runPowerFlow

// Linear sensitivities (linear_analysis_bindings.cpp), right after the power-flow functions.
void registerLinearAnalysisOptionsBindings(py::module_& m);
void registerLinearAnalysisResultsBindings(py::module_& m);
void registerLinearAnalysisFunctions(py::module_& m);  // runLinearAnalysisAt

// Contingency analysis (contingency_analysis_bindings.cpp), right after the linear analysis: the
// results with their report classes, the options, then the two run functions.
void registerContingencyAnalysisResultsBindings(py::module_& m);
void registerContingencyAnalysisOptionsBindings(py::module_& m);
void registerContingencyAnalysisFunctions(py::module_& m);
// Linear optimal power flow (linear_opf_bindings.cpp): options, results, then runLinearOpf.
void registerLinearOpfOptionsBindings(py::module_& m);
void registerLinearOpfResultsBindings(py::module_& m);
void registerLinearOpfFunctions(py::module_& m);
void registerPowerFlowMathFunctions(py::module_& m);
// Continuation power flow: its enums, results, options, inputs and runContinuationPowerFlowAt
// (continuation_power_flow_bindings.cpp), registered right before the short circuit.
void registerContinuationPowerFlowBindings(py::module_& m);
// Sigma analysis: results, runSingleTimeSigmaAnalysis, runSigmaAnalysis (sigma_analysis_bindings.cpp).
void registerSigmaAnalysisBindings(py::module_& m);
// Short circuit: results, options, runShortCircuit (short_circuit_bindings.cpp).
void registerShortCircuitBindings(py::module_& m);
// getSbus and getJacobian: among the module's own functions at the end.
void registerPowerFlowCircuitFunctions(py::module_& m);

// The Jacobian of the AC/DC model of a whole numeric circuit (acdc_bindings.cpp), among the
// module functions registered last.
void registerAcDcJacobianBindings(py::module_& m);
// getAvailableSolverStrList (lp_bindings.cpp).
void registerLpSolverFunctions(py::module_& m);
// Node-breaker reduction (topology_processor_bindings.cpp): after the power-flow registrations,
// before the power-flow mathematics functions.
void registerTopologyProcessorBindings(py::module_& m);

// Injection devices (injection_device_bindings.cpp, injection_generation_bindings.cpp,
// injection_load_bindings.cpp), in their registration order.
void registerInjectionDeviceBindings(py::module_& m);
void registerCapacitorBindings(py::module_& m);
void registerCapacitorBankBindings(py::module_& m);
void registerGeneratorBindings(py::module_& m);
void registerBatteryBindings(py::module_& m);
void registerLoadBindings(py::module_& m);
void registerExternalGridBindings(py::module_& m);
void registerPowerElectronicsInjectionBindings(py::module_& m);

// Branch devices (branch_device_bindings.cpp, line_bindings.cpp, transformer_2w_bindings.cpp).
void registerBranchDeviceBindings(py::module_& m);  // Location and BranchDevice
void registerDcLineBindings(py::module_& m);
void registerAcLineBindings(py::module_& m);
void registerSeriesReactanceBindings(py::module_& m);
void registerTransformer2WBindings(py::module_& m);
void registerTransformer2WVoltageRegulatorBindings(py::module_& m);
void registerTransformer2WPhaseShifterBindings(py::module_& m);
void registerTransformer2WFullBindings(py::module_& m);
void registerCircuitBreakerBindings(py::module_& m);

// The grid-model containers (assets_bindings.cpp, hybrid_circuit_bindings.cpp).
void registerAssetsBindings(py::module_& m);
void registerHybridCircuitBindings(py::module_& m);

// HVDC links, three-winding transformers, AC/DC converters and UPFCs (hvdc_bindings.cpp,
// transformer_3w_bindings.cpp, converter_bindings.cpp).
void registerHvdcLineBindings(py::module_& m);
void registerTransformer3WBindings(py::module_& m);
void registerAcDcConverterBindings(py::module_& m);
void registerUpfcBindings(py::module_& m);

// The AC optimal power flow (ac_opf_bindings.cpp).
void registerNonlinearOpfOptionsBindings(py::module_& m);
void registerNonlinearOpfResultsBindings(py::module_& m);
void registerNonlinearOpfFunctions(py::module_& m);

// The model repository (repository_bindings.cpp): its databases and spaces, after the analyses
// and before the module's own functions.
void registerSessionBindings(py::module_& m);

// The scenario sampler and the time-series reduction.
void registerCircuitSamplerBindings(py::module_& m);
void registerResampleCircuitFunction(py::module_& m);

// Wraps every enumeration class of the module so that an integer naming no member is refused.
void registerEnumValueGuards(py::module_& m);

}  // namespace tarvik::bindings
