#include <pybind11/stl.h>

#include <cstdint>
#include <vector>

#include "analyses/contingency_analysis.h"
#include "common/table.h"
#include "model/hybrid_circuit.h"
#include "registration.h"
#include "run_guard.h"

namespace tarvik::bindings {

void registerContingencyAnalysisResultsBindings(py::module_& m) {
  using R = ContingencyAnalysisResults;
  py::class_<R>(m, "ContingencyAnalysisResults", py::module_local())
      .def_property_readonly("contingency_flows", [](const R& r) { return r.contingency_flows; })
      .def_property_readonly("contingency_loading", [](const R& r) { return r.contingency_loading; })
      .def_property_readonly("contingency_voltages", [](const R& r) { return r.contingency_voltages; })
      .def_property_readonly("flow_violation_probabilities", [](const R& r) { return r.flow_violation_probabilities; })
      .def_readonly("report", &R::report)  // a view that keeps the results alive
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; })
      .def_property_readonly("max_mismatch", [](const R& r) { return r.max_mismatch; });

#define TARVIK_ENTRY_FIELD(name) .def_readwrite(#name, &ContingencyTableEntry::name)
  py::class_<ContingencyTableEntry>(m, "ContingencyTableEntry", py::module_local())
      TARVIK_ENTRY_FIELD(time_index)
      TARVIK_ENTRY_FIELD(monitored_index)
      TARVIK_ENTRY_FIELD(base_name)
      TARVIK_ENTRY_FIELD(base_uuid)
      TARVIK_ENTRY_FIELD(base_flow)
      TARVIK_ENTRY_FIELD(base_rating)
      TARVIK_ENTRY_FIELD(base_loading)
      TARVIK_ENTRY_FIELD(contingency_idx)
      TARVIK_ENTRY_FIELD(contingency_name)
      TARVIK_ENTRY_FIELD(contingency_uuid)
      TARVIK_ENTRY_FIELD(post_contingency_flow)
      TARVIK_ENTRY_FIELD(contingency_rating)
      TARVIK_ENTRY_FIELD(post_contingency_loading);
#undef TARVIK_ENTRY_FIELD

  py::class_<ContingencyResultsTable>(m, "ContingencyResultsTable", py::module_local())
      // Each row is a view into the report, which it keeps alive.
      .def_property_readonly("entries",
                             [](py::object self) {
                               const auto& table = self.cast<const ContingencyResultsTable&>();
                               py::list rows;
                               for (const ContingencyTableEntry& entry : table.entries) {
                                 rows.append(py::cast(&entry, py::return_value_policy::reference_internal, self));
                               }
                               return rows;
                             })
      .def("table", &ContingencyResultsTable::table);
}

void registerContingencyAnalysisOptionsBindings(py::module_& m) {
  using O = ContingencyAnalysisOptions;
  py::class_<O>(m, "ContingencyAnalysisOptions", py::module_local())
      .def(py::init<LinearAnalysisOptions, PowerFlowOptions, ContingencyAnalysisMode, bool, double, double,
                    std::uint64_t>(),
           py::arg("lin_options") = LinearAnalysisOptions(), py::arg("pf_options") = PowerFlowOptions(),
           py::arg("mode") = Full, py::arg("using_srap") = false, py::arg("srap_max_loading") = 1.4,
           py::arg("srap_max_power") = 1400.0, py::arg("srap_top_n") = std::uint64_t{5})
      // Reading a nested options object gives a view of the member; writing copies into it.
      .def_readwrite("lin_options", &O::lin_options)
      .def_readwrite("pf_options", &O::pf_options)
      .def_property("mode", [](const O& o) { return o.mode; }, &O::setMode)
      .def_readwrite("using_srap", &O::using_srap)
      .def_readwrite("srap_max_loading", &O::srap_max_loading)
      .def_readwrite("srap_max_power", &O::srap_max_power)
      .def_readwrite("srap_top_n", &O::srap_top_n);
}

void registerContingencyAnalysisFunctions(py::module_& m) {
  m.def("runContingencyAnalysisAt", released<&runContingencyAnalysisAt>(), py::arg("t"), py::arg("circuit"), py::arg("options"),
        py::arg("show_pg_bar") = true, py::arg("parallel") = false, py::arg("n_threads") = std::uint64_t{0},
        "Contingency analysis of step t: one outage per contingency group of the circuit, solved by a power flow "
        "(mode Full) or with LODF (mode Linear). show_pg_bar: show the progress line; parallel: spread the groups "
        "over n_threads threads (0 = every core). Results with one row; contingencies that cannot be applied are "
        "named in results.logger. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
  m.def("runContingencyAnalysis", released<&runContingencyAnalysis>(), py::arg("circuit"), py::arg("options"),
        py::arg("time_indices"), py::arg("n_threads") = std::uint64_t{0},
        py::arg("parallel_then_serial_strategy") = false,
        "Contingency analysis at the requested steps (positions; [] = every step), one row per step. Prints its "
        "progress lines only with options.pf_options.verbose. parallel_then_serial_strategy: steps in parallel, "
        "each step's groups serially. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
