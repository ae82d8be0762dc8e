/*
 * Registers three enumerations that choose a solver, a fault type and a contingency method. Each
 * is wrapped by withIntegerEquality from enum_support.h before its members are added.
 * export_values also places the members in the module itself, so their names share one namespace:
 * a new member called Full or Highs in another exported enumeration would replace the earlier name
 * there.
 */
#include "analyses/contingency_analysis_mode.h"
#include "analyses/short_circuit_type.h"
#include "lp_interface/lp_solvers.h"
#include "enum_support.h"
#include "registration.h"

namespace tarvik::bindings {

// The choices of the optimisation and analysis options; registered with the other enumerations,
// ahead of every options class whose constructor defaults to one of their members.

void registerLpSolversEnum(py::module_& m) {
  // The numbers in the member texts are plain words, not taken from the enumeration, so they must
  // be changed by hand whenever a value in the C++ header changes.
  withIntegerEquality(py::enum_<LpSolvers>(m, "LpSolvers", py::module_local(),
                                           "The linear-programming solver of the linear OPF and other LP-based runs. An outside "
                                           "solver whose library is not installed is replaced by HiGHS (getAvailableSolverStrList "
                                           "lists those found)."))
      .value("Highs", LpSolvers::Highs, "HiGHS, built in (1).")
      .value("Xpress", LpSolvers::Xpress, "FICO Xpress, loaded from its installed library (2).")
      .value("Gurobi", LpSolvers::Gurobi, "Gurobi, loaded from its installed library (3).")
      .value("CPLEX", LpSolvers::CPLEX, "IBM CPLEX, loaded from its installed library (4).")
      .value("Scip", LpSolvers::Scip, "SCIP, loaded from its installed library (5).")
      .export_values();
}

void registerShortCircuitTypeEnum(py::module_& m) {
  // By the member texts the values begin at 1 here, so 0 names no fault type.
  withIntegerEquality(py::enum_<ShortCircuitType>(m, "ShortCircuitType", py::module_local(),
                                                  "The kind of fault of a short-circuit study."))
      .value("ThreePhase", ShortCircuitType::ThreePhase, "Balanced three-phase fault (1).")
      .value("LineGround", ShortCircuitType::LineGround, "Single line-to-ground fault (2).")
      .value("LineLine", ShortCircuitType::LineLine, "Line-to-line fault (3).")
      .value("LineLineGround", ShortCircuitType::LineLineGround, "Double line-to-ground fault (4).")
      .export_values();
}

void registerContingencyAnalysisModeEnum(py::module_& m) {
  // By the member texts the values begin at 0 here, so Full counts as zero when a script compares
  // modes with integers.
  withIntegerEquality(py::enum_<ContingencyAnalysisMode>(m, "ContingencyAnalysisMode", py::module_local(),
                                                         "How a contingency analysis evaluates each outage."))
      .value("Full", ContingencyAnalysisMode::Full, "A full AC power flow per contingency (0).")
      .value("Linear", ContingencyAnalysisMode::Linear, "The linear outage distribution factors (LODF) of a DC model (1).")
      .export_values();
}

}  // namespace tarvik::bindings
