/*
 * Exposes the linear sensitivity analysis to Python in three steps: an options class, a results
 * class and the function that connects them. A caller fills LinearAnalysisOptions, passes it with
 * a step and a circuit to runLinearAnalysisAt, and gets a LinearAnalysisResults whose methods turn
 * the stored factors into flows without running the analysis again. The pybind11/stl.h include
 * supplies the conversions between standard containers and Python lists. Registering both classes
 * before the function lets pybind11 show their Python names in its generated signature.
 */
#include <pybind11/stl.h>

#include <cstdint>

#include "analyses/linear_analysis.h"
#include "model/hybrid_circuit.h"
#include "registration.h"
#include "results_views.h"
#include "run_guard.h"

namespace tarvik::bindings {

// One name yields both the Python attribute, through #name, and the member pointer, so the two
// cannot drift apart. The expansion starts with a dot and has no semicolon because it continues
// the chained calls on the class_ object.
#define TARVIK_LINEAR_OPTION(name, doc) .def_readwrite(#name, &LinearAnalysisOptions::name, doc)

// All five settings appear twice, as constructor keywords and as writable fields, so a new setting
// needs an entry in both lists.
void registerLinearAnalysisOptionsBindings(py::module_& m) {
  // The types in py::init follow the C++ constructor's parameters, and the keywords are matched to
  // them by position: three bools, then two doubles. Swapping keywords of equal type would compile
  // and set the wrong option. module_local keeps the type's registration private to this extension
  // module.
  py::class_<LinearAnalysisOptions>(m, "LinearAnalysisOptions",
                                     "Settings of the PTDF/LODF analysis (runLinearAnalysisAt), also nested in "
                                     "ContingencyAnalysisOptions.lin_options. Every field is settable.",
                                     py::module_local())
      .def(py::init<bool, bool, bool, double, double>(), py::arg("distribute_slack") = true,
           py::arg("correct_values") = true, py::arg("verbose") = false, py::arg("ptdf_threshold") = 1e-5,
           py::arg("lodf_threshold") = 1e-5)
      TARVIK_LINEAR_OPTION(distribute_slack, "Balance each injection by equal withdrawals at the non-slack buses "
                                             "of its island instead of at the slack bus (default True).")
      TARVIK_LINEAR_OPTION(correct_values, "Clip every PTDF and LODF entry into [-1, 1] (default True).")
      TARVIK_LINEAR_OPTION(verbose, "Not read by the analysis (default False).")
      TARVIK_LINEAR_OPTION(ptdf_threshold, "In a linear contingency analysis, LODF factors of magnitude at or "
                                           "below this are taken as zero (default 1e-5).")
      TARVIK_LINEAR_OPTION(lodf_threshold, "Not read by the analysis (default 1e-5); the linear OPF has its "
                                           "own LinearOpfOptions.lodf_threshold.");
}

#undef TARVIK_LINEAR_OPTION

// No constructor is bound, so Python code cannot create a results object itself and gets one from
// an analysis run.
void registerLinearAnalysisResultsBindings(py::module_& m) {
  using R = LinearAnalysisResults;
  // The matrices go out through viewOf, while the name lambdas return by value, so editing a
  // returned list leaves the results unchanged. As an example of the factors, if branch k carried
  // 100 MW and its LODF entry for another branch is 0.4, a branch that carried 50 MW carries 90 MW
  // once k opens; the -1 on the diagonal takes k itself to 0. For getBranchFlows, a PTDF entry of
  // 0.6, an injection of 0.5 p.u. and a base of 100 MVA contribute 30 MW.
  py::class_<R>(m, "LinearAnalysisResults",
                 "DC sensitivities of one time step, returned by runLinearAnalysisAt; rows and columns follow "
                 "the buses and branches in circuit order.",
                 py::module_local())
      .def_property_readonly("PTDF", viewOf<R>(&R::PTDF),
                             "Power transfer distribution factors, branches x buses: the from-end flow change of "
                             "each branch per unit of injection at each bus (dimensionless).")
      .def_property_readonly("LODF", viewOf<R>(&R::LODF),
                             "Line outage distribution factors, branches x branches: column k is the share of "
                             "branch k's pre-outage flow that moves onto each branch when k opens (-1 on the "
                             "diagonal; only -1 in a column whose branch splits its island).")
      .def_property_readonly("bus_names", [](const R& r) { return r.bus_names; }, "Bus names in column order of PTDF.")
      .def_property_readonly("branch_names", [](const R& r) { return r.branch_names; },
                             "Branch names in row order of PTDF and LODF.")
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; }, "Duration of the analysis (s).")
      .def("getBranchFlowsTimeSeries", &R::getBranchFlowsTimeSeries, py::arg("Pbus"),
           "Branch flows (MW) of several injection cases: Pbus is buses x cases of active injections in p.u. "
           "of the system base; returns branches x cases, the phase shifters' flows included in each case. ValueError when Pbus has not one row per bus or holds "
           "a value that is not finite.")
      .def("getBranchFlows", &R::getBranchFlows, py::arg("Pbus"),
           "Branch flows (MW), one per branch, of the active bus injections Pbus given in p.u. of the system "
           "base, one per bus: Sbase * PTDF @ Pbus plus the flows the phase shifters drive (as the DC power flow "
           "gives them). ValueError for a wrong length or a value that is not finite.")
      .def("getMultipleFailureFlows", &R::getMultipleFailureFlows, py::arg("flows"), py::arg("failed_idx"),
           "Flows after the branches at positions failed_idx open together, from the pre-outage flows (one per "
           "branch, any unit; the result is in the same unit, 0 on the opened branches). ValueError for a wrong "
           "length, IndexError for a position beyond the branches, RuntimeError when the outages split an "
           "island.");
}

// Kept apart from the class registrations because it adds a module-level function and not a member
// of either class.
void registerLinearAnalysisFunctions(py::module_& m) {
  // The engine function is a template argument of released, so the wrapper is fixed at compile
  // time. None of the three arguments has a default: a caller who wants the standard settings
  // still passes LinearAnalysisOptions(). Other Python threads can run during the analysis because
  // the GIL is not held.
  m.def("runLinearAnalysisAt", released<&runLinearAnalysisAt>(), py::arg("t"), py::arg("circuit"), py::arg("options"),
        "PTDF (branches x buses) and LODF (branches x branches) of step t (a step position, not a time stamp), in "
        "circuit order, with the LinearAnalysisOptions options. Both are dimensionless: PTDF is the from-end flow "
        "change per unit of injection (MW per MW), LODF the share of an opened branch's flow (MW per MW); "
        "getBranchFlows turns injections in p.u. of the system base into flows in MW. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
