#include <vector>

#include "branch_bindings.h"
#include "model/circuit_breaker.h"
#include "model/location.h"
#include "registration.h"

namespace tarvik::bindings {

void registerBranchDeviceBindings(py::module_& m) {
  auto location = modelClass<Location>(m, "Location");
  location.def(py::init<double, double, double>(), py::arg("lat") = 0.0, py::arg("lon") = 0.0,
               py::arg("alt") = 0.0);
  location.def_property("latitude", &Location::getLatitude, &Location::setLatitude,
                        "Latitude in degrees (deg)");
  location.def_property("longitude", &Location::getLongitude, &Location::setLongitude,
                        "Longitude in degrees (deg)");
  location.def_property("altitude", &Location::getAltitude, &Location::setAltitude,
                        "Altitude in meters (m)");

  using C = BranchDevice;
  // The one class known to every extension module of the process, so that their functions can
  // take this module's branches.
  ModelClass<C, InstallableDevice> cls(m, "BranchDevice");
  defInit(cls,
          BranchInit<C, std::tuple<PhasesConnection, PhasesConnection>>::make(),
          std::tuple_cat(branchArgs(), std::make_tuple(required("wcf") = GroundedStar,
                                                       required("wct") = GroundedStar)));
  cls.def("isNodeBreakerReady", &C::isNodeBreakerReady,
          "Check if this branch is node-breaker ready. This is true if cn_from and cn_to point to "
          "ConnectivityNode objects");
  cls.def("isBusBranchReadyAt", &C::isBusBranchReadyAt, py::arg("t") = 0,
          "Check if this branch is bus-branch ready. This is true if calc_node_from and "
          "calc_node_to point to CalculationNode objects");
  cls.def_property("cn_from", &C::getCnFrom, &C::setCnFrom,
                   "ConnectivityNode object at the from side");
  cls.def_property("cn_to", &C::getCnTo, &C::setCnTo, "ConnectivityNode object at the to side");
  defProfile(cls, "calc_node_from", &C::getCalcNodeFromProfile,
             "Array of CalculationNode object at the from side");
  defProfile(cls, "calc_node_to", &C::getCalcNodeToProfile,
             "Array of CalculationNode object at the to side");
  defSeries(cls, "active", "Active", &C::getActiveProfile,
            {"Active profile. It determines if the branch is in operation or not at a given time "
             "index.",
             "Set all the active states to the given value",
             "Get the active state at a give time index t",
             "Set the active state at a give time index t"});
  defSeries(cls, "rates", "Rates", &C::getRatesProfile,
            {"Rates profile for normal operation in MW",
             "Set all the rates to the specified value in MW",
             "Get the branch rate in MW at a given time step t",
             "Set the branch rate in MW for a given time step t"});
  defSeries(cls, "contingency_rates", "Contingencyrates", &C::getContingencyratesProfile,
            {"Rates profile for contingency operation in MW",
             "Set all the contingency rates to the specified value in MW",
             "Get the branch contingency rate in MW at a given time step t",
             "Set the branch contingency rate in MW for a given time step t"});
  defSeries(cls, "monitor_loading", "Monitorloading", &C::getMonitorloadingProfile,
            {"Monitor the loading profile. In certain studies such as contingency studies it "
             "determines whether if to monitor the loading of the branch for a given time step. "
             "This is to check the branch power from against its rate at the same time step.",
             "Set all the loading monitoring states to the given value",
             "Get the loading monitoring state at a given time index t",
             "Set the loading monitoring state at a given time index t"});
  defSeries(cls, "contingency_enabled", "Contingencyenabled", &C::getContingencyenabledProfile,
            {"Monitor the contingency loading profile. In certain studies such as contingency "
             "studies it determines whether if to monitor the contingency loading of the branch "
             "for a given time step. This is to check the branch power from against its "
             "contingency rate at the same time step.",
             "Set all the contingency loading monitoring states to the given value",
             "Get the contingency loading monitoring state at a given time index t",
             "Set the contingency loading monitoring state at a given time index t"});
  // Items are the stored points themselves; assigning stores copies of the given points.
  cls.def_property(
      "locations", &C::getLocations,
      [](C& self, const std::vector<Location>& points) { self.setLocations(points); },
      "Array of Location objects of a branch. This allows fine grain definition of the branch "
      "real life trace");
  cls.def("AddLocation", &C::AddLocation, required("val"), "Add a location to the array");
  defSeries(cls, "overload_cost", "OverloadCost", &C::getOverloadCostProfile,
            {"Overload cost in €/MWh"});
}

void registerCircuitBreakerBindings(py::module_& m) {
  auto cls = modelClass<CircuitBreaker, BranchDevice>(m, "CircuitBreaker");
  defInit(cls, BranchInit<CircuitBreaker, std::tuple<>>::make(), branchArgs());
}

}  // namespace tarvik::bindings
