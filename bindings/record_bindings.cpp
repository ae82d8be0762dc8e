#include <string>

#include "model/area.h"
#include "model/community.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/country.h"
#include "model/device_technology.h"
#include "model/investment.h"
#include "model/investments_group.h"
#include "model/municipality.h"
#include "model/region.h"
#include "model/zone.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// A regional record: a Device built from its four identity arguments, all required.
template <typename T>
ModelClass<T, Device> registerRegionalRecord(py::module_& m, const char* name) {
  auto cls = modelClass<T, Device>(m, name);
  cls.def(py::init<std::string, std::string, std::string, uint64_t>(), py::arg("uuid"),
          py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"));
  return cls;
}

// A group record: the identity arguments and a category.
template <typename T>
void registerGroup(py::module_& m, const char* name, const char* category_doc) {
  auto cls = modelClass<T, Device>(m, name);
  cls.def(py::init<std::string, std::string, std::string, uint64_t, std::string>(),
          py::arg("uuid"), py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"),
          py::arg("category"));
  cls.def_property("category", &T::getCategory, &T::setCategory, category_doc);
}

}  // namespace

void registerAreaBindings(py::module_& m) { registerRegionalRecord<Area>(m, "Area"); }

void registerZoneBindings(py::module_& m) {
  registerRegionalRecord<Zone>(m, "Zone").def_property(
      "area", &Zone::getArea, &Zone::setArea,
      "Area object to which this zone belongs to. It may be null.");
}

void registerCountryBindings(py::module_& m) { registerRegionalRecord<Country>(m, "Country"); }

void registerCommunityBindings(py::module_& m) {
  registerRegionalRecord<Community>(m, "Community")
      .def_property("country", &Community::getCountry, &Community::setCountry,
                    "Country object to which this community belongs to");
}

void registerRegionBindings(py::module_& m) {
  registerRegionalRecord<Region>(m, "Region")
      .def_property("community", &Region::getCommunity, &Region::setCommunity,
                    "Community object to which this region belongs to");
}

void registerMunicipalityBindings(py::module_& m) {
  registerRegionalRecord<Municipality>(m, "Municipality")
      .def_property("region", &Municipality::getRegion, &Municipality::setRegion,
                    "Region object to which this municipality belongs to.");
}

void registerDeviceTechnologyBindings(py::module_& m) {
  registerRegionalRecord<DeviceTechnology>(m, "DeviceTechnology");
}

void registerContingenciesGroupBindings(py::module_& m) {
  registerGroup<ContingenciesGroup>(m, "ContingenciesGroup", "Contingency group category");
}

void registerContingencyBindings(py::module_& m) {
  using C = Contingency;
  auto cls = modelClass<C, Device>(m, "Contingency");
  cls.def(py::init<std::string, std::string, std::string, uint64_t, std::string, std::string,
                   double, std::shared_ptr<ContingenciesGroup>>(),
          py::arg("uuid"), py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"),
          py::arg("device_uuid"), py::arg("prop"), py::arg("value"), py::arg("group"));
  cls.def_property("device_uuid", &C::getDeviceUuid, &C::setDeviceUuid, "Device unique identifier");
  cls.def_property("group", &C::getGroup, &C::setGroup, "Get the group");
  cls.def_property("prop", &C::getProp, &C::setProp, "Value of the property to be modified");
  cls.def_property("value", &C::getValue, &C::setValue, "Value assigned to the property");
}

void registerInvestmentsGroupBindings(py::module_& m) {
  registerGroup<InvestmentsGroup>(m, "InvestmentsGroup", "Category");
}

void registerInvestmentBindings(py::module_& m) {
  using C = Investment;
  auto cls = modelClass<C, Device>(m, "Investment");
  cls.def(py::init<std::string, std::string, std::string, uint64_t, std::string,
                   std::shared_ptr<InvestmentsGroup>, double, double>(),
          py::arg("uuid"), py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"),
          py::arg("device_uuid"), py::arg("group"), py::arg("capex"), py::arg("opex"));
  cls.def_property("device_uuid", &C::getDeviceUuid, &C::setDeviceUuid, "Device unique identifier");
  cls.def_property("group", &C::getGroup, &C::setGroup, "Get the group");
  cls.def_property("capex", &C::getCapex, &C::setCapex, "Capital expenditures");
  cls.def_property("opex", &C::getOpex, &C::setOpex, "operational expenditures");
}

}  // namespace tarvik::bindings
