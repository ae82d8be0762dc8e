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
  auto cls = modelClass<C, Device>(m, "CalculationNode");
  cls.def(py::init<std::string, std::string, std::string, uint64_t, arma::uword, double, bool,
                   bool, double, double, double, double, double, double, std::shared_ptr<Area>,
                   std::shared_ptr<Zone>>(),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("time_steps") = 1, py::arg("active_default") = 1,
          py::arg("nominal_voltage") = 10.0, py::arg("dc") = false, py::arg("slack") = false,
          py::arg("vm_min") = 0.9, py::arg("vm_max") = 1.1, py::arg("va_min") = -6.28,
          py::arg("va_max") = 6.28, py::arg("lat") = 0.0, py::arg("lon") = 0.0,
          py::arg("area") = py::none(), py::arg("zone") = py::none());
  defSeries(cls, "active", "Active", &C::getActiveProfile, {"Array of active values"});
  cls.def_property("nominal_voltage", &C::getNominalVoltage, &C::setNominalVoltage,
                   "Nominal voltage (kV)");
  cls.def_property("dc", &C::getDc, &C::setDc, "is this DC calculation node?");
  cls.def_property("slack", &C::getSlack, &C::setSlack, "is this a Slack node?");
  cls.def_property("latitude", &C::getLatitude, &C::setLatitude, "Latitude (deg)");
  cls.def_property("longitude", &C::getLongitude, &C::setLongitude, "Longitude (deg)");
  cls.def_property("vm_min", &C::getVmMin, &C::setVmMin, "Minimum voltage module (p.u.)");
  cls.def_property("vm_max", &C::getVmMax, &C::setVmMax, "Maximum voltage module (p.u.)");
  cls.def_property("va_min", &C::getVaMin, &C::setVaMin, "Minimum voltage angle (rad)");
  cls.def_property("va_max", &C::getVaMax, &C::setVaMax, "Maximum voltage angle (rad)");
  cls.def_property("area", &C::getArea, &C::setArea, "Area object pointer");
  cls.def_property("zone", &C::getZone, &C::setZone, "Zone object pointer");
}

void registerConnectivityNodeBindings(py::module_& m) {
  using C = ConnectivityNode;
  auto cls = modelClass<C, Device>(m, "ConnectivityNode");
  cls.def(py::init<std::string, std::string, std::string, uint64_t, bool>(),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("time_steps") = 1, py::arg("dc") = false);
  cls.def_property("dc", &C::getDc, &C::setDc, "is this a DC connectivity node?");
  cls.def_property("bus_bar", &C::getBusBar, &C::setBusBar, "Associated BusBar object");
}

void registerBusBarBindings(py::module_& m) {
  using C = BusBar;
  auto cls = modelClass<C, Device>(m, "BusBar");
  // The DC flag is set by the constructor only; it has no property.
  cls.def(py::init<std::string, std::string, std::string, uint64_t, bool>(),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("time_steps") = 1, py::arg("dc") = false);
  cls.def_property("voltage_level", &C::getVoltageLevel, &C::setVoltageLevel,
                   "VoltageLevel pointer");
}

void registerSubstationBindings(py::module_& m) {
  using C = Substation;
  auto cls = modelClass<C, Device>(m, "Substation");
  cls.def(py::init<std::string, std::string, std::string, uint64_t>(), py::arg("uuid") = "",
          py::arg("secondary_id") = "", py::arg("name") = "", py::arg("time_steps") = 1);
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
  auto cls = modelClass<C, Device>(m, "VoltageLevel");
  cls.def(py::init<std::string, std::string, std::string, uint64_t, double>(),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("time_steps") = 1, py::arg("nominal_voltage") = 10.0);
  cls.def_property("nominal_voltage", &C::getNominalVoltage, &C::setNominalVoltage,
                   "Nominal voltage (kV)");
  cls.def_property("substation", &C::getSubstation, &C::setSubstation,
                   "Associated Substation object");
}

}  // namespace tarvik::bindings
