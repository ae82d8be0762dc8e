#include <pybind11/stl.h>

#include <cstdint>
#include <vector>

#include "analyses/sigma_analysis.h"
#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "registration.h"
#include "run_guard.h"

namespace tarvik::bindings {

void registerSigmaAnalysisBindings(py::module_& m) {
  using R = SigmaAnalysisResults;
  py::class_<R>(m, "SigmaAnalysisResults", py::module_local())
      .def(py::init([](uint64_t n) { return R(n, 0); }), py::arg("n") = uint64_t{0})
      .def_property_readonly("bus_names", [](const R& r) { return r.bus_names; })
      .def_property_readonly("Sbus", [](const R& r) { return r.Sbus; })
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; })
      .def_property_readonly("distances", [](const R& r) { return r.distances; })
      .def_property_readonly("sigma_re", [](const R& r) { return r.sigma_re; })
      .def_property_readonly("sigma_im", [](const R& r) { return r.sigma_im; });
  m.def("runSingleTimeSigmaAnalysis", released<&runSingleTimeSigmaAnalysis>(), py::arg("numeric_circuit"), py::arg("pf_options"),
        "Sigma analysis (distance of each bus from voltage collapse) of a compiled circuit, one row. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
  m.def("runSigmaAnalysis", released<&runSigmaAnalysis>(), py::arg("circuit"), py::arg("pf_options"), py::arg("time_indices"),
        "Sigma analysis at the requested steps (positions; [] = every step), one row per step. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
