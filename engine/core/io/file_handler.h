#pragma once

// Opens and saves grid files by the extension of their name, compared case-sensitively:
// ".tarvik" (the model container), ".json" (the outside JSON grid format, version "3"), ".ejson3"
// (the same without the version check) and ".raw", ".RAW", ".Raw", ".RaW" (PSS/E RAW). Only the
// container is written.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/json.h"

namespace tarvik {

class HybridCircuit;

// Nothing exists at the path of a file to open. Python sees FileNotFoundError.
class FileNotFound : public std::runtime_error {
 public:
  explicit FileNotFound(const std::string& path)
      : std::runtime_error("File not found :( -> " + path) {}
};

class FileHandler {
 public:
  // `nt` is the number of time steps of a circuit read from a PSS/E RAW file. Errors of reading a
  // file name it as given: "... (in the file 'PATH')", or at the end of the place a reader adds.
  HybridCircuit open(const std::string& file_name, uint64_t nt) const;
  // Checks the extension before anything is written.
  void save(const HybridCircuit& circuit, const std::string& file_name) const;
};

// The outside JSON grid format after the check that "version" is the text "3".
HybridCircuit checkJsonVersionAndImport(const rapidjson::Document& document);

// The last extension of the path's file name, dot included; none for "." and ".." and for a name
// whose only dot is its first character.
std::string fileExtension(const std::string& path);

HybridCircuit openFile(const std::string& file_name, uint64_t nt);
void saveFile(const HybridCircuit& circuit, const std::string& file_name);

}  // namespace tarvik
