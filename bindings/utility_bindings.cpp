/*
 * Exposes two C++ value types to Python through pybind11: console tables, whose text and shape
 * both come from one stream rendering, and bool outcomes, whose fields can be read but not
 * reassigned.
 */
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

// Measures the rendered text rather than the stored cells, so shape agrees with str(table); each
// read of the property renders the whole table again.
std::tuple<uint64_t, uint64_t> tabulateTableShape(const Table& table) {
  return textShape(tabulateTableToString(table));
}

void registerTabulateTableBindings(py::module_& m) {
  // module_local keeps this registration private to the extension module, so another module can
  // bind the same C++ type without a duplicate registration error.
  py::class_<Table>(m, "TabulateTable", py::module_local(),
                    "A console table, as NumericCircuit.getBusInfoTable() and getBranchInfoTable() return it; "
                    "str(table) renders it as text.")
      .def(py::init<>(), "An empty table.")
      .def("__str__", &tabulateTableToString, "The table rendered as text, one line per row.")
      .def_property_readonly("shape", &tabulateTableShape,
                             "(width, lines) of the rendered text: the characters of its first line and its "
                             "number of lines.");
}

void registerReturnValueBoolBindings(py::module_& m) {
  using ReturnValueBool = ReturnValue<bool>;
  // Python sees only this bool instantiation of the template; another ReturnValue<T> needs its own
  // class_ and name. The constructor arguments have no defaults, so callers must pass all three,
  // and the getters return copies.
  py::class_<ReturnValueBool>(m, "ReturnValueBool", py::module_local(),
                              "The outcome of an operation that yields a bool: the value, a message for the user "
                              "and whether the operation went well. Build one with "
                              "ReturnValueBool(value, message, ok).")
      .def(py::init<bool, std::string, bool>(), py::arg("value"), py::arg("message"), py::arg("ok"),
           "An outcome holding value, message and the success flag ok.")
      .def_property_readonly("message", [](const ReturnValueBool& r) { return r.message; },
                             "The message for the user (str).")
      .def_property_readonly("ok", [](const ReturnValueBool& r) { return r.ok; },
                             "True when the operation went well.")
      .def_property_readonly("value", [](const ReturnValueBool& r) { return r.value; },
                             "The bool the operation yields.");
}

}  // namespace tarvik::bindings
