#include "analyses/contingency_analysis_mode.h"
#include "analyses/short_circuit_type.h"
#include "lp_interface/lp_solvers.h"
#include "registration.h"

namespace tarvik::bindings {

// The choices of the optimisation and analysis options; registered with the other enumerations,
// ahead of every options class whose constructor defaults to one of their members.

void registerLpSolversEnum(py::module_& m) {
  py::enum_<LpSolvers>(m, "LpSolvers", py::module_local())
      .value("Highs", Highs)
      .value("Xpress", Xpress)
      .value("Gurobi", Gurobi)
      .value("CPLEX", CPLEX)
      .value("Scip", Scip)
      .export_values();
}

void registerShortCircuitTypeEnum(py::module_& m) {
  py::enum_<ShortCircuitType>(m, "ShortCircuitType", py::module_local())
      .value("ThreePhase", ThreePhase)
      .value("LineGround", LineGround)
      .value("LineLine", LineLine)
      .value("LineLineGround", LineLineGround)
      .export_values();
}

void registerContingencyAnalysisModeEnum(py::module_& m) {
  py::enum_<ContingencyAnalysisMode>(m, "ContingencyAnalysisMode", py::module_local())
      .value("Full", Full)
      .value("Linear", Linear)
      .export_values();
}

}  // namespace tarvik::bindings
