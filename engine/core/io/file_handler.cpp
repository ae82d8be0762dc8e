/*
 * Chooses a reader or the archive writer by the extension of the file name and puts the file's
 * name into the errors of that work. Opening first settles whether the path can be queried, exists
 * and is no folder, and only then compares extensions. The archive reader, both JSON imports and
 * the archive writer run inside namingTheFile, while the parsing of JSON text and the RAW reader
 * are called outside it. The free functions openFile and saveFile pass their arguments to a
 * temporary FileHandler.
 */
#include "io/file_handler.h"

#include <filesystem>
#include <system_error>

#include "common/json_utils.h"
#include "io/error_text.h"
#include "io/import/external_json.h"
#include "io/import/psse_conversion.h"
#include "io/model_container.h"
#include "model/hybrid_circuit.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Other spellings, such as ".rAw", are refused as unsupported.
bool isRawExtension(const std::string& extension) {
  return extension == ".raw" || extension == ".RAW" || extension == ".Raw" || extension == ".RaW";
}

constexpr const char* kReadable = ".tarvik, .json, .ejson3 and .raw";

// The fixed text, then which file and what would be taken.
[[noreturn]] void unsupported(const std::string& extension, const std::string& path, const char* taken) {
  throw std::runtime_error("File type not supported " + (extension.empty() ? std::string("(no extension)") : extension) +
                           " (in the file '" + path + "'; " + taken + ")");
}

// The errors of reading (or writing) a file name the file as the caller gave it.
template <typename Import>
auto namingTheFile(const std::string& file_name, Import&& import) -> decltype(import()) {
  try {
    return import();
  } catch (...) {
    // rethrowInFile does not return, so this path needs no result.
    rethrowInFile(file_name);
  }
}

}  // namespace

std::string fileExtension(const std::string& path) {
  return fs::path(path).extension().string();
}

HybridCircuit checkJsonVersionAndImport(const rapidjson::Document& document) {
  if (!document.IsObject())
    throw std::runtime_error(std::string("rapidjson internal assertion failure: IsObject(): the document is not a "
                                         "JSON object but ") + jsonTypeName(document));
  // FindMember needs an object, so the check above has to come first.
  const auto version = document.FindMember("version");
  if (version == document.MemberEnd()) throw std::runtime_error("Unrecognized json file :(");
  // Only the text "3": neither the number 3 nor "3.0".
  if (!version->value.IsString() || std::string(version->value.GetString(), version->value.GetStringLength()) != "3")
    throw std::runtime_error("Json version not supported :/");
  return importExternalJsonModel(document);
}

HybridCircuit FileHandler::open(const std::string& file_name, uint64_t nt) const {
  std::error_code ec;
  // This overload reports through ec instead of throwing. The two "nothing there" errors pass the
  // next check and end as FileNotFound; others, such as a denied permission, become a
  // filesystem_error.
  const fs::file_status status = fs::status(file_name, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    throw fs::filesystem_error("exists", file_name, ec);
  // A typo must not give analyses on an empty grid: a missing file is an error.
  if (!fs::exists(status)) throw FileNotFound(file_name);

  const std::string extension = fileExtension(file_name);
  // Without this check a folder named "grid.tarvik" would match an extension below and reach a
  // file reader.
  if (fs::is_directory(status))
    throw std::runtime_error("File type not supported " + extension + " (the path '" + file_name +
                             "' is a folder, not a grid file)");
  if (extension == ".tarvik") return namingTheFile(file_name, [&] { return openModelArchive(file_name); });
  if (extension == ".json") {
    rapidjson::Document document;
    try {
      document = readJsonFile(file_name);
    } catch (const JsonParseError& e) {
      // The text callers know for a file that holds no JSON object, with the place of the fault.
      throw std::runtime_error(std::string("rapidjson internal assertion failure: IsObject() (") +
                               e.what() + ")");
    }
    return namingTheFile(file_name, [&] { return checkJsonVersionAndImport(document); });
  }
  // Unlike for ".json", no version is asked for, and a JsonParseError leaves with its own kind.
  if (extension == ".ejson3") {
    const rapidjson::Document document = readJsonFile(file_name);
    return namingTheFile(file_name, [&] { return importExternalJsonModel(document); });
  }
  // This is the only branch that uses nt.
  if (isRawExtension(extension)) return readPsseRaw(file_name, nt);
  unsupported(extension, file_name, (std::string("the readers take ") + kReadable).c_str());
}

void FileHandler::save(const HybridCircuit& circuit, const std::string& file_name) const {
  const std::string extension = fileExtension(file_name);
  // Only this exact spelling passes: "grid.json" fails with "File type not supported .json (in the
  // file 'grid.json'; only .tarvik is written)".
  if (extension != ".tarvik") unsupported(extension, file_name, "only .tarvik is written");
  namingTheFile(file_name, [&] {
    saveModelArchive(circuit, file_name);
    return 0;
  });
}

HybridCircuit openFile(const std::string& file_name, uint64_t nt) {
  return FileHandler().open(file_name, nt);
}

void saveFile(const HybridCircuit& circuit, const std::string& file_name) {
  FileHandler().save(circuit, file_name);
}

}  // namespace tarvik
