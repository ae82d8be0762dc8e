#include "io/model_folder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "common/assert.h"
#include "common/json_utils.h"
#include "common/worker_pool.h"
#include "io/codec/load_context.h"
#include "io/codec/model_json.h"
#include "io/error_text.h"
#include "io/codec/type_table.h"
#include "io/json_patch.h"
#include "io/model_container.h"
#include "model/branch_device.h"
#include "model/calculation_node.h"
#include "model/hybrid_circuit.h"
#include "model/injection_device.h"
#include "model/transformer_3w.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJsonExtension = ".json";
constexpr const char* kPatchExtension = ".patch";
// A stored uuid names a file; 64 bytes keep every container entry within the tar name field.
constexpr std::size_t kMaxStoredUuid = 64;

// Rethrows the exception in flight with the file in front of its text ("<file>: <text>"); a text
// that names the file already stays as it is.
[[noreturn]] void rethrowNamingFile(const fs::path& file) {
  const std::string name = file.string();
  rethrowEdited([&](const std::string& text) {
    return text.find(name) != std::string::npos ? text : name + ": " + text;
  });
}

// Whether something exists at the path; a failure other than its absence is the file system's.
bool pathExists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    throw fs::filesystem_error("exists", path, ec);
  return fs::exists(status);
}

void checkStoredUuid(const std::string& type_name, const std::string& uuid) {
  if (!isStorableUuid(uuid))
    fail("cannot save the " + type_name + " with uuid '" + uuid +
         "': a stored uuid must be 1 to 64 bytes without '/', '\\' or NUL, and not '.' or '..'");
}

using NodeProfile = Profile<std::shared_ptr<CalculationNode>>;

// The node profiles a device's document stores, under their keys.
std::vector<std::pair<const char*, const NodeProfile*>> storedNodeProfiles(const Device& device) {
  if (const auto* injection = dynamic_cast<const InjectionDevice*>(&device))
    return {{"calc_node", &injection->getCalcNodeProfile()}};
  if (const auto* branch = dynamic_cast<const BranchDevice*>(&device))
    return {{"calc_node_from", &branch->getCalcNodeFromProfile()},
            {"calc_node_to", &branch->getCalcNodeToProfile()}};
  if (const auto* transformer = dynamic_cast<const Transformer3W*>(&device))
    return {{"calc_node_1", &transformer->getCalcNode1()},
            {"calc_node_2", &transformer->getCalcNode2()},
            {"calc_node_3", &transformer->getCalcNode3()}};
  return {};
}

// A stored node profile holds uuids that reopening resolves against the calculation node list
// alone: a node outside it would give a file that cannot be opened again.
void checkStoredNodes(const std::string& type_name, const Device& device,
                      const std::unordered_set<std::string>& listed) {
  for (const auto& [key, profile] : storedNodeProfiles(device)) {
    const CalculationNode* checked = nullptr;
    const auto check = [&, &key = key](const std::shared_ptr<CalculationNode>& node) {
      if (!node || node.get() == checked) return;
      if (listed.count(node->getUuid()) == 0)
        throw std::invalid_argument("cannot save the " + type_name + " '" + device.getName() + "' (uuid '" +
                                    device.getUuid() + "'): its " + key + " names the calculation node '" +
                                    node->getName() + "' (uuid '" + node->getUuid() +
                                    "'), which is not in the circuit's calculation nodes");
      checked = node.get();
    };
    if (profile->isSparse()) {
      check(profile->getSparseArray().getDefaultValue());
      for (const auto& entry : profile->getSparseArray().getEntries()) check(entry.second);
    } else {
      for (const auto& node : profile->getDenseArray()) check(node);
    }
  }
}

// The rules every save checks before it writes anything: each uuid names a file, no list holds
// one uuid twice (the second device would overwrite the first one's file), and every node a
// device's profiles name is a listed calculation node.
void checkSavable(const HybridCircuit& circuit) {
  std::unordered_set<std::string> listed_nodes;
  for (const auto& node : circuit.getCalculationNodes()) listed_nodes.insert(node->getUuid());
  for (const ModelTypeCodec& row : modelTypeCodecs()) {
    std::unordered_set<std::string> seen;
    for (const Device* device : row.devices(circuit)) {
      checkStoredUuid(row.name, device->getUuid());
      if (!seen.insert(device->getUuid()).second)
        fail("the " + row.name + " list holds the uuid '" + device->getUuid() + "' twice");
      checkStoredNodes(row.name, *device, listed_nodes);
    }
  }
}

// The deletion mark: the whole document replaced by null.
void writeDeletionPatch(const fs::path& path) {
  JsonFileWriter writer(path.string());
  writer.startArray();
  writer.startObject();
  writer.writeString("op", "replace");
  writer.writeString("path", "");
  writer.key("value");
  writer.writeNull();
  writer.endObject();
  writer.endArray();
  writer.close();
}

