#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

// The interpreter's install folders (site-packages and the like) where the solver wheels put their
// libraries; the Python module hands them over at import. Only their names are kept.
void setSolverPackageFolders(const std::vector<std::string>& folders);
std::vector<std::string> getSolverPackageFolders();

// The first folder (in order) holding a file whose whole name matches `pattern` (ECMAScript); of
// several matches in one folder the highest version (numbers compared piece by piece) wins.
// Empty, missing and relative folders are skipped. Result: (path, found).
std::pair<std::string, bool> findSolverLibrary(const std::vector<std::string>& folders,
                                               const std::string& pattern);

// Where one outside solver's library may be: an absolute override variable is the only candidate
// (a relative one makes the solver unavailable), otherwise the folders in order.
struct SolverSearch {
  std::string override_variable;                // e.g. TARVIK_SCIP_LIBRARY
  std::vector<std::string> folders;             // the solver's own folders, then the wheel's
  std::string pattern;                          // whole file name
};
std::pair<std::string, bool> locateSolverLibrary(const SolverSearch& search);

// The part every outside driver shares: the loaded library, its entry points looked up by name,
// availability, and the mutex a solve holds from building the problem to releasing it.
class SolverLibrary {
 public:
  SolverLibrary() = default;
  virtual ~SolverLibrary();
  SolverLibrary(const SolverLibrary&) = delete;
  SolverLibrary& operator=(const SolverLibrary&) = delete;

  bool isAvailable() const { return found_ && initialised_; }
  const std::string& getPath() const { return path_; }
  const std::string& getVersion() const { return version_; }
  const std::vector<std::string>& getMissingEntryPoints() const { return missing_; }

 protected:
  // Loads the companion (when given) and the library (dlopen, RTLD_NOW | RTLD_LOCAL), then looks
  // up every name into `table` (one function pointer per name, in order). False when a load
  // failed (with the two-line message) or a name is missing.
  bool load(const std::string& path, const std::string& companion,
            const std::vector<const char*>& names, void** table);
  void unload();

  void* handle_ = nullptr;
  void* companion_ = nullptr;
  std::vector<std::string> missing_;
  bool found_ = false;
  bool initialised_ = false;
  std::string path_;
  std::string version_;
  std::mutex mutex_;
};

}  // namespace tarvik
