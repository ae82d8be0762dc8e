#include <pybind11/complex.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "analyses/short_circuit.h"
#include "model/hybrid_circuit.h"
#include "power_flow/power_flow_results.h"
#include "registration.h"

namespace tarvik::bindings {

void registerShortCircuitBindings(py::module_& m) {
  using R = ShortCircuitResults;
  py::class_<R>(m, "ShortCircuitResults", py::module_local())
      .def_property_readonly("Scalc", [](const R& r) { return r.Scalc; })
      .def_property_readonly("voltage0", [](const R& r) { return r.voltage0; })
      .def_property_readonly("voltage1", [](const R& r) { return r.voltage1; })
      .def_property_readonly("voltage2", [](const R& r) { return r.voltage2; })
      .def_property_readonly("SCC", [](const R& r) { return r.SCC; })
      .def_property_readonly("Sf", [](const R& r) { return r.Sf; })
      .def_property_readonly("St", [](const R& r) { return r.St; })
      .def_property_readonly("Loading", [](const R& r) { return r.Loading; })
      .def_property_readonly("Losses", [](const R& r) { return r.Losses; })
      .def_property_readonly("tap_module", [](const R& r) { return r.tap_module; })
      .def_property_readonly("tap_angle", [](const R& r) { return r.tap_angle; })
      .def_property_readonly("Beq", [](const R& r) { return r.Beq; })
      .def_property_readonly("hvdc_Pf", [](const R& r) { return r.hvdc_Pf; })
      .def_property_readonly("hvdc_Pt", [](const R& r) { return r.hvdc_Pt; })
      .def_property_readonly("hvdc_losses", [](const R& r) { return r.hvdc_losses; })
      .def_property_readonly("hvdc_loading", [](const R& r) { return r.hvdc_loading; })
      .def_property_readonly("hvdc_F", [](const R& r) { return r.hvdc_F; })
      .def_property_readonly("hvdc_T", [](const R& r) { return r.hvdc_T; })
      .def_property_readonly("F", [](const R& r) { return r.F; })
      .def_property_readonly("T", [](const R& r) { return r.T; })
      .def_property_readonly("bus_types", [](const R& r) { return matToNumpy(r.bus_types); })
      .def_property_readonly("branch_names", [](const R& r) { return r.branch_names; })
      .def_property_readonly("bus_names", [](const R& r) { return r.bus_names; })
      .def_property_readonly("hvdc_names", [](const R& r) { return r.hvdc_names; })
      .def_property_readonly("time_indices", [](const R& r) { return r.time_indices; })
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; })
      .def_property_readonly("logger", [](const R& r) { return r.logger.lines; });

  py::class_<ShortCircuitOptions>(m, "ShortCircuitOptions", py::module_local())
      .def(py::init([](ShortCircuitType tpe, std::uint64_t bus_idx, std::complex<double> fault_impedance) {
             return ShortCircuitOptions(tpe, bus_idx, fault_impedance);
           }),
           py::arg("tpe") = ThreePhase, py::arg("bus_idx") = std::uint64_t{0},
           py::arg("fault_impedance") = std::complex<double>(0.0, 0.01));

  m.def("runShortCircuit", &runShortCircuit, py::arg("circuit"), py::arg("options"), py::arg("pf_results"),
        py::arg("time_indices"), py::arg("n_threads") = std::uint64_t{0}, py::arg("mute_pg_bar") = false);
}

}  // namespace tarvik::bindings
