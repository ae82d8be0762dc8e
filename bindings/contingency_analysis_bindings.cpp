/*
 * Gives Python the contingency analysis: the options it takes, the two functions that run it and
 * the results they return. A script builds the options, passes them with a circuit to one of the
 * functions and gets a results object, whose report lists the overloads. The report and its rows
 * are views into the C++ results, each keeping its owner alive, so a row stays valid after the
 * script drops the results. The option types used as constructor defaults must be registered
 * before the options class, since pybind11 converts defaults to Python objects at registration.
 */
#include <pybind11/stl.h>

#include <cstdint>
#include <vector>

#include "analyses/contingency_analysis.h"
#include "common/table.h"
#include "model/hybrid_circuit.h"
#include "registration.h"
#include "results_views.h"
#include "run_guard.h"

namespace tarvik::bindings {

void registerContingencyAnalysisResultsBindings(py::module_& m) {
  using R = ContingencyAnalysisResults;
  // The worst value is picked for each branch or bus separately, so one row can mix several
  // groups. Flows of -80 and 60 MW after two outages give -80. Voltages of 0.91 and 1.03 p.u. give
  // 1.03, so this array does not show the lowest voltage. The probabilities are laid out by branch
  // and group instead of by step: a group that overloads a branch in 3 of 12 analysed steps gives
  // 0.25. `elapsed` and `logger` return copies, so editing the list of messages leaves the results
  // unchanged.
  py::class_<R>(m, "ContingencyAnalysisResults",
                 "Results of runContingencyAnalysis and runContingencyAnalysisAt: per requested step (row) the "
                 "worst post-contingency values over the contingency groups, and the overloads found.",
                 py::module_local())
      .def_property_readonly("contingency_flows", viewOf<R>(&R::contingency_flows),
                             "Post-contingency from-end branch flow of largest magnitude over the groups, with its "
                             "sign (MW + j MVAr; real MW in mode Linear), steps x branches.")
      .def_property_readonly("contingency_loading", viewOf<R>(&R::contingency_loading),
                             "Post-contingency branch loading of largest magnitude over the groups, as a fraction "
                             "of the contingency rating (1.0 = at the rating), steps x branches.")
      .def_property_readonly("contingency_voltages", viewOf<R>(&R::contingency_voltages),
                             "Post-contingency complex bus voltage of largest magnitude over the groups (p.u.), "
                             "steps x buses; zeros in mode Linear.")
      .def_property_readonly("flow_violation_probabilities", viewOf<R>(&R::flow_violation_probabilities),
                             "Share of the analysed steps (0..1) in which each contingency group overloads each "
                             "branch, branches x groups; with using_srap, overloads that re-dispatch relieves "
                             "are not counted.")
      .def_readonly("report", &R::report,  // a view that keeps the results alive
                    "ContingencyResultsTable: one entry per overload found (every step and group).")
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; }, "Duration of the run (s).")
      .def_property_readonly("max_mismatch", viewOf<R>(&R::max_mismatch),
                             "One value per step (p.u.); not computed by the analysis: always zero.")
      .def_property_readonly("logger", [](const R& r) { return r.logger.lines; },
                             "Messages of the run, one text per line: contingencies that cannot be applied (left "
                             "out of their group's outage), in mode Linear groups that split an island and steps "
                             "whose base B matrix is singular (such steps are left out of the results), and in "
                             "mode Full power flows that did not converge, with the step and the solver's error "
                             "(such groups are left out of the results).");

