#pragma once

// The members the power-flow and the short-circuit results show under the same names: the
// per-step bus injections, branch and HVDC flows, the element names, the time stamps, the run
// time and the log.

#include <pybind11/stl.h>

#include "registration.h"

namespace tarvik::bindings {

template <typename R, typename... Options>
void defineFlowResultMembers(py::class_<R, Options...>& cls) {
  // Every matrix is a new numpy array: rows = the requested time steps in request order, columns =
  // the buses, branches or HVDC links of the whole circuit in circuit order.
  cls.def_property_readonly("Scalc", [](const R& r) { return r.Scalc; },
                            "Complex bus power injections (MW + j MVAr), steps x buses.")
      .def_property_readonly("Sf", [](const R& r) { return r.Sf; },
                             "Complex power entering each branch at its from end (MW + j MVAr), steps x branches.")
      .def_property_readonly("St", [](const R& r) { return r.St; },
                             "Complex power entering each branch at its to end (MW + j MVAr), steps x branches.")
      .def_property_readonly("Loading", [](const R& r) { return r.Loading; },
                             "Branch loading as a fraction of the rating (1.0 = at the rating), steps x branches.")
      .def_property_readonly("Losses", [](const R& r) { return r.Losses; },
                             "Complex branch losses Sf + St (MW + j MVAr), steps x branches.")
      .def_property_readonly("tap_module", [](const R& r) { return r.tap_module; },
                             "Tap ratio of each branch (p.u.), steps x branches.")
      .def_property_readonly("tap_angle", [](const R& r) { return r.tap_angle; },
                             "Phase-shift angle of each branch (rad), steps x branches.")
      .def_property_readonly("Beq", [](const R& r) { return r.Beq; },
                             "Equivalent susceptance of each converter branch (p.u.), steps x branches.")
      .def_property_readonly("hvdc_Pf", [](const R& r) { return r.hvdc_Pf; },
                             "Active power at each HVDC link's from end (MW), steps x links.")
      .def_property_readonly("hvdc_Pt", [](const R& r) { return r.hvdc_Pt; },
                             "Active power at each HVDC link's to end (MW), steps x links.")
      .def_property_readonly("hvdc_losses", [](const R& r) { return r.hvdc_losses; },
                             "Losses of each HVDC link (MW), steps x links.")
      .def_property_readonly("hvdc_loading", [](const R& r) { return r.hvdc_loading; },
                             "Loading of each HVDC link in % of its rating, steps x links.")
      .def_property_readonly("hvdc_F", [](const R& r) { return r.hvdc_F; },
                             "Bus position of each HVDC link's from end (at the first requested step).")
      .def_property_readonly("hvdc_T", [](const R& r) { return r.hvdc_T; },
                             "Bus position of each HVDC link's to end (at the first requested step).")
      .def_property_readonly("F", [](const R& r) { return r.F; },
                             "Bus position (column of the bus matrices) of each branch's from end, as compiled "
                             "at the first requested step; zeros when no step was requested.")
      .def_property_readonly("T", [](const R& r) { return r.T; },
                             "Bus position of each branch's to end, as compiled at the first requested step.")
      .def_property_readonly("branch_names", [](const R& r) { return r.branch_names; },
                             "Branch names in column order.")
      .def_property_readonly("bus_names", [](const R& r) { return r.bus_names; }, "Bus names in column order.")
      .def_property_readonly("hvdc_names", [](const R& r) { return r.hvdc_names; },
                             "HVDC link names in column order.")
      .def_property_readonly("time_indices", [](const R& r) { return r.time_indices; },
                             "Time stamp (Unix seconds) of each row: the circuit's time_array at the requested steps.")
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; }, "Duration of the run (s).")
      .def_property_readonly("logger", [](const R& r) { return r.logger.lines; },
                             "Messages of the run (skipped records, islands that failed), one text per line.");
}

}  // namespace tarvik::bindings
