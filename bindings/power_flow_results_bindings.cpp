/*
 * Makes the outcome of a power flow readable from Python: the result matrices, the convergence
 * queries, the printable tables and the solver records of each island. The results object owns the
 * records, and the stats property hands them out as references that keep this owner alive.
 * SimulationStats has to be registered before stats is read, because pybind11 cannot wrap a record
 * of an unknown type.
 */
#include <pybind11/stl.h>

#include <vector>

#include "flow_results_support.h"
#include "power_flow/power_flow_results.h"
#include "power_flow/simulation_stats.h"
#include "registration.h"
#include "results_views.h"

namespace tarvik::bindings {

void registerSimulationStatsBindings(py::module_& m) {
  // No constructor is bound, so Python code can read records but not create them. The lambdas
  // return their member by value: the lists Python receives are copies, and editing one leaves the
  // record unchanged.
  py::class_<SimulationStats>(m, "SimulationStats",
                               "Solver record of one island at one step: one entry per solver tried on it, in "
                               "the order tried. Read from PowerFlowResults.stats.",
                               py::module_local())
      .def_property_readonly("converged", [](const SimulationStats& s) { return s.converged; }, "Whether each solver run of the island converged.")
      .def_property_readonly("iterations", [](const SimulationStats& s) { return s.iterations; }, "Iterations of each solver run.")
      .def_property_readonly("norm_f", [](const SimulationStats& s) { return s.norm_f; }, "Final mismatch norm of each solver run (p.u.).")
      .def_property_readonly("solver", [](const SimulationStats& s) { return s.solver; }, "SolverType of each solver run.")
      .def_property_readonly("island_idx", [](const SimulationStats& s) { return s.island_idx; }, "Position of the island in its step.")
      .def_property_readonly("elapsed", [](const SimulationStats& s) { return s.elapsed; }, "Duration of each solver run (s).")
      .def("getTable", &SimulationStats::getTable, "A printable table of the solver runs.");
}

void registerPowerFlowResultsBindings(py::module_& m) {
  using R = PowerFlowResults;
  py::class_<R> results(m, "PowerFlowResults",
                        "Results of runPowerFlow and runSingleTimePowerFlow: one row per requested time step "
                        "(in request order), one column per bus, branch or HVDC link in circuit order. Powers in "
                        "MW / MVAr, voltages in p.u.",
                        py::module_local());
  // Adds its members to the same class object that the calls below extend.
  defineFlowResultMembers(results);
  // Row arguments named t default to 0, so the result of a single step can be queried without one.
  // They are positions in the request: after time_indices [5, 2], t = 1 means step 2.
  results.def_property_readonly("voltage", viewOf<R>(&R::voltage), "Complex bus voltages (p.u.), steps x buses.")
      .def_property_readonly("Sbranch_max", &R::getSbranchMax, "Per branch and step, the end flow (MW + j MVAr) with the larger active power; a new "
                             "array computed at each read, unlike the stored matrices.")
      .def_property_readonly("bus_types", [](const R& r) { return r.bus_types; }, "BusType of each bus at each step (list of lists, steps x buses).")
      .def_property_readonly("error", &R::getError, "Largest island mismatch of each step (p.u.).")
      .def_property_readonly("converged", &R::getConverged, "Whether each step converged in every island.")
      .def("convergedAt", &R::convergedAt, py::arg("t") = 0, "Whether row t (a position in the request) converged in every island.")
      .def("getMaxErrorAt", &R::getMaxErrorAt, py::arg("t") = 0, "Largest island mismatch of row t (p.u.).")
      // Each record is a view into the results, which it keeps alive.
      .def_property_readonly("stats",
                             [](py::object self) {
                               // The property takes the Python object instead of const R& because
                               // reference_internal needs it as the parent to keep alive. The cast
                               // yields a reference to the object's own data, not a copy, so the
                               // addresses taken below stay valid while the parent lives, provided
                               // the stats vectors are not resized.
                               const R& r = self.cast<const R&>();
                               py::list rows;
                               for (const std::vector<SimulationStats>& step : r.stats) {
                                 py::list islands;
                                 // The loop variable must remain a reference: with a copy, &s
                                 // would point at a local that is gone after the iteration.
                                 for (const SimulationStats& s : step) {
                                   islands.append(py::cast(&s, py::return_value_policy::reference_internal, self));
                                 }
                                 // Appended even when a step has no islands, so that stats[t]
                                 // still belongs to row t. Two steps with three islands and one
                                 // give lists of lengths 3 and 1.
                                 rows.append(islands);
                               }
                               return rows;
                             },
                             "Solver statistics: one list per step, one SimulationStats per island.")
      .def("getBusesTableAt", &R::getBusesTableAt, py::arg("t") = 0, "A printable table of row t's bus results.")
      .def("getBranchesTableAt", &R::getBranchesTableAt, py::arg("t") = 0, "A printable table of row t's branch results.")
      .def("getHvdcTable", &R::getHvdcTable, py::arg("t") = 0, "A printable table of row t's HVDC results.");
}

}  // namespace tarvik::bindings
