/*
 * Exposes what-if changes to Python in three nested layers: a GridChange sets one property over a
 * span of steps, a GridChangeGroup holds changes applied together, and GridChanges holds the
 * groups. Two helpers define the repeated kinds of property, defField for a plain field and
 * defRecordList for a list of records. Lists take copies when written and hand out the stored
 * records when read, so an edit reaches a group through a record read from it, not through the one
 * first passed in.
 */
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "model/grid_change.h"
#include "model/grid_change_group.h"
#include "model/grid_changes.h"
#include "enum_support.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// A read-write property over a field of a record; the setter refuses None.
template <auto Field, typename Class>
void defField(Class& cls, const char* name, const char* doc) {
  using C = typename Class::type;
  using V = std::remove_cvref_t<decltype(std::declval<C&>().*Field)>;
  // Field is a template argument, so both lambdas reach the member without a capture and the type
  // V follows from it; a further field needs one call and no accessor in the record.
  cls.def_property(
      name, [](const C& self) -> const V& { return self.*Field; },
      setterRefusingNone(cls, [](C& self, const V& value) { self.*Field = value; }), doc);
}

// A list property of records: reading gives the stored records themselves (shared, so a record
// read stays valid however the list changes later); assigning stores copies of the given ones.
template <typename C, typename T, typename Records>
void defRecordList(ModelClass<C>& cls, const char* name, const Records& (C::*get)() const,
                   void (C::*set)(const std::vector<T>&), const char* doc) {
  // Taken as shared pointers so that a None element reaches the check below as an empty one.
  auto assign = [name, set](C& self, const std::vector<std::shared_ptr<T>>& given) {
    // The copies are complete before the setter runs, so a None anywhere in the list, as in [a,
    // None, b], raises TypeError and leaves the stored list as it was.
    std::vector<T> copies;
    copies.reserve(given.size());
    for (const auto& record : given) {
      if (!record) throw py::type_error(std::string(name) + ": None is not a record");
      copies.push_back(*record);
    }
    (self.*set)(copies);
  };
  cls.def_property(name, get, setterRefusingNone(cls, assign), doc);
}

}  // namespace

// export_values also puts the member names into the module itself, so a new name must differ from
// the module's other attributes, or one would replace the other.
void registerActionEnum(py::module_& m) {
  withIntegerEquality(py::enum_<Action>(m, "Action", py::module_local(),
                                         "What a change does to a device: modify, add or delete it. Kept for model "
                                         "files; no operation of this module takes it."))
      .value("ActionModify", Action::ActionModify, "Modify the device")
      .value("ActionAdd", Action::ActionAdd, "Add the device")
      .value("ActionDelete", Action::ActionDelete, "Delete the device")
      .export_values();
}

// For a device of N = 24 steps with t0 = 3 and t1 = 6, Custom covers steps 3, 4 and 5, FromT0
// covers 3 to 23, UntilT1 covers 0 to 5, and TypeAll covers 0 to 23 whatever t0 and t1 hold.
void registerIntervalTypeEnum(py::module_& m) {
  withIntegerEquality(py::enum_<IntervalType>(m, "IntervalType", py::module_local(),
                                               "The time steps a GridChange covers, for a device of N steps."))
      .value("Custom", IntervalType::Custom, "Steps t0 <= t < t1")
      .value("TypeAll", IntervalType::TypeAll, "Every step")
      .value("FromT0", IntervalType::FromT0, "Steps t0 <= t < N")
      .value("UntilT1", IntervalType::UntilT1, "Steps 0 <= t < t1")
      .export_values();
}

void registerChangeablePropertyEnum(py::module_& m) {
  withIntegerEquality(py::enum_<ChangeableProperty>(m, "ChangeableProperty", py::module_local(),
                                                     "The device property a GridChange sets."))
      .value("Active", ChangeableProperty::Active, "The in-service state `active` (0 or 1)")
      .export_values();
}

void registerGridChangeBindings(py::module_& m) {
  using Value = ChangeableValue::Alternatives;

  auto change = modelClass<GridChange>(
      m, "GridChange",
      "A what-if change: set one property of the branch with a given uuid to one value over a "
      "span of time steps. Build one, then apply it with HybridCircuit.applyChange or collect "
      "it in a GridChangeGroup.");
  // t0 and t1 have no default, so a TypeAll change must be given both although it covers all steps
  // anyway. Both are unsigned: pybind11 refuses a negative position with TypeError instead of
  // counting from the end.
  change.def(py::init<std::string, ChangeableProperty, Value, IntervalType, uint64_t, uint64_t>(),
             py::arg("uuid"), required("property"), required("value"),
             required("interval_type"), py::arg("t0"), py::arg("t1"),
             "A change of `property` of the device with this uuid to value over the steps "
             "interval_type, t0 and t1 select (t0 and t1 are step positions, t1 excluded).");
  defField<&GridChange::uuid>(change, "uuid", "Uuid of the device the change applies to.");
  defField<&GridChange::property>(change, "property",
                                  "The property it sets (ChangeableProperty).");
  // The active alternative as str, int, float or a new numpy array.
  change.def_property(
      "value", [](const GridChange& self) -> const Value& { return self.value; },
      setterRefusingNone(change, [](GridChange& self, Value value) {
        // The value is taken by value and moved on, which spares a second copy of a long text. Its
        // kind is not compared with the property here: a float for Active is stored and fails when
        // the change is applied.
        self.value = ChangeableValue(std::move(value));
      }),
      "The value to set: str, int, float or a numpy array as given. Applying the change to "
      "`active` needs an int (0 or 1); any other kind fails with RuntimeError.");
  defField<&GridChange::interval_type>(change, "interval_type",
                                       "Which steps it covers (IntervalType).");
  defField<&GridChange::t0>(change, "t0", "First step covered (Custom and FromT0).");
  defField<&GridChange::t1>(change, "t1",
                            "Step after the last one covered (Custom and UntilT1).");

  auto group = modelClass<GridChangeGroup>(
      m, "GridChangeGroup",
      "Grid changes applied together, in order, by HybridCircuit.applyChangeGroup.");
  group.def(py::init<>(), "An empty group.");
  group.def("add", &GridChangeGroup::add, required("change"),
            "Append a copy of the change: changing `change` afterwards does not change the "
            "group.");
  defRecordList(group, "changes", &GridChangeGroup::getChanges, &GridChangeGroup::setChanges,
                "The group's changes in order: reading gives the stored records (changing one "
                "changes the group); assigning a list stores copies (TypeError for None).");

  auto changes = modelClass<GridChanges>(
      m, "GridChanges", "An ordered list of GridChangeGroup records, one per what-if case.");
  changes.def(py::init<>(), "An empty list of groups.");
  // Unlike GridChangeGroup, this class binds no add: a list of groups is assigned whole, and the
  // setter copies each group given.
  defRecordList(changes, "groups", &GridChanges::getGroups, &GridChanges::setGroups,
                "The groups in order: reading gives the stored groups (changing one changes the "
                "list); assigning a list stores copies (TypeError for None).");
}

}  // namespace tarvik::bindings