// One type of one save: the index file, then a full file, a patch or nothing per device, then the
// deletion patches of stored devices the circuit no longer holds.
void writeTypeVersion(const ModelTypeCodec& row, const HybridCircuit& circuit,
                      const std::vector<fs::path>& stored, const fs::path& target) {
  auto stored_devices = scanStoredDevices(stored, row.type);
  JsonFileWriter index(typeIndexPath(target, row.type).string());
  index.startArray();
  for (const Device* device : row.devices(circuit)) {
    const std::string& uuid = device->getUuid();
    const StoredDeviceEntry fresh{uuid, row.type, {}};
    const auto it = stored_devices.find(uuid);
    std::optional<rapidjson::Document> before;
    if (it != stored_devices.end()) {
      before = readStoredDevice(it->second);
      stored_devices.erase(it);
    }
    if (!before) {
      // New, or deleted earlier in the chain: a full file starts (or restarts) its history.
      writeModelDeviceFile(row, *device, storedDeviceJsonPath(target, fresh, true).string());
    } else {
      const rapidjson::Document after = buildModelDeviceDocument(row, *device);
      const fs::path path = storedDevicePatchPath(target, fresh, true);
      JsonFileWriter patch = makeModelFileWriter(path.string());
      const uint32_t operations = writeJsonPatch(patch, *before, after);
      patch.close();
      if (operations == 0) fs::remove(path);
    }
    index.writeString(uuid);
  }
  index.endArray();
  index.close();
  for (const auto& [uuid, entry] : stored_devices) writeDeletionPatch(storedDevicePatchPath(target, entry, true));
}

// The file that holds the last record of a stored device, for messages.
fs::path lastFileOf(const StoredDeviceEntry& entry) { return entry.files.back().file; }

}  // namespace