// Uses the member's name both as the C++ field and, through #name, as the Python attribute, so
// renaming a member also renames what scripts see. It expands to a chained call without a
// semicolon; the last use ends the statement.
#define TARVIK_ENTRY_FIELD(name, doc) .def_readwrite(#name, &ContingencyTableEntry::name, doc)
  // With requested steps [10, 20], an overload at step 20 has time_index 1. A flow of 60 MVA after
  // the outage on a contingency rating of 50 MVA gives post_contingency_loading 1.2, while
  // base_loading divides the flow before the outage by the normal rating.
  py::class_<ContingencyTableEntry>(m, "ContingencyTableEntry",
                                    "One overload found by a contingency analysis: a branch after the outages of "
                                    "one contingency group at one step. Read from results.report.entries.",
                                    py::module_local())
      TARVIK_ENTRY_FIELD(time_index, "Row of the results (position in the requested steps), not the step itself.")
      TARVIK_ENTRY_FIELD(monitored_index, "Position of the overloaded branch in circuit order.")
      TARVIK_ENTRY_FIELD(base_name, "Name of the overloaded branch.")
      TARVIK_ENTRY_FIELD(base_uuid, "Left empty by the analysis.")
      TARVIK_ENTRY_FIELD(base_flow, "Pre-contingency from-end flow of the branch (complex, MW + j MVAr; "
                                    "MW in mode Linear).")
      TARVIK_ENTRY_FIELD(base_rating, "Normal rating of the branch (MVA, its rate; the flows are "
                                       "held against it in MW in mode Linear).")
      TARVIK_ENTRY_FIELD(base_loading, "Pre-contingency loading as a fraction of the normal rating.")
      TARVIK_ENTRY_FIELD(contingency_idx, "Position of the contingency group among the circuit's groups.")
      TARVIK_ENTRY_FIELD(contingency_name, "Name of the contingency group.")
      TARVIK_ENTRY_FIELD(contingency_uuid, "Id of the contingency group.")
      TARVIK_ENTRY_FIELD(post_contingency_flow, "Post-contingency from-end flow of the branch (complex, MW + j "
                                                "MVAr; MW in mode Linear).")
      TARVIK_ENTRY_FIELD(contingency_rating, "Contingency rating of the branch (MVA, as "
                                                  "base_rating).")
      TARVIK_ENTRY_FIELD(post_contingency_loading, "Post-contingency loading as a fraction of the contingency "
                                                   "rating (above 1 here).");
#undef TARVIK_ENTRY_FIELD

  py::class_<ContingencyResultsTable>(m, "ContingencyResultsTable",
                                      "The overloads of a contingency analysis (ContingencyAnalysisResults.report).",
                                      py::module_local())
      // Each row is a view into the report, which it keeps alive.
      .def_property_readonly("entries",
                             [](py::object self) {
                               // The getter takes self as a Python object, not as a C++ reference,
                               // because the rows need that object as the parent they keep alive.
                               const auto& table = self.cast<const ContingencyResultsTable&>();
                               // Each read of `entries` builds a new list: sorting or shortening
                               // it leaves the report unchanged, but setting a field of a row
                               // writes into the report. Loops should read the property once,
                               // since report.entries[i] for 1000 rows builds 1000 lists.
                               py::list rows;
                               // The loop variable has to be a reference: its address goes to
                               // Python, and a copy would be gone after each pass.
                               for (const ContingencyTableEntry& entry : table.entries) {
                                 // reference_internal ties each row to self, and self in turn to
                                 // the results it came from. A plain reference would let a row
                                 // outlive the entry it points to.
                                 rows.append(py::cast(&entry, py::return_value_policy::reference_internal, self));
                               }
                               return rows;
                             },
                             "List of ContingencyTableEntry, one per overload, sorted by time step, then by "
                             "contingency group, whatever the threads.")
      .def("table", &ContingencyResultsTable::table,
           "table(max_rows, precision): a printable TabulateTable of the first max_rows entries (all when "
           "max_rows <= 0) with precision decimals; flows and ratings in MVA, loadings in %.");
}

