#pragma once

// The model folder store. A model folder holds, per stored type, the index file "<Type>.json" (the
// uuids of the type's list, in list order) and the type folder "<Type>" with one file per device:
// its full document ("<uuid>.json") or a JSON Patch against its document in the earlier folders
// of a chain (".patch"). A chain of folders, oldest first, is one model's history: a device's
// state is its last full document with the later patches applied; a patch that leaves the
// document null deletes the device.

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json.h"
#include "model/enums.h"

namespace tarvik {

class Device;
class HybridCircuit;
struct ModelTypeCodec;

// Whether the uuid can name a device file: 1 to 64 bytes, no "/", "\" or NUL, not "." or "..".
// Every save checks it; readers of other formats check it too, so that what they read can be saved.
bool isStorableUuid(const std::string& uuid);

// The model at the end of the chain (names oldest first, inside `base`; missing folders are
// created). Every list follows the newest folder's index files. A chain holding no circuit
// document, or two, fails; so does a stored file that does not parse (naming the file).
std::unique_ptr<HybridCircuit> loadModelFromFolders(const std::deque<std::string>& names,
                                                    const std::filesystem::path& base);

// Writes the circuit as the newest folder of the chain (the last name): full documents for
// devices the earlier folders do not store, patches for stored ones that changed, nothing for
// unchanged ones, a deletion patch for stored devices the circuit no longer holds; and the index
// file of every type. Before anything is written every uuid is checked (non-empty, not "." or
// "..", no "/", "\" or NUL, at most 64 bytes) and a list holding one uuid twice is refused.
bool saveModelToFolders(const HybridCircuit& circuit, const std::deque<std::string>& names,
                        const std::filesystem::path& base);

// The files saveModelToFolders writes into a single fresh folder, checked by the same rules first:
// the index file of every type and the full document of every device, with the same texts. Names
// are inside the folder, "/" between levels; files are in the order saveModelToFolders writes them.
struct ModelFolderFiles {
  std::vector<std::string> names;
  // The index files' texts; empty for device documents until write(k) gives them.
  std::vector<std::string> texts;
  // The text of file k: the index file's, or the device's document written now. Calls for
  // different files may run on different threads.
  std::string write(std::size_t k) const;

  struct Document {
    const ModelTypeCodec* row = nullptr;
    const Device* device = nullptr;
  };
  std::vector<Document> documents;  // per file; empty for index files
};
ModelFolderFiles planModelFolderFiles(const HybridCircuit& circuit);

// One file of a stored device: the chain folder it lies in, and whether it is a patch.
struct StoredFileRecord {
  std::filesystem::path folder;
  bool is_patch = false;
  std::filesystem::path file;  // the file itself
};

// A device stored in a chain: its files from its last full document on, oldest first.
struct StoredDeviceEntry {
  std::string uuid;
  DeviceType type = DeviceType::DeviceTypeDevice;
  std::vector<StoredFileRecord> files;
};

// Every device of the type with a file in the chain, each type folder listed once. A folder that
// holds both "<uuid>.json" and "<uuid>.patch" fails naming the folder and the uuid.
std::unordered_map<std::string, StoredDeviceEntry> scanStoredDevices(
    const std::vector<std::filesystem::path>& folders, DeviceType type);

// The device's document at the end of its chain, or no value when its history ends deleted.
std::optional<rapidjson::Document> readStoredDevice(const StoredDeviceEntry& entry);

// The uuids of the type's index file in the folder, or no value when there is none.
std::optional<std::vector<std::string>> readTypeIndex(const std::filesystem::path& folder,
                                                      DeviceType type);

std::filesystem::path typeFolderPath(const std::filesystem::path& folder, DeviceType type);
std::filesystem::path typeIndexPath(const std::filesystem::path& folder, DeviceType type);
// With `create`, the type folder is created first when missing.
std::filesystem::path storedDeviceJsonPath(const std::filesystem::path& folder,
                                           const StoredDeviceEntry& entry, bool create);
std::filesystem::path storedDevicePatchPath(const std::filesystem::path& folder,
                                            const StoredDeviceEntry& entry, bool create);

}  // namespace tarvik
