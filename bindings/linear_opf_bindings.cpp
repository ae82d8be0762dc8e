/*
 * Exposes the linear optimal power flow to Python: a settings object, a results object and the
 * call that links them. Settings are written through plain members, through setters, or, for the
 * two area lists, through a check that can refuse the value. The run takes a circuit with those
 * settings and gives results whose matrices are read as properties, row k belonging to the k-th
 * requested step. The settings class has to be registered before runLinearOpf, because the default
 * of the options argument becomes a Python object while the function is being registered.
 */
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "model/area.h"
#include "model/hybrid_circuit.h"
#include "opf/linear_opf_driver.h"
#include "opf/linear_opf_options.h"
#include "opf/linear_opf_results.h"
#include "registration.h"
#include "results_views.h"
#include "run_guard.h"

namespace tarvik::bindings {

namespace {

using AreaList = std::vector<std::shared_ptr<Area>>;

// A None item would stand for no area at all: refused like any other item that is not an Area.
AreaList checkedAreas(AreaList areas) {
  // pybind11 turns a None inside a Python list into a null shared_ptr without complaint, so the
  // list conversion alone does not refuse it. An empty list passes and clears the side it is
  // assigned to.
  for (const auto& area : areas) {
    // Throwing here happens before the assignment in the property setter, so after a TypeError the
    // options still hold their former list; [area, None] stores nothing, not even the first area.
    if (!area) throw py::type_error("every item of an area list must be an Area");
  }
  // The parameter is held by value, so returning it moves the vector: the Area objects stay shared
  // with Python and only the pointers change hands.
  return areas;
}

}  // namespace

// LpSolvers, TimeGrouping and PowerFlowOptions must be registered before this runs: pybind11
// converts the constructor's default values to Python objects inside def, and a type it does not
// know yet makes the import of the module fail. Area comes earlier too, so that signatures show
// its Python name.
void registerLinearOpfOptionsBindings(py::module_& m) {
  using O = LinearOpfOptions;
  // The py::arg names are matched to the py::init types by position alone. The three bools in the
  // middle share a type, so swapping two of their names would still compile and silently set the
  // wrong field. Fields outside these six arguments start at their C++ defaults and are set as
  // properties. The area lists are read by value: each read builds a new Python list of the same
  // Area objects, so appending to it leaves the options unchanged and a whole list must be
  // assigned instead.
  py::class_<O>(m, "LinearOpfOptions",
                "Settings of runLinearOpf. The constructor takes solver, grouping, unit_commitment, compute_flows, "
                "check_with_power_flow and pf_options, each optional; every field is settable afterwards.",
                py::module_local())
      .def(py::init<LpSolvers, TimeGrouping, bool, bool, bool, PowerFlowOptions>(), py::arg("solver") = LpSolvers::Highs,
           py::arg("grouping") = TimeGrouping::NoGrouping, py::arg("unit_commitment") = true, py::arg("compute_flows") = true,
           py::arg("check_with_power_flow") = true, py::arg("pf_options") = PowerFlowOptions())
      .def_property("solver", [](const O& o) { return o.solver; }, &O::setSolver,
                    "LpSolvers: the LP/MIP solver (default Highs); ValueError for a value outside the enum.")
      .def_property("grouping", [](const O& o) { return o.grouping; }, &O::setGrouping,
                    "TimeGrouping: how the requested steps are cut into problems, each solved as one LP or MIP "
                    "(default NoGrouping: one problem holding every requested step; with unit_commitment that MIP "
                    "grows fast with the steps, so a long series is best cut by Daily or run in several calls).")
      .def_readwrite("unit_commitment", &O::unit_commitment,
                     "Add on/off, start-up and shut-down binaries per unit and step (a MIP; default True).")
      .def_readwrite("compute_flows", &O::compute_flows,
                     "Model the DC network: bus balances, branch flows and their ratings (default True).")
      .def_readwrite("check_with_power_flow", &O::check_with_power_flow,
                     "Stored for the caller; the linear OPF does not read it.")
      // Reading gives a view of the member; writing copies into it.
      .def_readwrite("pf_options", &O::pf_options,
                     "PowerFlowOptions; only its verbose is read: it shows the LP solver's log.")
      .def_readwrite("add_contingencies", &O::add_contingencies,
                     "Hold the post-contingency flows of the circuit's contingency groups within the contingency "
                     "ratings (with compute_flows; default False).")
      .def_readwrite("skip_generation_limits", &O::skip_generation_limits,
                     "Drop the units' [Pmin, Pmax] bounds (default False).")
      .def_readwrite("maximize_area_exchange", &O::maximize_area_exchange,
                     "Reward the flow from areas_from to areas_to (default False).")
      .def_readwrite("use_ramp_constraints", &O::use_ramp_constraints,
                     "Limit each unit's power change between consecutive steps of a group by its ramp rates "
                     "(MW per hour; default False).")
      .def_readwrite("lodf_threshold", &O::lodf_threshold,
                     "LODF factors at or below this magnitude are dropped from the contingency rows (default "
                     "0.01).")
      .def_property("cost_segments", [](const O& o) { return o.cost_segments; }, &O::setCostSegments,
                    "Segments of the piecewise-linear model of each quadratic cost curve")
      .def_property("areas_from", [](const O& o) { return o.areas_from; },
                    [](O& o, AreaList areas) { o.areas_from = checkedAreas(std::move(areas)); },
                    "List of Area exporting in maximize_area_exchange; TypeError for an item that is not an Area.")
      .def_property("areas_to", [](const O& o) { return o.areas_to; },
                    [](O& o, AreaList areas) { o.areas_to = checkedAreas(std::move(areas)); },
                    "List of Area importing in maximize_area_exchange; TypeError for an item that is not an Area.");
}

// Builds one link of the class_ call chain, hence the leading dot and no semicolon. #name makes
// the Python property carry exactly the member's name, so renaming a C++ member also renames what
// Python sees. It relies on an alias R for the results type in the scope where it is used.
#define TARVIK_OPF_RESULT(name, doc) .def_property_readonly(#name, viewOf<R>(&R::name), doc)

// Matrices go through viewOf by way of the macro, while optimal, relaxed and log are converted on
// each read: the first two by the flags lambda into bool arrays, the log by returning its lines by
// value. These properties have no setter, so Python cannot replace a result.
void registerLinearOpfResultsBindings(py::module_& m) {
  using R = LinearOpfResults;
  // Holds no state, and the two properties capture it by value because their getters live on after
  // this function has returned. Any nonzero entry counts as True: a column {1, 0, 2} reads as
  // [True, False, True].
  const auto flags = [](const arma::uvec& column) {
    // The array owns new memory, so it stays valid after the results object is gone, and writing
    // to it does not alter the results. An empty column gives an array of length 0.
    py::array_t<bool> out(static_cast<py::ssize_t>(column.n_elem));
    // The <1> fixes the number of dimensions, which pybind11 checks once here; element access
    // through the view then skips bounds checks, so the loop has to stay below n_elem, the size
    // the array was built with.
    auto view = out.mutable_unchecked<1>();
    for (arma::uword i = 0; i < column.n_elem; ++i) view(static_cast<py::ssize_t>(i)) = column[i] != 0;
    return out;
  };
  // All seven sizes are uint64_t, so the compiler cannot notice two that are swapped: the py::arg
  // order has to follow the C++ constructor, with n_load before n_batt and n_hvdc last. A negative
  // size from Python does not convert to an unsigned type and raises TypeError.
  py::class_<R>(m, "LinearOpfResults",
                "Results of runLinearOpf: row k belongs to the k-th requested step, columns to the buses, "
                "branches, generators, batteries, loads or HVDC links in circuit order. Powers and flows in MW, "
                "energies in MWh, costs in money per step, prices in money per MWh, angles in radians; "
                "shedding stays in p.u. LinearOpfResults(n_time, n_bus, n_branch, n_gen, n_load, n_batt, n_hvdc) "
                "builds zero-filled results of those sizes.",
                py::module_local())
      .def(py::init<uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t>(), py::arg("n_time"),
           py::arg("n_bus"), py::arg("n_branch"), py::arg("n_gen"), py::arg("n_load"), py::arg("n_batt"),
           py::arg("n_hvdc"))
      TARVIK_OPF_RESULT(generator_active, "Commitment of each generator (1 on, 0 off; zeros without "
                                          "unit_commitment), steps x generators.")
      TARVIK_OPF_RESULT(generator_starting_up, "1 where a generator starts up at the step, steps x generators.")
      TARVIK_OPF_RESULT(generator_shutting_down, "1 where a generator shuts down at the step, steps x generators.")
      TARVIK_OPF_RESULT(generator_power, "Dispatched active power (MW), steps x generators.")
      TARVIK_OPF_RESULT(generator_shedding, "Generation curtailed (p.u. of the system base, not MW), steps x "
                                            "generators.")
      TARVIK_OPF_RESULT(generator_cost, "Cost of the dispatch, c + b P + a P^2 at P in MW (0 where P = 0), in "
                                        "money, steps x generators; the true curve, not its piecewise-linear model.")
      TARVIK_OPF_RESULT(battery_active, "Commitment of each battery (1 on, 0 off), steps x batteries.")
      TARVIK_OPF_RESULT(battery_starting_up, "1 where a battery starts up at the step, steps x batteries.")
      TARVIK_OPF_RESULT(battery_shutting_down, "1 where a battery shuts down at the step, steps x batteries.")
      TARVIK_OPF_RESULT(battery_power, "Battery power, discharge minus charge (MW), steps x batteries.")
      TARVIK_OPF_RESULT(battery_energy, "Stored energy of each battery (MWh), steps x batteries.")
      TARVIK_OPF_RESULT(battery_cost, "Cost of each battery's dispatch (money), steps x batteries.")
      TARVIK_OPF_RESULT(load_shedding, "Load shed (p.u. of the system base, not MW; NonlinearOpfResults.load_shedding "
                                        "is in MW), steps x loads.")
      TARVIK_OPF_RESULT(load_shedding_cost, "Cost of the load shed (money), steps x loads.")
      TARVIK_OPF_RESULT(voltage_module, "Bus voltage magnitudes (p.u.): always 1 (the DC network has none), "
                                        "steps x buses.")
      TARVIK_OPF_RESULT(voltage_angle, "Bus voltage angles (rad), steps x buses.")
      TARVIK_OPF_RESULT(nodal_shadow_prices, "Cost of one more MW of load at each bus (money per MWh), steps x "
                                             "buses; NaN for rows solved with integer variables, relaxed or not "
                                             "optimal.")
      TARVIK_OPF_RESULT(branch_flows, "Active power flow of each branch, from end (MW), steps x branches.")
      TARVIK_OPF_RESULT(branch_overloads, "Flow beyond the rating (MW): positive below -rate, negative above "
                                          "+rate, 0 within it; steps x branches.")
      TARVIK_OPF_RESULT(branch_loading, "Flow as a fraction of the rating (signed), steps x branches.")
      TARVIK_OPF_RESULT(branch_tap_angle, "Phase-shift angle of each branch (rad), steps x branches.")
      TARVIK_OPF_RESULT(branch_shadow_prices, "Saving per MW of extra rating (money per MWh, >= 0), steps x "
                                              "branches; NaN as for nodal_shadow_prices.")
      TARVIK_OPF_RESULT(branch_overloads_cost, "Cost of the overloads (money), steps x branches.")
      TARVIK_OPF_RESULT(hvdc_flows, "Active power of each HVDC link (MW), steps x links.")
      TARVIK_OPF_RESULT(hvdc_loading, "HVDC flow as a fraction of the link's rating (1.0 = at the rating; not %, "
                                    "unlike PowerFlowResults.hvdc_loading), steps x links.")
      TARVIK_OPF_RESULT(rates, "Branch ratings the dispatch was held to: each branch's rate (MVA), held against "
                              "its active flow (MW), steps x branches.")
      .def_property_readonly("optimal", [flags](const R& r) { return flags(r.optimal); },
                             "Per row (bool array): solved to optimality with every unit's [Pmin, Pmax] and "
                             "every branch rating honoured. A row that is not optimal is no dispatch of the grid "
                             "as given; log names each limit it breaks.")
      .def_property_readonly("relaxed", [flags](const R& r) { return flags(r.relaxed); },
                             "Per row (bool array): the problem had to be relaxed to be solved at all (never "
                             "optimal then).")
      .def_property_readonly("log", [](const R& r) { return r.logger.lines; },
                             "Messages of the run (limits broken, relaxed groups), one text per line.");
}

#undef TARVIK_OPF_RESULT

// LinearOpfOptions must already be registered, since m.def converts run_defaults to a Python
// object. pybind11 copies it at that point, so the local may go out of scope, and calls that omit
// options share that one stored copy.
void registerLinearOpfFunctions(py::module_& m) {
  // The default run does not ask for a power-flow check, unlike a default-built options object.
  LinearOpfOptions run_defaults;
  // Has to be set before m.def, which copies the object; a later change would not reach the
  // default. The other fields keep the values of a default-built object.
  run_defaults.check_with_power_flow = false;
  // Without time_indices only position 0 is solved, giving one result row; [] is a different
  // request, for every step. The braces in {0} make a vector holding the single element 0, where
  // parentheses would make an empty one and so change the default to every step.
  m.def("runLinearOpf", released<&runLinearOpf>(), py::arg("circuit"), py::arg("options") = run_defaults,
        py::arg("time_indices") = std::vector<std::uint64_t>{0}, py::arg("n_threads") = std::uint64_t{0},
        py::arg("mute_pg_bar") = false,
        "Linear (DC) optimal power flow at the requested steps (positions; [] = every step), one LP or MIP per "
        "group of steps (options.grouping). The dispatch minimises the units' cost curves (P in MW) through "
        "their piecewise-linear model (options.cost_segments). n_threads: 0 = every core; mute_pg_bar: hide the progress line; the LP solver's "
        "log appears only with options.pf_options.verbose in a serial run. Results: rows = requested steps, powers "
        "in MW, prices per MWh."
        " The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
