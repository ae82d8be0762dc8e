/*
 * Exposes the branch base class, the points of its map trace and the circuit breaker to Python.
 * Registration order matters: Location comes before BranchDevice, whose `locations` and
 * AddLocation use it, and BranchDevice before CircuitBreaker, because pybind11 refuses a class
 * whose base is not yet registered. A constructor call gathers its keywords in a BranchArgs, from
 * which the C++ object is built; scripts then read and change that object through the properties,
 * many of which hold one value per time step.
 */
#include <memory>
#include <utility>
#include <vector>

#include "branch_bindings.h"
#include "model/circuit_breaker.h"
#include "model/location.h"
#include "registration.h"

namespace tarvik::bindings {

void registerBranchDeviceBindings(py::module_& m) {
  auto location = modelClass<Location>(
      m, "Location", "A point of a branch's trace on the map (BranchDevice.locations).");
  // The keywords are the short lat, lon and alt, while the properties below have the full names:
  // Location(lat=40.4).latitude gives 40.4. Location() is the point 0, 0, 0.
  location.def(py::init<double, double, double>(), py::arg("lat") = 0.0, py::arg("lon") = 0.0,
               py::arg("alt") = 0.0,
               "A point at latitude lat and longitude lon (degrees), altitude alt (m).");
  location.def_property("latitude", &Location::getLatitude, &Location::setLatitude,
                        "Latitude in degrees (deg)");
  location.def_property("longitude", &Location::getLongitude, &Location::setLongitude,
                        "Longitude in degrees (deg)");
  location.def_property("altitude", &Location::getAltitude, &Location::setAltitude,
                        "Altitude in meters (m)");

  using C = BranchDevice;
  // The one class known to every extension module of the process, so that their functions can
  // take this module's branches.
  ModelClass<C, InstallableDevice> cls(
      m, "BranchDevice",
      "The base of every device between two nodes (lines, transformers, converters, HVDC "
      "lines, breakers): its two ends, in-service state, ratings and monitoring flags per time "
      "step. The from end is calc_node_from, the to end calc_node_to; flows are positive from "
      "the node into the branch.");
  // branchInit reads the lambda's signature: the parameters after BranchArgs become the
  // constructor's own arguments, here two, after the thirteen shared ones. The keyword tuple
  // therefore needs 13 + 2 = 15 entries in the same order. pybind11 rejects a wrong count at
  // compile time, but not wcf and wct swapped, since both have the same type.
  defInit(cls,
          branchInit([](BranchArgs branch, PhasesConnection wcf, PhasesConnection wct) {
            // Both connections must be set before the make_shared below, which moves branch into
            // the new object.
            branch.phase_connection_from = wcf;
            branch.phase_connection_to = wct;
            // The factory hands pybind11 a shared_ptr, so Python and the C++ model can own the
            // same branch together.
            return std::make_shared<C>(std::move(branch));
          }),
          std::tuple_cat(branchArgs(), std::make_tuple(required("wcf") = PhasesConnection::GroundedStar,
                                                       required("wct") = PhasesConnection::GroundedStar)),
          "wcf, wct: winding connection at the from and to end (PhasesConnection).");
  // Takes no step: a branch has one ConnectivityNode per end for all steps, unlike its calculation
  // nodes.
  cls.def("isNodeBreakerReady", &C::isNodeBreakerReady,
          "Check if this branch is node-breaker ready. This is true if cn_from and cn_to point to "
          "ConnectivityNode objects");
  // The calculation nodes are profiles, so the answer can differ between steps; without t only
  // step 0 is checked.
  cls.def("isBusBranchReadyAt", &C::isBusBranchReadyAt, py::arg("t") = 0,
          "Check if this branch is bus-branch ready. This is true if calc_node_from and "
          "calc_node_to point to CalculationNode objects");
  cls.def_property("cn_from", &C::getCnFrom, &C::setCnFrom,
                   "ConnectivityNode at the from end (node-breaker model), or None");
  cls.def_property("cn_to", &C::getCnTo, &C::setCnTo,
                   "ConnectivityNode at the to end (node-breaker model), or None");
  // The constructor's calc_node_from fills every step with one node; through this profile the end
  // can differ from step to step.
  defProfile(cls, "calc_node_from", &C::getCalcNodeFromProfile,
             "CalculationNode at the from end per time step (CalculationNodeProfile)");
  defProfile(cls, "calc_node_to", &C::getCalcNodeToProfile,
             "CalculationNode at the to end per time step (CalculationNodeProfile)");
  defSeries(cls, "active", "Active", &C::getActiveProfile,
            {"In-service state per time step (1 in service, 0 open at both ends).",
             "Set all the active states to the given value",
             "Get the active state at a give time index t",
             "Set the active state at a give time index t"});
  // Filled from the constructor's `rate`, 9999 MVA at every step unless given. In an AC analysis a
  // flow of 30 MW + j 40 MVAr counts as 50 MVA against the rate; in a linear one only the 30 MW
  // count.
  defSeries(cls, "rates", "Rates", &C::getRatesProfile,
            {"Rates profile for normal operation in MVA: the AC analyses hold the apparent flow |S| "
             "to it, the linear ones (DC) the active flow in MW",
             "Set all the rates to the specified value in MVA",
             "Get the branch rate in MVA at a given time step t",
             "Set the branch rate in MVA for a given time step t"});
  // The capitals of "Contingencyrates" follow the C++ getter, getContingencyratesProfile. The
  // compiler checks the getter's name but not the spelling in the string.
  defSeries(cls, "contingency_rates", "Contingencyrates", &C::getContingencyratesProfile,
            {"Rates profile for contingency operation in MVA, read as the normal rates are",
             "Set all the contingency rates to the specified value in MVA",
             "Get the branch contingency rate in MVA at a given time step t",
             "Set the branch contingency rate in MVA for a given time step t"});
  defSeries(cls, "monitor_loading", "Monitorloading", &C::getMonitorloadingProfile,
            {"Whether the branch's loading is checked against its rate, per time step (1 or 0): "
             "the contingency analysis checks only monitored branches for overloads and the "
             "linear OPF limits only their flows.",
             "Set all the loading monitoring states to the given value",
             "Get the loading monitoring state at a given time index t",
             "Set the loading monitoring state at a given time index t"});
  // The constructor's keyword for this series is monitor_contingency_default, not the property's
  // name.
  defSeries(cls, "contingency_enabled", "Contingencyenabled", &C::getContingencyenabledProfile,
            {"Whether the branch's flow after an outage is held to its contingency rate, per "
             "time step (1 or 0); the linear OPF with contingencies limits only these branches.",
             "Set all the contingency loading monitoring states to the given value",
             "Get the contingency loading monitoring state at a given time index t",
             "Set the contingency loading monitoring state at a given time index t"});
  // Items are the stored points themselves; assigning stores copies of the given points.
  cls.def_property(
      "locations", &C::getLocations,
      [](C& self, const std::vector<Location>& points) { self.setLocations(points); },
      "The branch's trace on the map: a list of the stored Location points in order; assigning "
      "a list stores copies. No analysis reads it.");
  // Because a copy is stored, later changes to val leave the branch's trace as it is; to move a
  // stored point, change the item read from `locations`.
  cls.def("AddLocation", &C::AddLocation, required("val"),
          "Append a copy of the Location val to `locations`.");
  // The constructor has no keyword for this price, so scripts set it on the finished branch. At
  // 100 €/MWh, a flow 5 MW above the rate for one hour costs 500 €.
  defSeries(cls, "overload_cost", "OverloadCost", &C::getOverloadCostProfile,
            {"Price of each MW of flow above the rate, per time step (€/MWh); the linear OPF "
             "uses it for its flow slacks"});
}

void registerCircuitBreakerBindings(py::module_& m) {
  auto cls = modelClass<CircuitBreaker, BranchDevice>(
      m, "CircuitBreaker",
      "A switch of the node-breaker model between two connectivity nodes: while active (closed) "
      "TopologyProcessor merges its two ends into one calculation node.");
  // The lambda takes nothing after BranchArgs, so the thirteen shared keywords are the whole
  // constructor. It offers no wcf or wct and leaves the phase connections at the BranchArgs
  // defaults. Without an own text, defInit adds nothing to the shared docstring.
  defInit(cls, branchInit([](BranchArgs branch) {
            return std::make_shared<CircuitBreaker>(std::move(branch));
          }),
          branchArgs());
}

}  // namespace tarvik::bindings
