#include <sstream>
#include <string>
#include <tuple>

#include "common/table.h"
#include "registration.h"
#include "repository/return_value.h"

namespace tarvik::bindings {

std::string tabulateTableToString(const Table& table) {
  std::ostringstream out;
  out << table;
  return out.str();
}

std::tuple<uint64_t, uint64_t> tabulateTableShape(const Table& table) {
  return textShape(tabulateTableToString(table));
}

void registerTabulateTableBindings(py::module_& m) {
  py::class_<Table>(m, "TabulateTable", py::module_local())
      .def(py::init<>())
      .def("__str__", &tabulateTableToString)
      .def_property_readonly("shape", &tabulateTableShape);
}

void registerReturnValueBoolBindings(py::module_& m) {
  using ReturnValueBool = ReturnValue<bool>;
  py::class_<ReturnValueBool>(m, "ReturnValueBool", py::module_local())
      .def(py::init<bool, std::string, bool>(), py::arg("value"), py::arg("message"), py::arg("ok"))
      .def_property_readonly("message", [](const ReturnValueBool& r) { return r.message; })
      .def_property_readonly("ok", [](const ReturnValueBool& r) { return r.ok; })
      .def_property_readonly("value", [](const ReturnValueBool& r) { return r.value; });
}

}  // namespace tarvik::bindings
