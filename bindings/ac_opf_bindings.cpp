#include <cstdint>

#include "lp_interface/lp_solvers.h"
#include "opf/ac_opf_options.h"
#include "power_flow/power_flow_options.h"
#include "registration.h"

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
                    &NonlinearOpfOptions::set_initialize_with_existing_solution);
}

}  // namespace tarvik::bindings
