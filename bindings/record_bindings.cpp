/*
 * Binds the descriptive records of a grid model: the regional hierarchy, technology labels, and
 * contingencies and investments with their groups. Two templates supply the constructor that
 * similar records share, and the individual functions add the link to a parent or the fields of
 * their own. Links between records are object references, while the device that a contingency or
 * investment concerns is named by its uuid text. Device is the base class throughout, so it has to
 * be registered before any of these functions runs.
 */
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
ModelClass<T, Device> registerRegionalRecord(py::module_& m, const char* name, const char* doc) {
  // T needs a constructor taking three strings and a step count in this order. The strings are
  // told apart by position only, so swapping two of the names below would compile and silently
  // exchange, for example, uuid and name.
  auto cls = modelClass<T, Device>(m, name, doc);
  cls.def(py::init<std::string, std::string, std::string, uint64_t>(), py::arg("uuid"),
          py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"),
          "A record with this identity; every argument is required.");
  // The class object is a handle to the Python type, so the returned copy still refers to the type
  // just registered. Callers chain further properties on it, or drop it when the record has none.
  return cls;
}

// A group record: the identity arguments and a category.
template <typename T>
void registerGroup(py::module_& m, const char* name, const char* doc, const char* category_doc) {
  // Returns nothing, unlike the regional helper, because category is the one property added to a
  // group. Its description is a parameter since its use differs between the two kinds of group.
  auto cls = modelClass<T, Device>(m, name, doc);
  cls.def(py::init<std::string, std::string, std::string, uint64_t, std::string>(),
          py::arg("uuid"), py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"),
          py::arg("category"), "A group with this identity and category; every argument is required.");
  cls.def_property("category", &T::getCategory, &T::setCategory, category_doc);
}

}  // namespace

void registerAreaBindings(py::module_& m) {
  registerRegionalRecord<Area>(
      m, "Area",
      "A control area: calculation nodes (`area`) and zones belong to one; a compiled circuit "
      "numbers the areas in the order of HybridCircuit.areas.");
}

void registerZoneBindings(py::module_& m) {
  // The link runs from child to parent: a zone holds its area, and no list of zones is bound on
  // Area. Registering the parent class first lets the generated signature show its Python name;
  // the same holds for the country, community and region links below.
  registerRegionalRecord<Zone>(m, "Zone",
                               "A zone within an area; calculation nodes (`zone`) belong to one.")
      .def_property("area", &Zone::getArea, &Zone::setArea,
                    "The Area this zone belongs to, or None.");
}

void registerCountryBindings(py::module_& m) {
  registerRegionalRecord<Country>(m, "Country", "A country record; communities belong to one.");
}

void registerCommunityBindings(py::module_& m) {
  registerRegionalRecord<Community>(m, "Community",
                                    "A community within a country; regions belong to one.")
      .def_property("country", &Community::getCountry, &Community::setCountry,
                    "The Country this community belongs to, or None.");
}

void registerRegionBindings(py::module_& m) {
  registerRegionalRecord<Region>(m, "Region",
                                 "A region within a community; municipalities belong to one.")
      .def_property("community", &Region::getCommunity, &Region::setCommunity,
                    "The Community this region belongs to, or None.");
}

void registerMunicipalityBindings(py::module_& m) {
  registerRegionalRecord<Municipality>(m, "Municipality", "A municipality within a region.")
      .def_property("region", &Municipality::getRegion, &Municipality::setRegion,
                    "The Region this municipality belongs to, or None.");
}

void registerDeviceTechnologyBindings(py::module_& m) {
  registerRegionalRecord<DeviceTechnology>(
      m, "DeviceTechnology",
      "A technology label (e.g. wind, hydro) that injection devices refer to through "
      "`device_technology`.");
}

// A group does not list its members here. Membership is set on each Contingency through its group
// property, so moving a change to another case means editing the change and not the group.
void registerContingenciesGroupBindings(py::module_& m) {
  registerGroup<ContingenciesGroup>(
      m, "ContingenciesGroup",
      "One outage case of a contingency analysis: the Contingency records whose `group` is this "
      "group are applied together. The analysis runs one case per group of "
      "HybridCircuit.contingency_groups, in that order.",
      "Free text classifying the group (e.g. \"N-1\"); no analysis reads it.");
}

