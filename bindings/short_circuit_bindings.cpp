#include <pybind11/complex.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "analyses/short_circuit.h"
#include "flow_results_support.h"
#include "model/hybrid_circuit.h"
#include "power_flow/power_flow_results.h"
#include "registration.h"
#include "run_guard.h"

namespace tarvik::bindings {

void registerShortCircuitBindings(py::module_& m) {
  using R = ShortCircuitResults;
  py::class_<R> results(m, "ShortCircuitResults",
                        "Post-fault state returned by runShortCircuit: one row per requested time step, one "
                        "column per bus, branch or HVDC link in circuit order.",
                        py::module_local());
  defineFlowResultMembers(results);
  results.def_property_readonly("voltage0", [](const R& r) { return r.voltage0; },
                                "Zero-sequence post-fault bus voltages (p.u.), steps x buses.")
      .def_property_readonly("voltage1", [](const R& r) { return r.voltage1; },
                             "Positive-sequence post-fault bus voltages (p.u.), steps x buses.")
      .def_property_readonly("voltage2", [](const R& r) { return r.voltage2; },
                             "Negative-sequence post-fault bus voltages (p.u.), steps x buses.")
      .def_property_readonly("SCC", [](const R& r) { return r.SCC; },
                             "Short-circuit power at each bus (MVA), steps x buses.")
      .def_property_readonly("bus_types", [](const R& r) { return matToNumpy(r.bus_types); },
                             "Kept for the shape of the power-flow results: zeros, steps x buses.");

  py::class_<ShortCircuitOptions>(m, "ShortCircuitOptions",
                                   "The fault that runShortCircuit applies: ShortCircuitOptions(tpe, bus_idx, "
                                   "fault_impedance), where tpe is a ShortCircuitType, bus_idx the faulted bus's "
                                   "position among the calculation nodes and fault_impedance a complex per-unit "
                                   "impedance (default 0.01j).",
                                   py::module_local())
      .def(py::init([](ShortCircuitType tpe, std::uint64_t bus_idx, std::complex<double> fault_impedance) {
             return ShortCircuitOptions(tpe, bus_idx, fault_impedance);
           }),
           py::arg("tpe") = ThreePhase, py::arg("bus_idx") = std::uint64_t{0},
           py::arg("fault_impedance") = std::complex<double>(0.0, 0.01),
           "One fault: its kind, its bus (a position among the calculation nodes) and its impedance in per "
           "unit, which must be a finite number");

  m.def("runShortCircuit", released<&runShortCircuit>(), py::arg("circuit"), py::arg("options"), py::arg("pf_results"),
        py::arg("time_indices"), py::arg("n_threads") = std::uint64_t{0}, py::arg("mute_pg_bar") = false,
        "The post-fault state at each requested step (positions; [] = every step), superposed on the power flow "
        "pf_results of the same steps: rows = requested steps, voltages in p.u., powers in MVA. ValueError when a "
        "unit or branch of the faulted island has no impedance in a sequence the fault needs, naming it and the "
        "sequence, or when the power flow of a step did not converge on the faulted island. The GIL is released "
        "while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
