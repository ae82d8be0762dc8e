#include <pybind11/stl.h>

#include "lp_interface/lp_solve.h"
#include "lp_interface/solver_library.h"
#include "registration.h"

namespace tarvik::bindings {

// The interpreter's install folders, where the solver wheels keep their libraries: sysconfig's
// purelib and platlib, and the user site folder when enabled (never sys.path, never the working
// folder). Only the names are kept; nothing is searched before a solver is asked for.
inline void handSolverPackageFolders() {
  namespace py = pybind11;
  std::vector<std::string> folders;
  const py::object sysconfig = py::module_::import("sysconfig");
  for (const char* key : {"purelib", "platlib"}) folders.push_back(sysconfig.attr("get_path")(key).cast<std::string>());
  const py::object site = py::module_::import("site");
  if (py::bool_(site.attr("ENABLE_USER_SITE")))
    folders.push_back(site.attr("getusersitepackages")().cast<std::string>());
  setSolverPackageFolders(folders);
}

void registerLpSolverFunctions(py::module_& m) {
  handSolverPackageFolders();
  m.def("getAvailableSolverStrList", &getAvailableSolverStrList,
        "The names of the LP solvers usable in this process; \"HIGHS\" is always last.");
}

}  // namespace tarvik::bindings
