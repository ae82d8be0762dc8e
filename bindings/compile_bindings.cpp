// The module functions that compile a grid model into numeric circuits.
#include <pybind11/stl.h>

#include "model/hybrid_circuit.h"
#include "numeric/circuit_compiler.h"
#include "registration.h"

namespace tarvik::bindings {

void registerCompileFunctions(py::module_& m) {
  m.def("compile", &compile, py::arg("circuit"), py::arg("t0") = 0, py::arg("t1") = 0);
  m.def("compileAt", &compileAt, py::arg("circuit"), py::arg("t") = 0);
}

}  // namespace tarvik::bindings
