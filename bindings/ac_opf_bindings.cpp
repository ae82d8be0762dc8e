/*
 * Gives Python the AC optimal power flow: a settings class, a results class and two run functions,
 * each part added by its own function to the module passed in. A script fills in the settings,
 * hands them with a circuit to a run, and reads arrays and name lists from the results object that
 * comes back. The order of the calls matters, because pybind11 converts default arguments and
 * looks up base classes while it registers: the enumerations used as defaults and PowerFlowResults
 * come first, and the settings class comes before the run functions. Everything bound on the
 * results is read-only, while most settings stay writable until a run.
 */
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "lp_interface/lp_solvers.h"
#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "opf/ac_opf_driver.h"
#include "opf/ac_opf_options.h"
#include "opf/ac_opf_results.h"
#include "power_flow/power_flow_options.h"
#include "power_flow/power_flow_results.h"
#include "registration.h"
#include "results_views.h"
#include "run_guard.h"

namespace tarvik::bindings {

// The defaults of control_q_mode and solver are turned into Python objects while the constructor
// is being registered, so ReactivePowerControlMode and LpSolvers must already be known to
// pybind11; otherwise importing the module fails. Properties go through the C++ getters and
// setters, so a check made in a setter also applies to a plain assignment in Python, and pybind11
// turns a std::invalid_argument thrown there into a ValueError.
void registerNonlinearOpfOptionsBindings(py::module_& m) {
  // The types in py::init and the py::arg names pair up by position, eleven of each. Swapping
  // flow_control and voltage_control, both bool, would still compile but exchange their meaning.
  // max_vm and max_va have no property, so Python can give them only at construction;
  // cost_segments and optimize_voltage_set_points are the reverse, properties that must be set
  // afterwards. The defaults 1.0 and 6.28 lie above the caps named in the class text, so a default
  // run starts from 0.03 p.u. and 0.1884 rad. module_local keeps the type private to this
  // extension module.
  py::class_<NonlinearOpfOptions>(
      m, "NonlinearOpfOptions",
      "Settings of the AC optimal power flow (runNonlinearOpf, runSingleTimeNonlinearOpf): a sequence of LPs on "
      "voltage increments inside a trust region, each followed by a power-flow correction. The problem solved: "
      "minimum generation cost (plus priced shedding and overloads) subject to the AC power flow, the units' P "
      "and Q limits, the PQ buses' [vm_min, vm_max] and the branch ratings, which bind the active power at both "
      "ends of each branch (MW, not MVA). With optimize_voltage_set_points False (default) every bus whose "
      "voltage a unit holds stays at its set point; True makes those magnitudes decisions as well. Every "
      "constructor argument is optional; tolerance, mu0, max_vm (p.u.) and max_va (rad) must be finite numbers "
      "above 0 (ValueError naming the option otherwise). max_vm and max_va, the first bounds of the magnitude and "
      "angle increments (capped at 0.03 p.u. and 0.1884 rad), are fixed at construction.",
      py::module_local())
      .def(py::init<double, std::uint64_t, double, ReactivePowerControlMode, bool, bool, int, LpSolvers, bool,
                    double, double>(),
           py::arg("tolerance") = 1e-6, py::arg("max_iter") = std::uint64_t{20}, py::arg("mu0") = 1.0,
           py::arg("control_q_mode") = ReactivePowerControlMode::Direct, py::arg("flow_control") = true,
           py::arg("voltage_control") = true, py::arg("verbose") = false, py::arg("solver") = LpSolvers::Highs,
           py::arg("initialize_with_existing_solution") = false, py::arg("max_vm") = 1.0,
           py::arg("max_va") = 6.28)
      .def_property("tolerance", &NonlinearOpfOptions::tolerance, &NonlinearOpfOptions::set_tolerance,
                    "Power mismatch tolerance (p.u.), also the margin of the voltage and flow limit checks; a "
                    "finite number above 0.")
      .def_property("max_iter", &NonlinearOpfOptions::max_iter, &NonlinearOpfOptions::set_max_iter,
                    "Largest number of LP iterations (at least 2, else ValueError when the run starts).")
      .def_property("mu0", &NonlinearOpfOptions::mu0, &NonlinearOpfOptions::set_mu0,
                    "Factor applied to each LP step's voltage increments (1 = the full step); a finite number "
                    "above 0.")
      .def_property("control_q_mode", &NonlinearOpfOptions::control_q_mode,
                    &NonlinearOpfOptions::set_control_q_mode,
                    "ReactivePowerControlMode: Direct (default) holds the units' reactive power within its "
                    "limits; NoControl leaves it free.")
      .def_property("flow_control", &NonlinearOpfOptions::flow_control, &NonlinearOpfOptions::set_flow_control,
                    "Hold the branch flows within their ratings (default True): the active power at both ends "
                    "of each branch, in MW, not the apparent power.")
      .def_property("voltage_control", &NonlinearOpfOptions::voltage_control,
                    &NonlinearOpfOptions::set_voltage_control,
                    "Hold the bus voltage magnitudes within their limits (default True).")
      .def_property("verbose", &NonlinearOpfOptions::verbose, &NonlinearOpfOptions::set_verbose,
                    "Console detail (int): 0 quiet, 1 one line per iteration, 2 also the iteration tables and the "
                    "LP solver's log, 3 also the backtracking steps.")
      .def_property("solver", &NonlinearOpfOptions::solver, &NonlinearOpfOptions::set_solver,
                    "LpSolvers of the LP steps (default Highs); ValueError for a value outside the enum.")
      .def_property("initialize_with_existing_solution", &NonlinearOpfOptions::initialize_with_existing_solution,
                    &NonlinearOpfOptions::set_initialize_with_existing_solution,
                    "Start from the caller's V0 instead of the compiled bus voltages.")
      .def_property("cost_segments", &NonlinearOpfOptions::cost_segments, &NonlinearOpfOptions::set_cost_segments,
                    "Segments of the piecewise-linear model of each quadratic cost curve (default 20); at least 1")
      .def_property("optimize_voltage_set_points", &NonlinearOpfOptions::optimize_voltage_set_points,
                    &NonlinearOpfOptions::set_optimize_voltage_set_points,
                    "False (default): every slack and PV bus stays at its unit's voltage set point, the "
                    "formulation of the engine's power flow. True: the magnitude of every bus held by a unit in "
                    "service moves, from its set point, within the bus's [vm_min, vm_max] (with voltage_control) "
                    "while the units' Q stays within its limits, as MATPOWER's and pandapower's OPFs treat it; the "
                    "optimised set points are the results' voltages at those buses. It takes more LP steps: raise max_iter "
                    "(to 50, say) with it.");
}

// PowerFlowResults is named as the base class, so it must be registered before this function runs,
// or pybind11 raises an error at import. Its members are then inherited and are not bound again
// here, apart from names such as hvdc_loading that are redefined with another unit. No constructor
// is bound for this class: its objects reach Python as the return values of the run functions.
void registerNonlinearOpfResultsBindings(py::module_& m) {
  using R = NonlinearOpfResults;
  // Units differ between neighbouring members, so a caller has to scale before combining them. On
  // a 100 MVA base, 50 in generator_p is 50 MW, while 50 MVAr appears in generator_q as 0.5. A
  // load shed by 10 MW and 4 MVAr at a cost of 100 shows 10 in load_shedding, 0.04 in load_q and
  // 1400 in load_shedding_cost. The arrays go through viewOf, whereas the three name lists use
  // lambdas that return by value: each read copies the names, and editing what Python receives
  // leaves the results as they were.
  py::class_<R, PowerFlowResults>(
      m, "NonlinearOpfResults",
      "Results of the AC optimal power flow: the PowerFlowResults members (voltages in p.u., Sf, St, Scalc in "
      "MW + j MVAr) plus the dispatch. Row k belongs to the k-th requested step; columns follow the buses, "
      "branches, generators, batteries or loads (loads, external grids, power-electronic injections) in circuit "
      "order. Active powers in MW but reactive powers in p.u. of the system base.",
      py::module_local())
      .def_property_readonly("bus_shadow_prices", viewOf<R>(&R::bus_shadow_prices),
                             "Marginal price of active power at each bus (cost per MWh), steps x buses: the "
                             "dual of the bus's active balance in the step's last LP; with quadratic costs the "
                             "chord slope of the segment in use of the unit at the margin. 0 for a bus in no "
                             "balance (out of service).")
      .def_property_readonly("bus_voltage_deviation", viewOf<R>(&R::bus_voltage_deviation),
                             "Correction that would bring each in-service bus's |V| within its limits (p.u., 0 "
                             "within them), steps x buses.")
      .def_property_readonly("generator_p", viewOf<R>(&R::generator_p),
                             "Generator active power (MW), steps x generators.")
      .def_property_readonly("generator_q", viewOf<R>(&R::generator_q),
                             "Generator reactive power (p.u. of the system base, not MVAr), steps x generators.")
      .def_property_readonly("generator_shedding", viewOf<R>(&R::generator_shedding),
                             "Generation curtailed (p.u. of the system base, not MW), steps x generators.")
      .def_property_readonly("generator_cost", viewOf<R>(&R::generator_cost),
                             "Cost of each generator's dispatch at its MW output (money; 0 when out of service), "
                             "steps x generators.")
      .def_property_readonly("battery_p", viewOf<R>(&R::battery_p),
                             "Battery active power (MW), steps x batteries.")
      .def_property_readonly("battery_q", viewOf<R>(&R::battery_q),
                             "Battery reactive power (p.u. of the system base, not MVAr), steps x batteries.")
      .def_property_readonly("battery_cost", viewOf<R>(&R::battery_cost),
                             "Linear cost of each battery's dispatch, cost_b times MW (money), steps x batteries.")
      .def_property_readonly("load_p", viewOf<R>(&R::load_p),
                             "Active load shed (MW), the same values as load_shedding, steps x loads.")
      .def_property_readonly("load_q", viewOf<R>(&R::load_q),
                             "Reactive load shed (p.u. of the system base, not MVAr), steps x loads.")
      .def_property_readonly("load_shedding", viewOf<R>(&R::load_shedding),
                             "Active load shed (MW here; LinearOpfResults.load_shedding is in p.u. of the system "
                             "base), steps x loads; the reactive part is in load_q. Only a load with a shedding "
                             "price (cost_1 > 0) is shed, active and reactive together at its own power factor; "
                             "every shed load is named in the logger with its MW and MVAr.")
      .def_property_readonly("load_shedding_cost", viewOf<R>(&R::load_shedding_cost),
                             "Cost of the load shed, active and reactive, as the optimisation charges it: (|shed MW| + "
                             "|shed MVAr|) times the load's cost (money), steps x loads.")
      .def_property_readonly("branch_overload", viewOf<R>(&R::branch_overload),
                             "Active flow beyond the rating at the worse end of each branch (p.u. of the system "
                             "base, 0 within the rating), steps x branches.")
      .def_property_readonly("rates", viewOf<R>(&R::rates),
                             "Branch ratings the flows were held to, steps x branches: each branch's rate (MVA), "
                             "held against the active flow (MW) at its worse end.")
      .def_property_readonly("contingency_rates", viewOf<R>(&R::contingency_rates),
                             "Not filled by this solver: always zero, steps x branches.")
      .def_property_readonly("branch_shadow_prices", viewOf<R>(&R::branch_shadow_prices),
                             "Not computed by this solver: always zero, steps x branches.")
      .def_property_readonly("hvdc_loading", viewOf<R>(&R::hvdc_loading),
                             "HVDC flow as a fraction of the link's rating (1.0 = at the rating; not %, unlike "
                             "PowerFlowResults.hvdc_loading), steps x links.")
      .def_property_readonly("load_names", [](const R& r) { return r.load_names; },
                             "Names of the load columns (loads, external grids, power-electronic injections).")
      .def_property_readonly("generator_names", [](const R& r) { return r.generator_names; },
                             "Names of the generator columns.")
      .def_property_readonly("battery_names", [](const R& r) { return r.battery_names; },
                             "Names of the battery columns.");
}

// Must run after the settings class is registered, because the default of pf_options is a
// NonlinearOpfOptions converted to a Python object here. Defaults are converted once, at
// registration, and the same Python object then serves each call that leaves the argument out. The
// list default of time_indices needs the conversions of pybind11/stl.h. Both functions are wrapped
// by released, the guard from run_guard.h, rather than bound by their bare address.
void registerNonlinearOpfFunctions(py::module_& m) {
  // Takes a circuit that is already compiled, so it has no time steps or thread count to choose,
  // and pf_options has no default here. V0 alone does not change the start: it counts only when
  // initialize_with_existing_solution is set in the options, and it is None when omitted.
  m.def("runSingleTimeNonlinearOpf", released<&runSingleTimeNonlinearOpf>(), py::arg("numeric_circuit"), py::arg("pf_options"),
        py::arg("V0") = py::none(),
        "AC optimal power flow of an already compiled circuit: NonlinearOpfResults with one row. V0: optional "
        "complex start voltages (p.u.), used with initialize_with_existing_solution. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
  // Leaving out time_indices is not the same as passing an empty list: the default holds the
  // single position 0, while an empty list asks for every step. For a circuit of 24 steps, the
  // default gives one row, an empty list gives 24 and [3, 7] gives two, with row 0 for step 3 and
  // row 1 for step 7. Rows therefore follow the request and not the circuit's own step numbers.
  // Positions and n_threads are unsigned, so a negative number is refused with a TypeError before
  // the run begins.
  m.def("runNonlinearOpf", released<&runNonlinearOpf>(), py::arg("circuit"), py::arg("pf_options") = NonlinearOpfOptions(),
        py::arg("time_indices") = std::vector<std::uint64_t>{0}, py::arg("n_threads") = std::uint64_t{0},
        py::arg("mute_pg_bar") = false, py::arg("V0") = py::none(),
        "AC optimal power flow at the requested time steps (positions; [] = every step), each step solved on its "
        "own. pf_options: NonlinearOpfOptions. n_threads: 0 = every core. mute_pg_bar: hide the progress line. "
        "Returns NonlinearOpfResults, rows = requested steps; generator_p in MW, generator_q in p.u. of Sbase. "
        "A step that does not converge says why in the results' logger (the largest imbalance and its bus, every "
        "limit broken, or the search limit reached)."
        " The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