void registerContingencyAnalysisOptionsBindings(py::module_& m) {
  using O = ContingencyAnalysisOptions;
  // The keywords must follow the order of the init types: srap_max_loading and srap_max_power are
  // both double, so a swap would compile unnoticed. The nested options are taken by value, so
  // changing lin_options on one object does not alter the default of the next. With
  // srap_max_loading 1.4 and a contingency rating of 100 MVA, an overload of 130 MVA may be
  // relieved and one of 150 MVA may not. A negative srap_top_n raises TypeError, as the type is
  // unsigned.
  py::class_<O>(m, "ContingencyAnalysisOptions",
                "Settings of runContingencyAnalysis and runContingencyAnalysisAt. Every field is settable; the "
                "constructor takes them in order, each optional.",
                py::module_local())
      .def(py::init<LinearAnalysisOptions, PowerFlowOptions, ContingencyAnalysisMode, bool, double, double,
                    std::uint64_t>(),
           py::arg("lin_options") = LinearAnalysisOptions(), py::arg("pf_options") = PowerFlowOptions(),
           py::arg("mode") = ContingencyAnalysisMode::Full, py::arg("using_srap") = false, py::arg("srap_max_loading") = 1.4,
           py::arg("srap_max_power") = 1400.0, py::arg("srap_top_n") = std::uint64_t{5})
      // Reading a nested options object gives a view of the member; writing copies into it.
      .def_readwrite("lin_options", &O::lin_options,
                     "LinearAnalysisOptions of the PTDF/LODF used in mode Linear.")
      .def_readwrite("pf_options", &O::pf_options,
                     "PowerFlowOptions of the base and post-contingency power flows (mode Full; loading is "
                     "taken against the contingency ratings); its verbose also shows runContingencyAnalysis's "
                     "progress lines.")
      .def_property("mode", [](const O& o) { return o.mode; }, &O::setMode,
                    "ContingencyAnalysisMode: Full (an AC power flow per group) or Linear (LODF); ValueError for "
                    "any other value.")
      .def_readwrite("using_srap", &O::using_srap,
                     "Mode Linear: leave out of flow_violation_probabilities the overloads that a generation "
                     "re-dispatch relieves (they stay in the report).")
      .def_readwrite("srap_max_loading", &O::srap_max_loading,
                     "Largest post-contingency loading (fraction of the contingency rating) re-dispatch may "
                     "relieve (default 1.4).")
      .def_readwrite("srap_max_power", &O::srap_max_power,
                     "Largest generation re-dispatch may move (MW, default 1400).")
      .def_readwrite("srap_top_n", &O::srap_top_n,
                     "Largest number of generator buses re-dispatch may use (default 5).");
}

void registerContingencyAnalysisFunctions(py::module_& m) {
  // The step comes first here and the circuit second, while runContingencyAnalysis starts with the
  // circuit. n_threads matters only with parallel=True, and its default 0 means every core, not a
  // serial run. Other Python threads go on while the GIL is released, so the GIL does not protect
  // the circuit from changes they make during the run.
  m.def("runContingencyAnalysisAt", released<&runContingencyAnalysisAt>(), py::arg("t"), py::arg("circuit"), py::arg("options"),
        py::arg("show_pg_bar") = true, py::arg("parallel") = false, py::arg("n_threads") = std::uint64_t{0},
        "Contingency analysis of step t (a step position, not a time stamp): one outage per contingency group of the "
        "circuit, solved by a power flow (mode Full) or with LODF (mode Linear). options: ContingencyAnalysisOptions "
        "(srap_max_power in MW, srap_max_loading a fraction). show_pg_bar: show the progress line; parallel: spread "
        "the groups over n_threads threads (0 = every core). Returns ContingencyAnalysisResults with one row: flows "
        "in MW + j MVAr (MW in mode Linear), loadings as fractions of the contingency rating, voltages in p.u.; "
        "contingencies that cannot be applied are "
        "named in results.logger. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
  // time_indices has no default: a run over every step needs an explicit []. Rows follow the
  // request, so [3, 7] gives two rows, with step 7 in row 1.
  m.def("runContingencyAnalysis", released<&runContingencyAnalysis>(), py::arg("circuit"), py::arg("options"),
        py::arg("time_indices"), py::arg("n_threads") = std::uint64_t{0},
        py::arg("parallel_then_serial_strategy") = false,
        "Contingency analysis at the requested steps (positions, not time stamps; [] = every step), one row per "
        "step: flows in MW + j MVAr (MW in mode Linear), loadings as fractions of the contingency rating, voltages "
        "in p.u., violation probabilities as shares of the steps (0..1). n_threads: 0 = every core. Prints its "
        "progress lines only with options.pf_options.verbose. parallel_then_serial_strategy: steps in parallel, "
        "each step's groups serially. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
