/*
 * Locates the folders searched for configuration and builds their paths as plain text. The search
 * list starts from the per-user folder, whose location comes from environment variables and whose
 * name is appended by the joining helper. Asking for that list touches the disk, since the
 * per-user folder is created on the way. No state is kept, so each call reads the environment
 * again.
 */
#include "common/paths.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "common/text.h"

namespace fs = std::filesystem;

namespace tarvik {
namespace {

const char* const kUserFolderName = ".tarvik";
const char* const kMachineFolder = "/etc/tarvik";

}  // namespace

std::deque<std::pair<std::string, std::string>> getEnvironmentVariables() {
  std::deque<std::pair<std::string, std::string>> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    auto pieces = split(*entry, "=");
    if (pieces.size() == 2) variables.emplace_back(std::move(pieces[0]), std::move(pieces[1]));
  }
  return variables;
}

std::string getEnv(const std::string& name) {
  // getenv gives null for an unset name, and a std::string must not be built from null.
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

std::vector<std::string> findFilesWithExtension(const std::string& folder,
                                                const std::string& extension) {
  std::vector<std::string> paths;
  // directory_iterator throws on a missing folder, hence the check first. The order of the results
  // is unspecified.
  if (folder.empty() || !fs::exists(folder)) return paths;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension().string() == extension) paths.push_back(entry.path().string());
  return paths;
}

std::string getUserProfileFolder() {
  std::string folder = getEnv("USERPROFILE");
  if (folder.empty()) folder = getEnv("HOME");
  return folder;
}

std::string getUserFolder() {
  // Without a profile folder the empty part is skipped, leaving ".tarvik" relative to the current
  // folder.
  const std::string path = joinPath({getUserProfileFolder(), kUserFolderName});
  // Another process may create it at the same time; an existing folder is not an error. The
  // folder holds configuration files with passwords: only its owner may enter it.
  if (!fs::exists(path) && fs::create_directory(path))
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  return path;
}

std::vector<std::string> getSearchFolders() { return {getUserFolder(), ".", kMachineFolder}; }

std::string joinPath(const std::vector<std::string>& parts) {
  if (parts.empty()) return {};
  std::string path;
  // {"a", "", "b"} gives "a/b", and {"a", ""} gives "a/".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    path += parts[i];
    path += kPathSeparator;
  }
  path += parts.back();
  return path;
}

}  // namespace tarvik