bool isStorableUuid(const std::string& uuid) {
  return !uuid.empty() && uuid != "." && uuid != ".." && uuid.size() <= kMaxStoredUuid &&
         uuid.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

fs::path typeFolderPath(const fs::path& folder, DeviceType type) { return folder / deviceTypeName(type); }

fs::path typeIndexPath(const fs::path& folder, DeviceType type) {
  return folder / (deviceTypeName(type) + kJsonExtension);
}

fs::path storedDeviceJsonPath(const fs::path& folder, const StoredDeviceEntry& entry, bool create) {
  const fs::path type_folder = typeFolderPath(folder, entry.type);
  if (create) fs::create_directories(type_folder);
  return type_folder / (entry.uuid + kJsonExtension);
}

fs::path storedDevicePatchPath(const fs::path& folder, const StoredDeviceEntry& entry, bool create) {
  const fs::path type_folder = typeFolderPath(folder, entry.type);
  if (create) fs::create_directories(type_folder);
  return type_folder / (entry.uuid + kPatchExtension);
}

std::unordered_map<std::string, StoredDeviceEntry> scanStoredDevices(const std::vector<fs::path>& folders,
                                                                     DeviceType type) {
  std::unordered_map<std::string, StoredDeviceEntry> entries;
  for (const fs::path& folder : folders) {
    const fs::path type_folder = typeFolderPath(folder, type);
    if (!pathExists(type_folder)) continue;
    // Per uuid of this folder: which of the two files it holds.
    std::unordered_map<std::string, bool> found_here;
    for (const auto& item : fs::directory_iterator(type_folder)) {
      // Every file is a device file: a patch when its extension is exactly ".patch", else a full
      // document, so that nothing stored is silently passed over.
      if (!item.is_regular_file()) fail("the type folder " + type_folder.string() + " holds " + item.path().filename().string() + ", which is not a file");
      const bool is_patch = item.path().extension() == kPatchExtension;
      const std::string uuid = item.path().stem().string();
      const auto [seen, first] = found_here.emplace(uuid, is_patch);
      if (!first)
        fail("the type folder " + type_folder.string() + " holds two files of the device '" + uuid +
             "' (a full document and a patch)");
      auto& entry = entries.try_emplace(uuid, StoredDeviceEntry{uuid, type, {}}).first->second;
      if (!is_patch) entry.files.clear();
      entry.files.push_back({folder, is_patch, item.path()});
    }
  }
  return entries;
}

std::optional<rapidjson::Document> readStoredDevice(const StoredDeviceEntry& entry) {
  rapidjson::Document document;  // null
  for (const StoredFileRecord& record : entry.files) {
    const fs::path path = record.file.empty() ? (record.is_patch ? storedDevicePatchPath(record.folder, entry, false)
                                                                 : storedDeviceJsonPath(record.folder, entry, false))
                                              : record.file;
    if (!record.is_patch) {
      document = readModelJsonFile(path.string());
      continue;
    }
    const rapidjson::Document patch = readModelJsonFile(path.string());
    try {
      applyJsonPatch(document, patch);
    } catch (...) {
      rethrowNamingFile(path);
    }
    if (document.IsNull()) return std::nullopt;  // the history ends deleted
  }
  return document;
}

std::optional<std::vector<std::string>> readTypeIndex(const fs::path& folder, DeviceType type) {
  const fs::path path = typeIndexPath(folder, type);
  if (!pathExists(path)) return std::nullopt;
  const rapidjson::Document document = readModelJsonFile(path.string());
  if (!document.IsArray())
    fail(path.string() + ": rapidjson internal assertion failure: IsArray() (an index file holds an array of uuids, "
                         "not " + jsonTypeName(document) + ")");
  std::vector<std::string> uuids;
  uuids.reserve(document.Size());
  for (const auto& item : document.GetArray()) {
    if (!item.IsString())
      fail(path.string() + ": rapidjson internal assertion failure: IsString() (an index file holds an array of uuids; "
                           "element " + std::to_string(uuids.size()) + " is " + jsonTypeName(item) + ")");
    uuids.emplace_back(item.GetString(), ::strnlen(item.GetString(), item.GetStringLength()));
  }
  return uuids;
}

std::unique_ptr<HybridCircuit> loadModelFromFolders(const std::deque<std::string>& names, const fs::path& base) {
  if (names.empty()) fail("a model chain needs at least one folder");
  const std::vector<fs::path> folders = buildModelFolderList(names, base);
  ModelLoadContext context;
  for (const ModelTypeCodec& row : modelTypeCodecs()) {
    auto stored = scanStoredDevices(folders, row.type);
    // A fixed reading order, whatever the hash map's; the index files decide the final one.
    std::vector<const StoredDeviceEntry*> entries;
    entries.reserve(stored.size());
    for (const auto& [uuid, entry] : stored) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->uuid < b->uuid; });

    // The files are parsed on several threads, a batch at a time, and the documents added in
    // order: a failure surfaces where reading them one by one would meet it.
    constexpr std::size_t kBatch = 64;
    std::vector<std::optional<rapidjson::Document>> parsed;
    std::vector<std::exception_ptr> failures;
    std::size_t read = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const std::size_t slot = k % kBatch;
      if (slot == 0) {
        const std::size_t count = std::min(kBatch, entries.size() - k);
        parsed.clear();
        parsed.resize(count);
        failures.assign(count, nullptr);
        parallelForEachIndex(
            0, static_cast<int>(count),
            [&](int i) {
              try {
                parsed[static_cast<std::size_t>(i)] = readStoredDevice(*entries[k + static_cast<std::size_t>(i)]);
              } catch (...) {
                failures[static_cast<std::size_t>(i)] = std::current_exception();
              }
            },
            count > 1 ? 0 : 1);
      }
      const StoredDeviceEntry* entry = entries[k];
      if (failures[slot]) std::rethrow_exception(failures[slot]);
      const auto document = std::move(parsed[slot]);
      parsed[slot].reset();
      if (!document) continue;  // deleted in the chain
      if (row.type == DeviceType::DeviceTypeHybridCircuit && ++read > 1)
        fail("model folder holds more than one HybridCircuit document");
      try {
        row.read_and_add(*document, context);
      } catch (...) {
        rethrowNamingFile(lastFileOf(*entry));
      }
    }
    if (row.type == DeviceType::DeviceTypeHybridCircuit) {
      if (read == 0) fail("model folder holds no HybridCircuit document");
      continue;
    }
    if (!row.restore_order) continue;
    if (const auto index = readTypeIndex(folders.back(), row.type)) {
      try {
        row.restore_order(*context.circuit, *index);
      } catch (...) {
        rethrowNamingFile(typeIndexPath(folders.back(), row.type));
      }
    }
  }
  return std::move(context.circuit);
}

ModelFolderFiles planModelFolderFiles(const HybridCircuit& circuit) {
  checkSavable(circuit);
  ModelFolderFiles files;
  for (const ModelTypeCodec& row : modelTypeCodecs()) {
    JsonStringWriter index;
    index.startArray();
    for (const Device* device : row.devices(circuit)) {
      index.writeString(device->getUuid());
      files.names.push_back(row.name + "/" + device->getUuid() + kJsonExtension);
      files.texts.emplace_back();
      files.documents.push_back({&row, device});
    }
    index.endArray();
    files.names.push_back(row.name + kJsonExtension);
    files.texts.push_back(index.takeText());
    files.documents.emplace_back();
  }
  return files;
}

std::string ModelFolderFiles::write(std::size_t k) const {
  const Document& document = documents.at(k);
  if (document.row == nullptr) return texts.at(k);
  JsonStringWriter writer(true);
  writer.startObject();
  document.row->write(writer, *document.device);
  writer.endObject();
  return writer.takeText();
}

bool saveModelToFolders(const HybridCircuit& circuit, const std::deque<std::string>& names, const fs::path& base) {
  assertTrue(!names.empty());
  checkSavable(circuit);
  std::vector<fs::path> stored = buildModelFolderList(names, base);
  const fs::path target = stored.back();
  stored.pop_back();
  for (const ModelTypeCodec& row : modelTypeCodecs()) writeTypeVersion(row, circuit, stored, target);
  return true;
}

}  // namespace tarvik
