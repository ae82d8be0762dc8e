/*
 * Finds a solver's shared library on disk, loads it and fills a driver's table of function
 * pointers. A driver calls locateSolverLibrary, which takes the override variable or hands the
 * folders to findSolverLibrary, and passes the path to load. The list of package folders is shared
 * by the whole process behind a mutex. Loaded handles stay in the driver object until it calls
 * unload.
 */
#include "lp_interface/solver_library.h"
#include "common/console.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace tarvik {
namespace {

// Process-wide by nature: the folders where solver libraries are looked for, set once for the process.
std::mutex g_folders_mutex;
std::vector<std::string> g_package_folders;

// The numbers of a file name in order ("libscip-d031042e.so.10.0" gives 10, 0 after the hash
// digits), for picking the highest version.
std::vector<long long> versionOf(const std::string& name) {
  std::vector<long long> out;
  static const std::regex digits("[0-9]+");
  const std::size_t so = name.find(".so");
  // Digits before ".so" (libgurobi140.so), then the dotted numbers after it.
  const std::string head = name.substr(0, so);
  std::smatch m;
  const std::regex trailing("([0-9]+)$");
  // Gives 140 for "libgurobi140.so"; a name whose stem ends in a letter adds nothing here.
  if (std::regex_search(head, m, trailing)) out.push_back(std::stoll(m[1]));
  if (so != std::string::npos) {
    const std::string tail = name.substr(so + 3);
    for (std::sregex_iterator it(tail.begin(), tail.end(), digits), end; it != end; ++it)
      out.push_back(std::stoll(it->str()));
  }
  return out;
}

}  // namespace

// Replaces the whole list. The SCIP and Xpress drivers read it once, in their constructors, so it
// must be set before their first instance() call to have an effect.
void setSolverPackageFolders(const std::vector<std::string>& folders) {
  std::lock_guard<std::mutex> lock(g_folders_mutex);
  g_package_folders = folders;
}

std::vector<std::string> getSolverPackageFolders() {
  // The copy is made under the lock, so callers can walk it without holding the mutex.
  std::lock_guard<std::mutex> lock(g_folders_mutex);
  return g_package_folders;
}

std::pair<std::string, bool> findSolverLibrary(const std::vector<std::string>& folders,
                                               const std::string& pattern) {
  namespace fs = std::filesystem;
  const std::regex whole(pattern, std::regex::ECMAScript);
  for (const auto& folder : folders) {
    if (folder.empty() || !fs::path(folder).is_absolute()) continue;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    std::string best;
    std::vector<long long> best_version;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (!std::regex_match(name, whole)) continue;
      const auto version = versionOf(name);
      // Vectors compare number by number, so {10, 0} beats {9, 2}, where comparing text would
      // prefer the 9. The empty test lets a name without numbers win when it is the first match.
      if (best.empty() || version > best_version) {
        best = entry.path().string();
        best_version = version;
      }
    }
    // Folder order outranks version: a higher version in a later folder is not looked at.
    if (!best.empty()) return {best, true};
  }
  return {"", false};
}

std::pair<std::string, bool> locateSolverLibrary(const SolverSearch& search) {
  if (const char* value = std::getenv(search.override_variable.c_str()); value && *value) {
    const std::filesystem::path path(value);
    if (!path.is_absolute()) return {"", false};
    std::error_code ec;
    // An override that is not a regular file gives found = false, with no fall back to the
    // folders.
    return {path.string(), std::filesystem::is_regular_file(path, ec)};
  }
  return findSolverLibrary(search.folders, search.pattern);
}

SolverLibrary::~SolverLibrary() = default;

bool SolverLibrary::load(const std::string& path, const std::string& companion,
                         const std::vector<const char*>& names, void** table) {
  auto open = [](const std::string& file) -> void* {
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      // dlerror clears its message when read, so it is fetched once and kept.
      const char* error = dlerror();
      ConsoleText() << "could not load the dynamic library: " << file << "\n"
                << "\tDLL error: " << (error ? error : "") << "\n";
    }
    return h;
  };
  // Opened before the main library, so that it is already in the process when that one is loaded.
  if (!companion.empty()) {
    companion_ = open(companion);
    if (!companion_) return false;
  }
  handle_ = open(path);
  if (!handle_) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    table[i] = dlsym(handle_, names[i]);
    // The loop goes on after a miss, so missing_ names every absent entry point and not just the
    // first.
    if (!table[i]) missing_.push_back(std::string(names[i]) + " error");
  }
  path_ = path;
  return missing_.empty();
}

void SolverLibrary::unload() {
  if (handle_) dlclose(handle_);
  if (companion_) dlclose(companion_);
  // Nulling the handles makes a second call do nothing.
  handle_ = companion_ = nullptr;
}

}  // namespace tarvik
