#include <pybind11/stl.h>

#include "lp_interface/lp_solve.h"
#include "registration.h"

namespace tarvik::bindings {

void registerLpSolverFunctions(py::module_& m) {
  m.def("getAvailableSolverStrList", &getAvailableSolverStrList,
        "The names of the LP solvers usable in this process; \"HIGHS\" is always last.");
}

}  // namespace tarvik::bindings
