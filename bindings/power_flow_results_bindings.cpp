#include <pybind11/stl.h>

#include <vector>

#include "power_flow/power_flow_results.h"
#include "power_flow/simulation_stats.h"
#include "registration.h"

namespace tarvik::bindings {

void registerSimulationStatsBindings(py::module_& m) {
  py::class_<SimulationStats>(m, "SimulationStats", py::module_local())
      .def_property_readonly("converged", [](const SimulationStats& s) { return s.converged; })
      .def_property_readonly("iterations", [](const SimulationStats& s) { return s.iterations; })
      .def_property_readonly("norm_f", [](const SimulationStats& s) { return s.norm_f; })
      .def_property_readonly("solver", [](const SimulationStats& s) { return s.solver; })
      .def_property_readonly("island_idx", [](const SimulationStats& s) { return s.island_idx; })
      .def_property_readonly("elapsed", [](const SimulationStats& s) { return s.elapsed; })
      .def("getTable", &SimulationStats::getTable);
}

void registerPowerFlowResultsBindings(py::module_& m) {
  using R = PowerFlowResults;
  py::class_<R>(m, "PowerFlowResults", py::module_local())
      .def_property_readonly("Scalc", [](const R& r) { return r.Scalc; })
      .def_property_readonly("voltage", [](const R& r) { return r.voltage; })
      .def_property_readonly("Sbranch_max", &R::getSbranchMax)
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
      .def_property_readonly("bus_types", [](const R& r) { return r.bus_types; })
      .def_property_readonly("branch_names", [](const R& r) { return r.branch_names; })
      .def_property_readonly("bus_names", [](const R& r) { return r.bus_names; })
      .def_property_readonly("hvdc_names", [](const R& r) { return r.hvdc_names; })
      .def_property_readonly("time_indices", [](const R& r) { return r.time_indices; })
      .def_property_readonly("error", &R::getError)
      .def_property_readonly("converged", &R::getConverged)
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; })
      .def("convergedAt", &R::convergedAt, py::arg("t") = 0)
      .def("getMaxErrorAt", &R::getMaxErrorAt, py::arg("t") = 0)
      .def_property_readonly("logger", [](const R& r) { return r.logger.lines; })
      // Each record is a view into the results, which it keeps alive.
      .def_property_readonly("stats",
                             [](py::object self) {
                               const R& r = self.cast<const R&>();
                               py::list rows;
                               for (const std::vector<SimulationStats>& step : r.stats) {
                                 py::list islands;
                                 for (const SimulationStats& s : step) {
                                   islands.append(py::cast(&s, py::return_value_policy::reference_internal, self));
                                 }
                                 rows.append(islands);
                               }
                               return rows;
                             })
      .def("getBusesTableAt", &R::getBusesTableAt, py::arg("t") = 0)
      .def("getBranchesTableAt", &R::getBranchesTableAt, py::arg("t") = 0)
      .def("getHvdcTable", &R::getHvdcTable, py::arg("t") = 0);
}

}  // namespace tarvik::bindings
