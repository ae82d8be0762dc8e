/*
 * Exposes the voltage-collapse analysis in two forms, one for a compiled circuit and one for a
 * grid model over several steps, with one results class for both. Each function goes through
 * released, so the engine works without the GIL while the guard refuses changes to what it reads.
 */
#include <pybind11/stl.h>

#include <cstdint>
#include <vector>

#include "analyses/sigma_analysis.h"
#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "registration.h"
#include "results_views.h"
#include "run_guard.h"

namespace tarvik::bindings {

void registerSigmaAnalysisBindings(py::module_& m) {
  using R = SigmaAnalysisResults;
  // The constructor passes n as the number of buses and 0 as the number of steps, so
  // SigmaAnalysisResults(5) has five columns and no rows. The lambdas for bus_names and elapsed
  // return by value: editing the names obtained in Python leaves the results as they were.
  py::class_<R>(m, "SigmaAnalysisResults",
                 "Results of runSigmaAnalysis and runSingleTimeSigmaAnalysis: how far each bus is from voltage "
                 "collapse, one row per requested step, one column per bus in circuit order. "
                 "SigmaAnalysisResults(n) builds empty results (no rows) for n buses.",
                 py::module_local())
      .def(py::init([](uint64_t n) { return R(n, 0); }), py::arg("n") = uint64_t{0})
      .def_property_readonly("bus_names", [](const R& r) { return r.bus_names; }, "Bus names in column order.")
      .def_property_readonly("Sbus", viewOf<R>(&R::Sbus),
                             "Complex bus power injections S0 of each step (p.u. of the system base), steps x buses.")
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; }, "Duration of the run (s).")
      .def_property_readonly("distances", viewOf<R>(&R::distances),
                             "Distance of each bus's sigma to the collapse boundary (-0.25 at sigma = 0, 0 on the "
                             "boundary; NaN where it has no real value), steps x buses.")
      .def_property_readonly("sigma_re", viewOf<R>(&R::sigma_re),
                             "Real part of sigma at each bus (dimensionless), steps x buses.")
      .def_property_readonly("sigma_im", viewOf<R>(&R::sigma_im),
                             "Imaginary part of sigma at each bus (dimensionless), steps x buses.");
  // Ctrl-C reaches the engine only when the call is made on the main thread and Python has a
  // SIGINT handler in place; otherwise InterruptWatch installs nothing.
  m.def("runSingleTimeSigmaAnalysis", released<&runSingleTimeSigmaAnalysis>(), py::arg("numeric_circuit"), py::arg("pf_options"),
        "Sigma analysis (distance of each bus from voltage collapse) of a compiled circuit, one row, with the "
        "PowerFlowOptions pf_options. Returns SigmaAnalysisResults: sigma_re, sigma_im and distances "
        "dimensionless, Sbus in p.u. of the system base. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
  // A Ctrl-C that comes too late to stop the engine still counts: raiseIfInterrupted runs Python's
  // pending handler after the run, and if that raises, the finished results are dropped.
  m.def("runSigmaAnalysis", released<&runSigmaAnalysis>(), py::arg("circuit"), py::arg("pf_options"), py::arg("time_indices"),
        "Sigma analysis at the requested steps (positions, not time stamps; [] = every step), one row per step, "
        "with the PowerFlowOptions pf_options. Returns SigmaAnalysisResults: sigma_re, sigma_im and distances "
        "dimensionless, Sbus in p.u. of the system base. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
