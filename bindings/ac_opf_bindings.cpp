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
#include "run_guard.h"

namespace tarvik::bindings {

void registerNonlinearOpfOptionsBindings(py::module_& m) {
  py::class_<NonlinearOpfOptions>(m, "NonlinearOpfOptions", py::module_local())
      .def(py::init<double, std::uint64_t, double, ReactivePowerControlMode, bool, bool, int, LpSolvers, bool,
                    double, double>(),
           py::arg("tolerance") = 1e-6, py::arg("max_iter") = std::uint64_t{20}, py::arg("mu0") = 1.0,
           py::arg("control_q_mode") = ReactivePowerControlMode::Direct, py::arg("flow_control") = true,
           py::arg("voltage_control") = true, py::arg("verbose") = false, py::arg("solver") = Highs,
           py::arg("initialize_with_existing_solution") = false, py::arg("max_vm") = 1.0,
           py::arg("max_va") = 6.28)
      .def_property("tolerance", &NonlinearOpfOptions::tolerance, &NonlinearOpfOptions::set_tolerance)
      .def_property("max_iter", &NonlinearOpfOptions::max_iter, &NonlinearOpfOptions::set_max_iter)
      .def_property("mu0", &NonlinearOpfOptions::mu0, &NonlinearOpfOptions::set_mu0)
      .def_property("control_q_mode", &NonlinearOpfOptions::control_q_mode,
                    &NonlinearOpfOptions::set_control_q_mode)
      .def_property("flow_control", &NonlinearOpfOptions::flow_control, &NonlinearOpfOptions::set_flow_control)
      .def_property("voltage_control", &NonlinearOpfOptions::voltage_control,
                    &NonlinearOpfOptions::set_voltage_control)
      .def_property("verbose", &NonlinearOpfOptions::verbose, &NonlinearOpfOptions::set_verbose)
      .def_property("solver", &NonlinearOpfOptions::solver, &NonlinearOpfOptions::set_solver)
      .def_property("initialize_with_existing_solution", &NonlinearOpfOptions::initialize_with_existing_solution,
                    &NonlinearOpfOptions::set_initialize_with_existing_solution)
      .def_property("cost_segments", &NonlinearOpfOptions::cost_segments, &NonlinearOpfOptions::set_cost_segments,
                    "Segments of the piecewise-linear model of each quadratic cost curve (default 20); at least 1");
}

void registerNonlinearOpfResultsBindings(py::module_& m) {
  using R = NonlinearOpfResults;
  py::class_<R, PowerFlowResults>(m, "NonlinearOpfResults", py::module_local())
      .def_property_readonly("bus_shadow_prices", [](const R& r) { return r.bus_shadow_prices; })
      .def_property_readonly("bus_voltage_deviation", [](const R& r) { return r.bus_voltage_deviation; })
      .def_property_readonly("generator_p", [](const R& r) { return r.generator_p; })
      .def_property_readonly("generator_q", [](const R& r) { return r.generator_q; })
      .def_property_readonly("generator_shedding", [](const R& r) { return r.generator_shedding; })
      .def_property_readonly("generator_cost", [](const R& r) { return r.generator_cost; })
      .def_property_readonly("battery_p", [](const R& r) { return r.battery_p; })
      .def_property_readonly("battery_q", [](const R& r) { return r.battery_q; })
      .def_property_readonly("battery_cost", [](const R& r) { return r.battery_cost; })
      .def_property_readonly("load_p", [](const R& r) { return r.load_p; })
      .def_property_readonly("load_q", [](const R& r) { return r.load_q; })
      .def_property_readonly("load_shedding", [](const R& r) { return r.load_shedding; })
      .def_property_readonly("load_shedding_cost", [](const R& r) { return r.load_shedding_cost; })
      .def_property_readonly("branch_overload", [](const R& r) { return r.branch_overload; })
      .def_property_readonly("rates", [](const R& r) { return r.rates; })
      .def_property_readonly("contingency_rates", [](const R& r) { return r.contingency_rates; })
      .def_property_readonly("branch_shadow_prices", [](const R& r) { return r.branch_shadow_prices; })
      .def_property_readonly("load_names", [](const R& r) { return r.load_names; })
      .def_property_readonly("generator_names", [](const R& r) { return r.generator_names; })
      .def_property_readonly("battery_names", [](const R& r) { return r.battery_names; });
}

void registerNonlinearOpfFunctions(py::module_& m) {
  m.def("runSingleTimeNonlinearOpf", released<&runSingleTimeNonlinearOpf>(), py::arg("numeric_circuit"), py::arg("pf_options"),
        py::arg("V0") = py::none(),
        "AC optimal power flow of an already compiled circuit: NonlinearOpfResults with one row. V0: optional "
        "complex start voltages (p.u.), used with initialize_with_existing_solution. The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
  m.def("runNonlinearOpf", released<&runNonlinearOpf>(), py::arg("circuit"), py::arg("pf_options") = NonlinearOpfOptions(),
        py::arg("time_indices") = std::vector<std::uint64_t>{0}, py::arg("n_threads") = std::uint64_t{0},
        py::arg("mute_pg_bar") = false, py::arg("V0") = py::none(),
        "AC optimal power flow at the requested time steps (positions; [] = every step), each step solved on its "
        "own. pf_options: NonlinearOpfOptions. n_threads: 0 = every core. mute_pg_bar: hide the progress line. "
        "Returns NonlinearOpfResults, rows = requested steps; generator_p in MW, generator_q in p.u. of Sbase."
        " The GIL is released while it runs; Ctrl-C stops it with KeyboardInterrupt.");
}

}  // namespace tarvik::bindings
