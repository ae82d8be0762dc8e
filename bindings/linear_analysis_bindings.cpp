#include <pybind11/stl.h>

#include <cstdint>

#include "analyses/linear_analysis.h"
#include "model/hybrid_circuit.h"
#include "registration.h"
#include "run_guard.h"

namespace tarvik::bindings {

#define TARVIK_LINEAR_OPTION(name) .def_readwrite(#name, &LinearAnalysisOptions::name)

void registerLinearAnalysisOptionsBindings(py::module_& m) {
  py::class_<LinearAnalysisOptions>(m, "LinearAnalysisOptions", py::module_local())
      .def(py::init<bool, bool, bool, double, double>(), py::arg("distribute_slack") = true,
           py::arg("correct_values") = true, py::arg("verbose") = false, py::arg("ptdf_threshold") = 1e-5,
           py::arg("lodf_threshold") = 1e-5)
      TARVIK_LINEAR_OPTION(distribute_slack)
      TARVIK_LINEAR_OPTION(correct_values)
      TARVIK_LINEAR_OPTION(verbose)
      TARVIK_LINEAR_OPTION(ptdf_threshold)
      TARVIK_LINEAR_OPTION(lodf_threshold);
}

#undef TARVIK_LINEAR_OPTION

void registerLinearAnalysisResultsBindings(py::module_& m) {
  using R = LinearAnalysisResults;
  py::class_<R>(m, "LinearAnalysisResults", py::module_local())
      .def_property_readonly("PTDF", [](const R& r) { return r.PTDF; })
      .def_property_readonly("LODF", [](const R& r) { return r.LODF; })
      .def_property_readonly("bus_names", [](const R& r) { return r.bus_names; })
      .def_property_readonly("branch_names", [](const R& r) { return r.branch_names; })
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; })
      .def("getBranchFlowsTimeSeries", &R::getBranchFlowsTimeSeries, py::arg("Pbus"))
      .def("getBranchFlows", &R::getBranchFlows, py::arg("Pbus"))
      .def("getMultipleFailureFlows", &R::getMultipleFailureFlows, py::arg("flows"), py::arg("failed_idx"));
}

void registerLinearAnalysisFunctions(py::module_& m) {
  m.def("runLinearAnalysisAt", released<&runLinearAnalysisAt>(), py::arg("t"), py::arg("circuit"), py::arg("options"),
        "PTDF (branches x buses) and LODF (branches x branches) of step t, in circuit order. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
