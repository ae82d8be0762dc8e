/*
 * Adds one set of read-only properties to the pybind11 class of a result type, so that the classes
 * passed in share names, units and help texts. Numeric arrays go out through viewOf, while names,
 * run time and log lines are returned by value from small lambdas. The data belongs together by
 * position: row i of a matrix is the step stamped time_indices[i], and column k of a branch matrix
 * is the branch named branch_names[k]. F, T, hvdc_F and hvdc_T link those columns to the columns
 * of the bus matrix.
 */
#pragma once

// The members the power-flow and the short-circuit results show under the same names: the
// per-step bus injections, branch and HVDC flows, the element names, the time stamps, the run
// time and the log.

#include <pybind11/stl.h>

#include "registration.h"
#include "results_views.h"

namespace tarvik::bindings {

// R needs a member under each name used here, or the template does not compile for it; Options
// passes on the further template arguments of cls unchanged. The properties have no setter, so
// assigning to one raises AttributeError. The lambdas for names and log return copies, since their
// deduced return type is no reference, so editing a list read from Python leaves the results as
// they were. Two worked readings: at 80 % of its rating a branch has Loading 0.8 but an HVDC link
// has hvdc_loading 80; with F[2] = 5, branch 2 starts at column 5 of Scalc.
template <typename R, typename... Options>
void defineFlowResultMembers(py::class_<R, Options...>& cls) {
  // Every matrix is a read-only view of the results' own storage (results_views.h): rows = the
  // requested time steps in request order, columns = the buses, branches or HVDC links of the
  // whole circuit in circuit order.
  cls.def_property_readonly("Scalc", viewOf<R>(&R::Scalc),
                            "Complex bus power injections (MW + j MVAr), steps x buses.")
      .def_property_readonly("Sf", viewOf<R>(&R::Sf),
                             "Complex power entering each branch at its from end (MW + j MVAr), steps x branches.")
      .def_property_readonly("St", viewOf<R>(&R::St),
                             "Complex power entering each branch at its to end (MW + j MVAr), steps x branches.")
      .def_property_readonly("Loading", viewOf<R>(&R::Loading),
                             "Branch loading as a fraction of the rating (1.0 = at the rating; not %, unlike "
                             "hvdc_loading), steps x branches.")
      .def_property_readonly("Losses", viewOf<R>(&R::Losses),
                             "Complex branch losses Sf + St (MW + j MVAr), steps x branches.")
      .def_property_readonly("tap_module", viewOf<R>(&R::tap_module),
                             "Tap module m of each branch (p.u.; 1 for lines), steps x branches: the tap changer "
                             "only. It excludes the virtual taps vf = V_winding_f / Vnom_f and vt = V_winding_t "
                             "/ Vnom_t of a transformer whose winding voltages differ from its buses' nominal "
                             "voltages, which the admittances include: the from-to voltage ratio is m vf / vt. "
                             "Zeros in ShortCircuitResults.")
      .def_property_readonly("tap_angle", viewOf<R>(&R::tap_angle),
                             "Phase-shift angle of each branch (rad), steps x branches; zeros in ShortCircuitResults.")
      .def_property_readonly("Beq", viewOf<R>(&R::Beq),
                             "Equivalent susceptance of each converter branch (p.u. of the system base), steps x "
                             "branches; zeros in ShortCircuitResults.")
      .def_property_readonly("hvdc_Pf", viewOf<R>(&R::hvdc_Pf),
                             "Active power at each HVDC link's from end (MW), steps x links.")
      .def_property_readonly("hvdc_Pt", viewOf<R>(&R::hvdc_Pt),
                             "Active power at each HVDC link's to end (MW), steps x links.")
      .def_property_readonly("hvdc_losses", viewOf<R>(&R::hvdc_losses),
                             "Losses of each HVDC link (MW), steps x links.")
      .def_property_readonly("hvdc_loading", viewOf<R>(&R::hvdc_loading),
                             "Loading of each HVDC link in % of its rating (100 = at the rating; unlike Loading, "
                             "a fraction, and NonlinearOpfResults.hvdc_loading, a fraction), steps x links.")
      .def_property_readonly("hvdc_F", viewOf<R>(&R::hvdc_F),
                             "Bus position (column of the bus matrices) of each HVDC link's from end, at the "
                             "first requested step.")
      .def_property_readonly("hvdc_T", viewOf<R>(&R::hvdc_T),
                             "Bus position of each HVDC link's to end (at the first requested step).")
      .def_property_readonly("F", viewOf<R>(&R::F),
                             "Bus position (column of the bus matrices) of each branch's from end, as compiled "
                             "at the first requested step; zeros when no step was requested.")
      .def_property_readonly("T", viewOf<R>(&R::T),
                             "Bus position of each branch's to end, as compiled at the first requested step.")
      .def_property_readonly("branch_names", [](const R& r) { return r.branch_names; },
                             "Branch names in column order.")
      .def_property_readonly("bus_names", [](const R& r) { return r.bus_names; }, "Bus names in column order.")
      .def_property_readonly("hvdc_names", [](const R& r) { return r.hvdc_names; },
                             "HVDC link names in column order.")
      .def_property_readonly("time_indices", viewOf<R>(&R::time_indices),
                             "Time stamp (Unix seconds) of each row: the circuit's time_array at the requested steps "
                             "(not step positions).")
      .def_property_readonly("elapsed", [](const R& r) { return r.elapsed; }, "Duration of the run (s).")
      .def_property_readonly("logger", [](const R& r) { return r.logger.lines; },
                             "Messages of the run (skipped records, islands that failed), one text per line.");
}

}  // namespace tarvik::bindings
