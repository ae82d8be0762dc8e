/*
 * Registers the Python classes for the nodes and grouping records of a grid model. Each function
 * creates one class through modelClass with Device as its base, adds a constructor whose arguments
 * all have defaults, then adds properties that forward to C++ getters and setters. The
 * node-breaker records link upwards, from connectivity node to bus bar to voltage level to
 * substation, and those links are set after construction. The functions share no state, but
 * pybind11 looks up a base when a derived class is registered, so Device has to be registered
 * first.
 */
#include <string>

#include "model/area.h"
#include "model/bus_bar.h"
#include "model/calculation_node.h"
#include "model/community.h"
#include "model/connectivity_node.h"
#include "model/country.h"
#include "model/municipality.h"
#include "model/region.h"
#include "model/substation.h"
#include "model/voltage_level.h"
#include "model/zone.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

void registerCalculationNodeBindings(py::module_& m) {
  using C = CalculationNode;
  auto cls = modelClass<C, Device>(
      m, "CalculationNode",
      "A bus of the bus-branch model: every branch and injection connects to calculation nodes, "
      "and each becomes one bus (one result column) of a compiled circuit, in the order of "
      "HybridCircuit.calculation_nodes. Build one and add it with addCalculationNode, or let "
      "TopologyProcessor make them from a node-breaker model.");
  // The template types, the keywords and the C++ constructor must keep one order. pybind11 checks
  // at compile time that there are as many keywords as types, not that they line up: the six
  // doubles from vm_min to lon could trade places and still build. va_set comes last, after area
  // and zone, so a positional caller reaches it as the seventeenth argument. time_steps and
  // active_default are unsigned, so a negative Python integer raises TypeError instead of
  // wrapping. The keywords lat and lon correspond to the properties latitude and longitude.
  cls.def(py::init<std::string, std::string, std::string, uint64_t, arma::uword, double, bool,
                   bool, double, double, double, double, double, double, std::shared_ptr<Area>,
                   std::shared_ptr<Zone>, double>(),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("time_steps") = 1, py::arg("active_default") = 1,
          py::arg("nominal_voltage") = 10.0, py::arg("dc") = false, py::arg("slack") = false,
          py::arg("vm_min") = 0.9, py::arg("vm_max") = 1.1, py::arg("va_min") = -6.28,
          py::arg("va_max") = 6.28, py::arg("lat") = 0.0, py::arg("lon") = 0.0,
          py::arg("area") = py::none(), py::arg("zone") = py::none(), py::arg("va_set") = 0.0,
          "A node of time_steps steps, in service (active_default 1) or not at every step; "
          "nominal_voltage in kV, vm_min/vm_max in p.u., va_min/va_max and va_set in rad, lat/lon "
          "in degrees; the other arguments set the properties of the same names.");
  defSeries(cls, "active", "Active", &C::getActiveProfile,
            {"In-service state per time step (1 in service, 0 out of service)"});
  // Code that divides by this value to form per-unit quantities has to handle 0, which stands for
  // "not given". The check for negative or non-finite values belongs to compiling, so a value read
  // back here need not have passed it.
  cls.def_property("nominal_voltage", &C::getNominalVoltage, &C::setNominalVoltage,
                   "Nominal voltage (kV), the base of its per-unit voltages; 0 for a voltage not "
                   "given. Compiling refuses a negative or non-finite one.");
  cls.def_property("dc", &C::getDc, &C::setDc, "True for a node of a DC grid.");
  // va_set is not read while this is False, so a node switched to slack later takes up whatever
  // angle was stored before.
  cls.def_property("slack", &C::getSlack, &C::setSlack,
                   "True for a slack bus: its voltage magnitude and angle are the reference "
                   "(BusType VD). Otherwise it compiles as a PQ bus, or a PV bus where a "
                   "controllable generator or an active HVDC line holds its voltage.");
  cls.def_property("latitude", &C::getLatitude, &C::setLatitude, "Latitude (deg)");
  cls.def_property("longitude", &C::getLongitude, &C::setLongitude, "Longitude (deg)");
  // With the constructor defaults, a 10 kV node has the band 0.9 to 1.1 p.u., which is 9 to 11 kV.
  cls.def_property("vm_min", &C::getVmMin, &C::setVmMin,
                   "Lowest voltage magnitude (p.u.) an OPF allows at the node");
  cls.def_property("vm_max", &C::getVmMax, &C::setVmMax,
                   "Highest voltage magnitude (p.u.) an OPF allows at the node");
  // The default limits of -6.28 and 6.28 rad are just under one full turn each way (2 pi is about
  // 6.2832).
  cls.def_property("va_min", &C::getVaMin, &C::setVaMin,
                   "Lowest voltage angle (rad) an OPF allows at the node");
  cls.def_property("va_max", &C::getVaMax, &C::setVaMax,
                   "Highest voltage angle (rad) an OPF allows at the node");
  // Radians here, but degrees for latitude and longitude: an angle of 30 degrees is entered as
  // 0.5236.
  cls.def_property("va_set", &C::getVaSet, &C::setVaSet,
                   "Voltage angle (rad) a slack node holds, 0 by default; its magnitude is the set "
                   "point of its unit (1 without one). Several slack nodes of one island each hold "
                   "their own angle and share the island's slack power as their voltages dictate. "
                   "Read only where slack is True.");
  // None reaches the setter as an empty shared_ptr. Any other value refers to the same Area object
  // that Python holds, not to a duplicate made for the call.
  cls.def_property("area", &C::getArea, &C::setArea,
                   "The Area the node belongs to, or None; the area of its bus in a compiled "
                   "circuit.");
  cls.def_property("zone", &C::getZone, &C::setZone,
                   "The Zone the node belongs to, or None; the zone of its bus in a compiled "
                   "circuit.");
}

