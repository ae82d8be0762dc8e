// A test-only module that reaches the ZIP and tar layers of the model container directly, so that
// Python's zipfile and tarfile can check them in both directions without a model inside.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <lzma.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "io/model_container.h"
#include "io/zip_archive.h"

namespace py = pybind11;

PYBIND11_MODULE(_tarvik_archive_check, m) {
  m.def(
      "extract_zip_entry",
      [](const std::string& archive, const std::string& entry, const std::string& destination,
         uint64_t max_size) {
        tarvik::extractZipEntry(archive, entry, destination, {max_size, 1, ""});
      },
      py::arg("archive"), py::arg("entry"), py::arg("destination"), py::arg("max_size") = UINT64_MAX);
  m.def(
      "store_zip_entry",
      [](const std::string& archive, const std::string& source, const std::string& entry) {
        tarvik::storeZipEntry(archive, source, entry);
      },
      py::arg("archive"), py::arg("source"), py::arg("entry"));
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
  // The data of a ZIP LZMA entry (version, properties size, properties, stream) whose stream ends
  // at its known size without an end marker, as some ZIP writers store it.
  m.def("lzma_entry_without_end_marker", [](const std::string& data) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 5);
    options.ext_flags = 0;
    options.ext_size_low = static_cast<uint32_t>(data.size());
    options.ext_size_high = static_cast<uint32_t>(static_cast<uint64_t>(data.size()) >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_filter plain = {LZMA_FILTER_LZMA1, &options};
    std::string out(9 + data.size() * 2 + 1024, '\0');
    out[0] = 5, out[1] = 4, out[2] = 5, out[3] = 0;
    if (lzma_properties_encode(&plain, reinterpret_cast<uint8_t*>(&out[4])) != LZMA_OK)
      throw std::runtime_error("properties");
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw std::runtime_error("encoder");
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<uint8_t*>(&out[9]);
    stream.avail_out = out.size() - 9;
    const lzma_ret code = lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    if (code != LZMA_STREAM_END) throw std::runtime_error("encoding");
    return py::bytes(out);
  });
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
