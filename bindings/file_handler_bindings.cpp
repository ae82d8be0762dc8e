// The file handler's Python face: the class FileHandler with ProfileStrategy, and the module
// functions openFile and saveFile. A missing file, or a missing folder to save into, reaches
// Python as FileNotFoundError.
#include <memory>
#include <string>

#include "io/file_handler.h"
#include "io/model_container.h"
#include "io/profile_strategy.h"
#include "model/hybrid_circuit.h"
#include "enum_support.h"
#include "model_support.h"
#include "path_arg.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// Gives two engine exceptions one Python kind, so a caller needs a single except clause for a
// missing file and a missing folder.
void registerFileNotFoundTranslator() {
  // pybind11 asks a module's local translators before the global ones, so these two are caught
  // before the general translation of std::exception. An exception of another type is not caught
  // here: it leaves the lambda, which pybind11 takes as the sign to ask the next translator.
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
  // circuit has a name and so is an lvalue here; without std::move the whole circuit would be
  // copied.
  return std::make_shared<HybridCircuit>(std::move(circuit));
}

}  // namespace

void registerFileHandlerBindings(py::module_& m) {
  registerFileNotFoundTranslator();
  // module_local keeps the registration private to this extension module, so another module that
  // binds the same C++ type does not clash with it at import.
  withIntegerEquality(py::enum_<ProfileStrategy>(m, "ProfileStrategy", "Where a model file keeps its devices' time series.",
                                                 py::module_local()))
      .value("ProfileStrategyEmbedded", ProfileStrategy::ProfileStrategyEmbedded, "Inside each device's document.")
      .value("ProfileStrategyFile", ProfileStrategy::ProfileStrategyFile, "In files of their own.")
      .export_values();
  py::class_<FileHandler>(m, "FileHandler",
                          "Opens and saves grid files by their extension; FileHandler() holds no state (the "
                          "module functions openFile and saveFile do the same). Paths may be str or os.PathLike.",
                          py::module_local())
      .def(py::init<>())
      .def(
          "open",
          [](const FileHandler& handler, const PathArg& file_name, uint64_t nt) {
            // The result of handler.open binds to the rvalue parameter of opened and ends in a
            // shared object of its own, so opening one file twice gives two separate circuit
            // objects.
            return opened(handler.open(file_name, nt));
          },
          py::arg("file_name"), py::arg("nt") = 1,
          "Read a grid file, chosen by its extension: .tarvik (model container), .json (outside JSON grid format, "
          "\"version\": \"3\"), .ejson3 (the same without the version check) or .raw/.RAW (PSS/E RAW). nt: "
          "number of time steps of a circuit read from RAW. Returns a new HybridCircuit. FileNotFoundError for a "
          "missing file; RuntimeError for another extension or a file that does not read.")
      .def(
          "save",
          [](const FileHandler& handler, const HybridCircuit& circuit, const PathArg& file_name) {
            // Nothing is returned, so Python gets None and a failure shows as an exception alone.
            handler.save(circuit, file_name);
          },
          required("circuit"), py::arg("file_name"),
          "Write the circuit as a .tarvik model container (the only format written). RuntimeError for another "
          "extension, FileNotFoundError when the folder does not exist.");
}

// The same work as the methods of FileHandler, without an object to build first. The keyword names
// are part of the Python interface and differ: fileName here, file_name there.
void registerFileFunctions(py::module_& m) {
  m.def(
      "openFile",
      [](const PathArg& file_name, uint64_t nt) { return opened(openFile(file_name, nt)); },
      py::arg("fileName"), py::arg("nt") = 1,
      "FileHandler().open(fileName, nt): read a .tarvik, .json, .ejson3 or PSS/E .raw grid file (nt: time steps "
      "of a RAW circuit) into a new HybridCircuit. FileNotFoundError for a missing file.");
  // The circuit's keyword is grid here and circuit in FileHandler.save, so a call by keyword
  // cannot move from one to the other unchanged.
  m.def(
      "saveFile", [](const HybridCircuit& grid, const PathArg& file_name) { saveFile(grid, file_name); },
      required("grid"), py::arg("fileName"),
      "FileHandler().save(grid, fileName): write the circuit as a .tarvik model container. RuntimeError for "
      "another extension, FileNotFoundError when the folder does not exist.");
}

}  // namespace tarvik::bindings