void registerConnectivityNodeBindings(py::module_& m) {
  using C = ConnectivityNode;
  auto cls = modelClass<C, Device>(
      m, "ConnectivityNode",
      "A connection point of the node-breaker model: devices and breakers attach to "
      "connectivity nodes (their `cn`, `cn_from`, `cn_to`), and TopologyProcessor reduces the "
      "nodes joined by closed breakers to one CalculationNode.");
  // The bus bar is not an argument. A new node has to be given one through bus_bar; without it,
  // the node counts as a topology node of its own.
  cls.def(py::init<std::string, std::string, std::string, uint64_t, bool>(),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("time_steps") = 1, py::arg("dc") = false,
          "A connectivity node of time_steps steps; dc marks a node of a DC grid.");
  cls.def_property("dc", &C::getDc, &C::setDc, "True for a node of a DC grid.");
  // Sharing a BusBar joins nodes without any breaker between them. If a and b both name bar X and
  // a closed breaker joins b to c, then a, b and c end up in one calculation node.
  cls.def_property("bus_bar", &C::getBusBar, &C::setBusBar,
                   "The BusBar this node belongs to, or None; the nodes of one bus bar form one "
                   "topology node.");
}

void registerBusBarBindings(py::module_& m) {
  using C = BusBar;
  auto cls = modelClass<C, Device>(
      m, "BusBar",
      "A bus bar of a substation in the node-breaker model; its connectivity nodes and the "
      "nodes joined to them by closed breakers form one calculation node.");
  // The DC flag is set by the constructor only; it has no property.
  cls.def(py::init<std::string, std::string, std::string, uint64_t, bool>(),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("time_steps") = 1, py::arg("dc") = false,
          "A bus bar of time_steps steps; dc marks a DC bus bar (it has no property).");
  // The bar has no substation property of its own; its substation is reached through the level set
  // here.
  cls.def_property("voltage_level", &C::getVoltageLevel, &C::setVoltageLevel,
                   "The VoltageLevel it belongs to, or None.");
}

void registerSubstationBindings(py::module_& m) {
  using C = Substation;
  auto cls = modelClass<C, Device>(
      m, "Substation",
      "A substation record: where it lies and which regional records it belongs to.");
  // Links and coordinates are not arguments, so they are filled in through the properties below.
  cls.def(py::init<std::string, std::string, std::string, uint64_t>(), py::arg("uuid") = "",
          py::arg("secondary_id") = "", py::arg("name") = "", py::arg("time_steps") = 1,
          "A substation with no links and position (0, 0).");
  // The six links are separate properties, and none is derived from another at this layer: a
  // caller who sets a municipality also sets the region and country if they are needed.
  cls.def_property("area", &C::getArea, &C::setArea, "Associated Area (optional)");
  cls.def_property("zone", &C::getZone, &C::setZone, "Associated Zone (optional)");
  cls.def_property("community", &C::getCommunity, &C::setCommunity,
                   "Associated Community (optional)");
  cls.def_property("country", &C::getCountry, &C::setCountry, "Associated Country (optional)");
  cls.def_property("region", &C::getRegion, &C::setRegion, "Associated Region (optional)");
  cls.def_property("municipality", &C::getMunicipality, &C::setMunicipality,
                   "Associated Municipality (optional)");
  cls.def_property("latitude", &C::getLatitude, &C::setLatitude, "Latitude (deg)");
  cls.def_property("longitude", &C::getLongitude, &C::setLongitude, "Longitude (deg)");
}

void registerVoltageLevelBindings(py::module_& m) {
  using C = VoltageLevel;
  auto cls = modelClass<C, Device>(
      m, "VoltageLevel", "A voltage level of a substation, holding its bus bars.");
  // nominal_voltage is the fifth argument here but the sixth of CalculationNode, which has
  // active_default before it. Positional calls therefore cannot be carried over from one class to
  // the other.
  cls.def(py::init<std::string, std::string, std::string, uint64_t, double>(),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("time_steps") = 1, py::arg("nominal_voltage") = 10.0,
          "A voltage level of nominal_voltage kV.");
  cls.def_property("nominal_voltage", &C::getNominalVoltage, &C::setNominalVoltage,
                   "Nominal voltage (kV)");
  // The constructor takes no substation, so a new level has to be linked through this property.
  cls.def_property("substation", &C::getSubstation, &C::setSubstation,
                   "Associated Substation object");
}

}  // namespace tarvik::bindings
