// A test-only module that reaches the ZIP and tar layers of the model container directly, so that
// Python's zipfile and tarfile can check them in both directions without a model inside.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "io/model_container.h"
#include "io/zip_archive.h"

namespace py = pybind11;

PYBIND11_MODULE(_tarvik_archive_check, m) {
  m.def("extract_zip_entry", &tarvik::extractZipEntry, py::arg("archive"), py::arg("entry"),
        py::arg("destination"));
  m.def("store_zip_entry", &tarvik::storeZipEntry, py::arg("archive"), py::arg("source"),
        py::arg("entry"));
  // (name, type character, size) of every tar entry of a container, in archive order.
  m.def(
      "tar_entries",
      [](const std::string& archive, const std::string& tar) {
        tarvik::TarArchiveReader reader(archive, tar);
        std::vector<std::tuple<std::string, std::string, uint64_t>> entries;
        for (const auto& e : reader.entries())
          entries.emplace_back(e.name, std::string(1, static_cast<char>(e.type)), e.size);
        return entries;
      },
      py::arg("archive"), py::arg("tar"));
  m.def(
      "extract_all",
      [](const std::string& archive, const std::string& tar, const std::string& folder) {
        tarvik::TarArchiveReader reader(archive, tar);
        reader.extractAll(folder);
      },
      py::arg("archive"), py::arg("tar"), py::arg("folder"));
  m.def(
      "read_entry",
      [](const std::string& archive, const std::string& tar, const std::string& name) {
        tarvik::TarArchiveReader reader(archive, tar);
        return py::bytes(reader.readEntry(name));
      },
      py::arg("archive"), py::arg("tar"), py::arg("name"));
  // Packs (file path, entry name) pairs into the container, in the given order.
  m.def(
      "pack",
      [](const std::string& archive, const std::string& tar,
         const std::vector<std::pair<std::string, std::string>>& files) {
        tarvik::TarArchiveWriter writer(archive, tar);
        for (const auto& [path, name] : files) writer.addFile(path, name);
        writer.close();
      },
      py::arg("archive"), py::arg("tar"), py::arg("files"));
}