void registerContingencyBindings(py::module_& m) {
  using C = Contingency;
  auto cls = modelClass<C, Device>(
      m, "Contingency",
      "One change of an outage case: the property `prop` of the device `device_uuid` takes "
      "`value`. Add it to HybridCircuit.contingencies with its ContingenciesGroup in "
      "contingency_groups.");
  // The group is passed as a shared_ptr, so several changes can refer to one group and each keeps
  // it alive. The argument is required, but pybind11 accepts None for it and passes an empty
  // pointer. Four of the parameters before value and group are plain strings besides the name, and
  // only their order tells them apart.
  cls.def(py::init<std::string, std::string, std::string, uint64_t, std::string, std::string,
                   double, std::shared_ptr<ContingenciesGroup>>(),
          py::arg("uuid"), py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"),
          py::arg("device_uuid"), py::arg("prop"), py::arg("value"), py::arg("group"),
          "A change of prop of the device with uuid device_uuid to value, in the case group.");
  // The device is identified by text alone, and this binding looks nothing up, so the uuid can be
  // set before or after the device is added to a circuit.
  cls.def_property("device_uuid", &C::getDeviceUuid, &C::setDeviceUuid,
                   "Uuid of the branch or generator the change applies to.");
  cls.def_property("group", &C::getGroup, &C::setGroup,
                   "The ContingenciesGroup (outage case) this change belongs to; a change without "
                   "a group is in no case.");
  // The property decides how value is read, so the two have to be changed together. For a
  // generator at 50 MW, "%" with -20 means 40 MW, and "perc" with 80 means the same 40 MW;
  // switching only the name from "%" to "perc" would turn -20 into -10 MW.
  cls.def_property("prop", &C::getProp, &C::setProp,
                   "The property changed: \"active\" for a branch (the branch is opened), "
                   "\"%\" for a generator (its P changes by value percent: -100 trips it) or "
                   "\"perc\" (its P becomes value percent of itself). A run skips any other "
                   "property and writes it to its log.");
  // Stored as a double for all three meanings, so the 0 that opens a branch is the number 0.0 and
  // not a bool.
  cls.def_property("value", &C::getValue, &C::setValue,
                   "The value the property takes: percent for \"%\" and \"perc\"; for "
                   "\"active\" the branch's state, 0 to open it (the AC contingency analysis "
                   "applies the value, the linear analyses and the linear OPF open the branch "
                   "whatever it is).");
}

void registerInvestmentsGroupBindings(py::module_& m) {
  registerGroup<InvestmentsGroup>(
      m, "InvestmentsGroup",
      "A group of Investment records built together; stored and saved, no analysis reads it.",
      "Free text classifying the group.");
}

// Has the same shape as a contingency: a device named by uuid and a shared group, with two costs
// in place of the property and value.
void registerInvestmentBindings(py::module_& m) {
  using C = Investment;
  auto cls = modelClass<C, Device>(
      m, "Investment",
      "A planned investment in one device, with its costs; stored and saved, no analysis reads "
      "it.");
  // Here group comes before the numbers, whereas Contingency takes it last, so positional
  // arguments cannot be carried over from one to the other. capex and opex are neighbouring
  // doubles, and exchanging them would go unnoticed by the compiler.
  cls.def(py::init<std::string, std::string, std::string, uint64_t, std::string,
                   std::shared_ptr<InvestmentsGroup>, double, double>(),
          py::arg("uuid"), py::arg("secondary_id"), py::arg("name"), py::arg("time_steps"),
          py::arg("device_uuid"), py::arg("group"), py::arg("capex"), py::arg("opex"),
          "An investment in the device with uuid device_uuid, in group, with its costs (€).");
  cls.def_property("device_uuid", &C::getDeviceUuid, &C::setDeviceUuid,
                   "Uuid of the device invested in.");
  // Assigning here replaces only this investment's reference; other investments that share the
  // former group keep theirs.
  cls.def_property("group", &C::getGroup, &C::setGroup,
                   "The InvestmentsGroup it belongs to, or None.");
  cls.def_property("capex", &C::getCapex, &C::setCapex, "Capital expenditure (€).");
  cls.def_property("opex", &C::getOpex, &C::setOpex, "Operating expenditure (€).");
}

}  // namespace tarvik::bindings
