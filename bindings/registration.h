#pragma once

#include <pybind11/pybind11.h>

// Every binding file sees the Armadillo <-> numpy/scipy casters through this header.
#include "converters.h"

// One registration function per class area. The module entry calls them in a fixed order:
// every Python base class before the classes derived from it, and every options class before
// the functions whose default argument is an instance of it.
namespace tarvik::bindings {

namespace py = pybind11;

// Utility classes
void registerTabulateTableBindings(py::module_& m);
void registerReturnValueBoolBindings(py::module_& m);

// Power-flow enums
void registerReactivePowerControlModeEnum(py::module_& m);
void registerTapsControlModeEnum(py::module_& m);
void registerSolverTypeEnum(py::module_& m);

// Power flow
void registerPowerFlowOptionsBindings(py::module_& m);
void registerPowerFlowMathFunctions(py::module_& m);

}  // namespace tarvik::bindings
