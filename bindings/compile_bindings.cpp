// The module functions that compile a grid model into numeric circuits, and the file handler's
// Python face, which stays a placeholder until the model file formats are part of the build.
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "io/profile_strategy.h"
#include "model/hybrid_circuit.h"
#include "numeric/circuit_compiler.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// Stands for the file handler while no file format is built in: every operation says so.
struct FileHandlerPlaceholder {
  [[noreturn]] static void unavailable() {
    throw std::runtime_error("FileHandler is not available in this build");
  }
};

}  // namespace

void registerFileHandlerBindings(py::module_& m) {
  py::enum_<ProfileStrategy>(m, "ProfileStrategy", py::module_local())
      .value("ProfileStrategyEmbedded", ProfileStrategyEmbedded)
      .value("ProfileStrategyFile", ProfileStrategyFile)
      .export_values();
  py::class_<FileHandlerPlaceholder>(m, "FileHandler", py::module_local())
      .def(py::init<>())
      .def(
          "open",
          [](FileHandlerPlaceholder&, const std::string&, uint64_t) -> HybridCircuit {
            FileHandlerPlaceholder::unavailable();
          },
          py::arg("file_name"), py::arg("nt") = 1)
      .def(
          "save", [](FileHandlerPlaceholder&, const HybridCircuit&, const std::string&) { FileHandlerPlaceholder::unavailable(); },
          py::arg("circuit"), py::arg("file_name"));
}

void registerCompileFunctions(py::module_& m) {
  m.def("compile", &compile, py::arg("circuit"), py::arg("t0") = 0, py::arg("t1") = 0);
  m.def("compileAt", &compileAt, py::arg("circuit"), py::arg("t") = 0);
}

}  // namespace tarvik::bindings
