// The file handler's Python face: the class FileHandler with ProfileStrategy, and the module
// functions openFile and saveFile. A missing file, or a missing folder to save into, reaches
// Python as FileNotFoundError.
#include <memory>
#include <string>

#include "io/file_handler.h"
#include "io/model_container.h"
#include "io/profile_strategy.h"
#include "model/hybrid_circuit.h"
#include "model_support.h"
#include "path_arg.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

void registerFileNotFoundTranslator() {
  py::register_local_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const FileNotFound& e) {
      PyErr_SetString(PyExc_FileNotFoundError, e.what());
    } catch (const FolderNotFound& e) {
      PyErr_SetString(PyExc_FileNotFoundError, e.what());
    }
  });
}

// The circuit read is moved into a new shared object, as every grid-model object is held.
std::shared_ptr<HybridCircuit> opened(HybridCircuit&& circuit) {
  return std::make_shared<HybridCircuit>(std::move(circuit));
}

}  // namespace

void registerFileHandlerBindings(py::module_& m) {
  registerFileNotFoundTranslator();
  py::enum_<ProfileStrategy>(m, "ProfileStrategy", py::module_local())
      .value("ProfileStrategyEmbedded", ProfileStrategyEmbedded)
      .value("ProfileStrategyFile", ProfileStrategyFile)
      .export_values();
  py::class_<FileHandler>(m, "FileHandler", py::module_local())
      .def(py::init<>())
      .def(
          "open",
          [](const FileHandler& handler, const PathArg& file_name, uint64_t nt) {
            return opened(handler.open(file_name, nt));
          },
          py::arg("file_name"), py::arg("nt") = 1)
      .def(
          "save",
          [](const FileHandler& handler, const HybridCircuit& circuit, const PathArg& file_name) {
            handler.save(circuit, file_name);
          },
          required("circuit"), py::arg("file_name"));
}

void registerFileFunctions(py::module_& m) {
  m.def(
      "openFile",
      [](const PathArg& file_name, uint64_t nt) { return opened(openFile(file_name, nt)); },
      py::arg("fileName"), py::arg("nt") = 1);
  m.def(
      "saveFile", [](const HybridCircuit& grid, const PathArg& file_name) { saveFile(grid, file_name); },
      required("grid"), py::arg("fileName"));
}

}  // namespace tarvik::bindings
