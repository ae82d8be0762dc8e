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

namespace tarvik::bindings {

void registerShortCircuitBindings(py::module_& m) {
  using R = ShortCircuitResults;
  py::class_<R> results(m, "ShortCircuitResults", py::module_local());
  defineFlowResultMembers(results);
  results.def_property_readonly("voltage0", [](const R& r) { return r.voltage0; })
      .def_property_readonly("voltage1", [](const R& r) { return r.voltage1; })
      .def_property_readonly("voltage2", [](const R& r) { return r.voltage2; })
      .def_property_readonly("SCC", [](const R& r) { return r.SCC; })
      .def_property_readonly("bus_types", [](const R& r) { return matToNumpy(r.bus_types); });

  py::class_<ShortCircuitOptions>(m, "ShortCircuitOptions", py::module_local())
      .def(py::init([](ShortCircuitType tpe, std::uint64_t bus_idx, std::complex<double> fault_impedance) {
             return ShortCircuitOptions(tpe, bus_idx, fault_impedance);
           }),
           py::arg("tpe") = ThreePhase, py::arg("bus_idx") = std::uint64_t{0},
           py::arg("fault_impedance") = std::complex<double>(0.0, 0.01),
           "One fault: its kind, its bus (a position among the calculation nodes) and its impedance in per "
           "unit, which must be a finite number");

  m.def("runShortCircuit", &runShortCircuit, py::arg("circuit"), py::arg("options"), py::arg("pf_results"),
        py::arg("time_indices"), py::arg("n_threads") = std::uint64_t{0}, py::arg("mute_pg_bar") = false,
        "The post-fault state at each requested step, superposed on the power flow pf_results of the same "
        "steps. ValueError when a unit or branch of the faulted island has no impedance in a sequence the "
        "fault needs, naming it and the sequence");
}

}  // namespace tarvik::bindings
