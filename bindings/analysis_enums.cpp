#include "analyses/contingency_analysis_mode.h"
#include "analyses/short_circuit_type.h"
#include "lp_interface/lp_solvers.h"
#include "registration.h"

namespace tarvik::bindings {

// The choices of the optimisation and analysis options; registered with the other enumerations,
// ahead of every options class whose constructor defaults to one of their members.

void registerLpSolversEnum(py::module_& m) {
  py::enum_<LpSolvers>(m, "LpSolvers",
                       "LP/MIP solver of the optimal power flows (LinearOpfOptions.solver, "
                       "NonlinearOpfOptions.solver). "
                       "HiGHS is built in; the others are used when their libraries are installed "
                       "(getAvailableSolverStrList names the usable ones).",
                       py::module_local())
      .value("Highs", Highs, "HiGHS (always available).")
      .value("Xpress", Xpress, "FICO Xpress.")
      .value("Gurobi", Gurobi, "Gurobi.")
      .value("CPLEX", CPLEX, "IBM CPLEX.")
      .value("Scip", Scip, "SCIP.")
      .export_values();
}

void registerShortCircuitTypeEnum(py::module_& m) {
  py::enum_<ShortCircuitType>(m, "ShortCircuitType", "Kind of fault of a short circuit (ShortCircuitOptions tpe).",
                              py::module_local())
      .value("ThreePhase", ThreePhase, "Balanced three-phase fault (positive sequence only).")
      .value("LineGround", LineGround, "Single line-to-ground fault.")
      .value("LineLine", LineLine, "Line-to-line fault.")
      .value("LineLineGround", LineLineGround, "Double line-to-ground fault.")
      .export_values();
}

void registerContingencyAnalysisModeEnum(py::module_& m) {
  py::enum_<ContingencyAnalysisMode>(m, "ContingencyAnalysisMode",
                                     "How a contingency analysis evaluates each outage "
                                     "(ContingencyAnalysisOptions.mode). "
                                     "The module attribute Full is CpfStopAt.Full: use ContingencyAnalysisMode.Full.",
                                     py::module_local())
      .value("Full", Full, "An AC power flow per contingency group.")
      .value("Linear", Linear, "Linear outage distribution factors (LODF) on the DC model.")
      .export_values();
}

}  // namespace tarvik::bindings
