#pragma once

// The call path shared by every grid-model class: how a class is registered, how arguments that
// must not be None are refused, how positions taken from Python are checked, and the member
// families of time-series properties. A device binding states each property in one line:
//
//   auto cls = modelClass<Load, InjectionDevice>(m, "Load");
//   defSeries(cls, "P", "P", &Load::getPProfile, {"Array of active power (MW)"});
//   defProfile(cls, "calc_node", &Load::getCalcNodeProfile, "Array of ...");          // live view
//   cls.def_property("build_status", &T::getBuildStatus, setterRefusingNone(cls, &T::setX), "");

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "converters.h"
#include "model/profile_accessors.h"

namespace tarvik::bindings {

// Every grid-model class is held by shared pointer, so the containers, the links between objects
// and Python share one engine object, and it is private to this module.
template <typename T, typename... Bases>
using ModelClass = py::class_<T, Bases..., std::shared_ptr<T>>;

template <typename T, typename... Bases>
ModelClass<T, Bases...> modelClass(py::handle scope, const char* name, const char* doc = "") {
  return ModelClass<T, Bases...>(scope, name, py::module_local(), doc);
}

template <typename T>
inline constexpr bool kIsSharedPtr = false;
template <typename T>
inline constexpr bool kIsSharedPtr<std::shared_ptr<T>> = true;

// A value argument. None stands for an empty link where the value is a shared pointer; anywhere
// else None is refused, so the caller gets TypeError (incompatible arguments) rather than a
// RuntimeError without a message.
template <typename T>
py::arg valueArg(const char* name) {
  return py::arg(name).none(kIsSharedPtr<T>);
}

// An argument that never accepts None (enumerations, objects taken by value or reference).
inline py::arg required(const char* name) { return py::arg(name).none(false); }

// A property setter that refuses None, for properties of enumeration or by-value object type.
template <typename Class, typename Setter>
py::cpp_function setterRefusingNone(const Class& cls, Setter setter) {
  return py::cpp_function(py::method_adaptor<typename Class::type>(setter), py::is_method(cls),
                          py::is_setter(), required("value"));
}

// The guard of every position taken from Python: it must lie below the length.
inline void checkIndex(uint64_t index, uint64_t size) {
  if (index >= size) throw std::out_of_range("invalid vector subscript");
}

// Docstrings of the four members of a time-series property P.
struct SeriesDocs {
  const char* values = "";   // P
  const char* set_all = "";  // setAllP
  const char* get_at = "";   // getPAt
  const char* set_at = "";   // setPAt
};

template <typename C, typename T>
using ProfileOf = Profile<T>& (C::*)();

// The given docstring, or the fallback where none is given.
inline std::string docOr(const char* given, const std::string& fallback) {
  return given && *given ? std::string(given) : fallback;
}

// getStemAt(t), setStemAt(t, val), setAllStem(val) of a profile member. Reads past the end of a
// sparse profile give its default; writes past the end fail with "Tarvik assertion error".
// Members without their own docstring say what they do to the property `name` (the stem where
// no name is given).
template <typename Class, typename C, typename T>
void defSeriesAt(Class& cls, const std::string& stem, ProfileOf<C, T> profile,
                 const SeriesDocs& docs = {}, const std::string& name = "") {
  const std::string of = "`" + (name.empty() ? stem : name) + "`";
  cls.def(
      ("get" + stem + "At").c_str(),
      [profile](C& self, uint64_t t) -> T { return (self.*profile)().getAt(t); }, py::arg("t"),
      docOr(docs.get_at, "The value of " + of + " at time step t, in its unit. A t past the last "
                         "step gives the default value while the series is stored sparse, "
                         "IndexError otherwise.")
          .c_str());
  cls.def(
      ("set" + stem + "At").c_str(),
      [profile](C& self, uint64_t t, const T& val) { (self.*profile)().setAt(t, val); },
      py::arg("t"), valueArg<T>("val"),
      docOr(docs.set_at, "Set " + of + " at time step t to val, in its unit. RuntimeError when "
                         "t is not below time_steps.")
          .c_str());
  cls.def(
      ("setAll" + stem).c_str(), [profile](C& self, const T& val) { (self.*profile)().fill(val); },
      valueArg<T>("val"),
      docOr(docs.set_all, "Set " + of + " to val at every time step, in its unit.").c_str());
}

// A double or unsigned time-series property alone: P reads all values as a new numpy array and
// is assigned from exactly time_steps values (ValueError otherwise).
template <typename Class, typename C, typename T>
void defSeriesValues(Class& cls, const char* name, ProfileOf<C, T> profile, const char* doc) {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, arma::uword>);
  cls.def_property(
      name, [profile](C& self) { return (self.*profile)().toVec(); },
      [profile, name](C& self, const arma::Col<T>& values) {
        assignProfileValues(self, (self.*profile)(), values, name);
      },
      (std::string(doc) + "\nOne value per time step: reads as a new numpy array of time_steps "
                          "values; assigning takes exactly time_steps values (ValueError "
                          "otherwise).")
          .c_str());
}

// The property P with the per-step members.
template <typename Class, typename C, typename T>
void defSeries(Class& cls, const char* name, const std::string& stem, ProfileOf<C, T> profile,
               const SeriesDocs& docs = {}) {
  defSeriesValues(cls, name, profile, docs.values);
  defSeriesAt(cls, stem, profile, docs, name);
}

// What reading a profile-valued property gives: the device's own profile (writes through it
// change the device, and it keeps the device alive) or a new copy.
enum class ProfileRead { View, Copy };

// A property whose value is a whole profile (calculation-node and enumeration profiles). It is
// assigned from a profile of exactly time_steps values, else RuntimeError "different time steps
// when adding component :/".
template <typename Class, typename C, typename T>
void defProfile(Class& cls, const char* name, ProfileOf<C, T> profile, const char* doc,
                ProfileRead read = ProfileRead::View) {
  auto set = setterRefusingNone(cls, [profile](C& self, const Profile<T>& given) {
    assignProfile(self, (self.*profile)(), given);
  });
  if (read == ProfileRead::View) {
    cls.def_property(
        name, [profile](C& self) -> Profile<T>& { return (self.*profile)(); }, set,
        (std::string(doc) + "\nOne value per time step. Reads as the device's own profile "
                            "(writes through it change the device); assigning takes a profile "
                            "of exactly time_steps values (RuntimeError otherwise).")
            .c_str());
  } else {
    cls.def_property(
        name, [profile](C& self) { return std::make_shared<Profile<T>>((self.*profile)()); }, set,
        (std::string(doc) + "\nOne value per time step. Reads as a copy (writes to it do not "
                            "change the device); assigning takes a profile of exactly time_steps "
                            "values (RuntimeError otherwise).")
            .c_str());
  }
}

// __str__ and __repr__ of a device: its name.
template <typename Class>
void defNameText(Class& cls) {
  cls.def("__str__", &Device::getName);
  cls.def("__repr__", &Device::getName);
}

}  // namespace tarvik::bindings
