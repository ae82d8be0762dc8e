#include <string>

#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// An enumeration class of this module: a type with pybind11's table of named values.
bool isEnumClass(const py::handle& attribute) {
  return py::isinstance<py::type>(attribute) && py::hasattr(attribute, "__entries");
}

}  // namespace

// pybind11 builds an enumeration from any integer, so BusType(99) would pass every check typed on
// BusType and reach the engine as a value no switch knows. Each enumeration's constructor is
// wrapped: an integer that names no member fails with ValueError before the object exists.
void registerEnumValueGuards(py::module_& m) {
  for (const py::handle name : m.attr("__dir__")()) {
    const py::object cls = m.attr(name);
    if (!isEnumClass(cls)) continue;
    py::set allowed;
    for (const auto item : py::dict(cls.attr("__entries")))
      allowed.add(py::int_(item.second.cast<py::tuple>()[0]));
    const py::object original = cls.attr("__init__");
    const std::string type_name = py::str(name);
    cls.attr("__init__") = py::cpp_function(
        [original, allowed, type_name](const py::object& self, const py::int_& value) {
          if (!allowed.contains(value))
            throw py::value_error(py::str(value).cast<std::string>() + " is not a valid " + type_name);
          original(self, value);
        },
        py::is_method(cls), py::name("__init__"), py::arg("value"));
    // The two members every enumeration has, with what they hold.
    const py::object property = py::module_::import("builtins").attr("property");
    const py::object own = cls.attr("__dict__");
    cls.attr("name") = property(own["name"].attr("fget"), py::none(), py::none(),
                                "The member's name as a str: the text after '" + type_name + ".'.");
    cls.attr("value") = property(own["value"].attr("fget"), py::none(), py::none(),
                                 "The member's integer code, as files and arrays store it; " + type_name +
                                     "(code) gives the member back.");
  }
}

}  // namespace tarvik::bindings
