#include <pybind11/stl.h>

#include <vector>

#include "flow_results_support.h"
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
  py::class_<R> results(m, "PowerFlowResults", py::module_local());
  defineFlowResultMembers(results);
  results.def_property_readonly("voltage", [](const R& r) { return r.voltage; })
      .def_property_readonly("Sbranch_max", &R::getSbranchMax)
      .def_property_readonly("bus_types", [](const R& r) { return r.bus_types; })
      .def_property_readonly("error", &R::getError)
      .def_property_readonly("converged", &R::getConverged)
      .def("convergedAt", &R::convergedAt, py::arg("t") = 0)
      .def("getMaxErrorAt", &R::getMaxErrorAt, py::arg("t") = 0)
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
