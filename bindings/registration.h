#pragma once

#include <pybind11/pybind11.h>

// Every binding file sees the Armadillo <-> numpy/scipy casters through this header.
#include "converters.h"

// One registration function per class area. The module entry calls them in a fixed order:
// every Python base class before the classes derived from it, and every options class before
// the functions whose default argument is an instance of it.
namespace tarvik::bindings {

namespace py = pybind11;

}  // namespace tarvik::bindings
