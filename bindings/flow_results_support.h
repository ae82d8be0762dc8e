#pragma once

// The members the power-flow and the short-circuit results show under the same names: the
// per-step bus injections, branch and HVDC flows, the element names, the time stamps, the run
// time and the log.

#include <pybind11/stl.h>

#include "registration.h"

namespace tarvik::bindings {

template <typename R, typename... Options>
void defineFlowResultMembers(py::class_<R, Options...>& cls) {
  cls.def_property_readonly("Scalc", [](const R& r) { return r.Scalc; })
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
      .def_property_readonly("branch_names", [](const R& r) { return r.branch_names; })
      .def_property_readonly("bus_names", [](const R& r) { return r.bus_names; })
      .def_property_readonly("hvdc_names", [](const R& r) { return r.hvdc_names; })
      .def_property_readonly("time_indices", [](const R& r) { return r.time_indices; })
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; })
      .def_property_readonly("logger", [](const R& r) { return r.logger.lines; });
}

}  // namespace tarvik::bindings
