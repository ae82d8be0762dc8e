#pragma once

#include <pybind11/pybind11.h>

namespace tarvik::bindings {

namespace py = pybind11;

// A Python enumeration whose members equal their integer codes (BusType.PQ == 1 and
// BusType.PQ != 2), as the module has always offered for these types. pybind11 gives that only to
// enumerations that convert to int implicitly, which a scoped C++ enumeration does not; so the
// comparisons are defined again here, the three overloads of each in pybind11's own order: a member
// of the same type or None, then an integer, then anything else (never equal). The rest of the
// enumeration (hash, int(), E(code), pickling, no ordering) is pybind11's, unchanged.
template <class E>
py::enum_<E> withIntegerEquality(py::enum_<E> type) {
  using Code = typename py::enum_<E>::Scalar;
  py::delattr(type, "__eq__");
  py::delattr(type, "__ne__");
  type.def("__eq__", [](E a, E* b) { return b != nullptr && a == *b; }, py::arg("other"), py::pos_only());
  type.def("__ne__", [](E a, E* b) { return b == nullptr || a != *b; }, py::arg("other"), py::pos_only());
  type.def("__eq__", [](E a, Code b) { return static_cast<Code>(a) == b; }, py::arg("other"), py::pos_only());
  type.def("__ne__", [](E a, Code b) { return static_cast<Code>(a) != b; }, py::arg("other"), py::pos_only());
  type.def("__eq__", [](E, const py::object&) { return false; }, py::arg("other"), py::pos_only());
  type.def("__ne__", [](E, const py::object&) { return true; }, py::arg("other"), py::pos_only());
  return type;
}

}  // namespace tarvik::bindings
