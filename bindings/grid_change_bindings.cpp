#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "model/grid_change.h"
#include "model/grid_change_group.h"
#include "model/grid_changes.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// A read-write property over a field of a record; the setter refuses None.
template <auto Field, typename Class>
void defField(Class& cls, const char* name) {
  using C = typename Class::type;
  using V = std::remove_cvref_t<decltype(std::declval<C&>().*Field)>;
  cls.def_property(
      name, [](const C& self) -> const V& { return self.*Field; },
      setterRefusingNone(cls, [](C& self, const V& value) { self.*Field = value; }));
}

// A list property of records: reading gives the stored records themselves (shared, so a record
// read stays valid however the list changes later); assigning stores copies of the given ones.
template <typename C, typename T, typename Records>
void defRecordList(ModelClass<C>& cls, const char* name, const Records& (C::*get)() const,
                   void (C::*set)(const std::vector<T>&)) {
  // Taken as shared pointers so that a None element reaches the check below as an empty one.
  auto assign = [name, set](C& self, const std::vector<std::shared_ptr<T>>& given) {
    std::vector<T> copies;
    copies.reserve(given.size());
    for (const auto& record : given) {
      if (!record) throw py::type_error(std::string(name) + ": None is not a record");
      copies.push_back(*record);
    }
    (self.*set)(copies);
  };
  cls.def_property(name, get, setterRefusingNone(cls, assign));
}

}  // namespace

void registerActionEnum(py::module_& m) {
  py::enum_<Action>(m, "Action", py::module_local())
      .value("ActionModify", ActionModify)
      .value("ActionAdd", ActionAdd)
      .value("ActionDelete", ActionDelete)
      .export_values();
}

void registerIntervalTypeEnum(py::module_& m) {
  py::enum_<IntervalType>(m, "IntervalType", py::module_local())
      .value("Custom", Custom)
      .value("TypeAll", TypeAll)
      .value("FromT0", FromT0)
      .value("UntilT1", UntilT1)
      .export_values();
}

void registerChangeablePropertyEnum(py::module_& m) {
  py::enum_<ChangeableProperty>(m, "ChangeableProperty", py::module_local())
      .value("Active", Active)
      .export_values();
}

void registerGridChangeBindings(py::module_& m) {
  using Value = ChangeableValue::Alternatives;

  auto change = modelClass<GridChange>(m, "GridChange");
  change.def(py::init<std::string, ChangeableProperty, Value, IntervalType, uint64_t, uint64_t>(),
             py::arg("uuid"), required("property"), required("value"),
             required("interval_type"), py::arg("t0"), py::arg("t1"));
  defField<&GridChange::uuid>(change, "uuid");
  defField<&GridChange::property>(change, "property");
  // The active alternative as str, int, float or a new numpy array.
  change.def_property(
      "value", [](const GridChange& self) -> const Value& { return self.value; },
      setterRefusingNone(change, [](GridChange& self, Value value) {
        self.value = ChangeableValue(std::move(value));
      }));
  defField<&GridChange::interval_type>(change, "interval_type");
  defField<&GridChange::t0>(change, "t0");
  defField<&GridChange::t1>(change, "t1");

  auto group = modelClass<GridChangeGroup>(m, "GridChangeGroup");
  group.def(py::init<>());
  group.def("add", &GridChangeGroup::add, required("change"));
  defRecordList(group, "changes", &GridChangeGroup::getChanges, &GridChangeGroup::setChanges);

  auto changes = modelClass<GridChanges>(m, "GridChanges");
  changes.def(py::init<>());
  defRecordList(changes, "groups", &GridChanges::getGroups, &GridChanges::setGroups);
}

}  // namespace tarvik::bindings
