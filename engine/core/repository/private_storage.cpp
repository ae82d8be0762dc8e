#include "repository/private_storage.h"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace fs = std::filesystem;

void createPrivateFolders(const std::string& path) {
  if (path.empty()) return;
  fs::path partial;
  for (const fs::path& part : fs::path(path)) {
    partial /= part;
    if (part.empty() || part == partial.root_path() || part == "." || part == "..") continue;
    if (::mkdir(partial.c_str(), 0700) == 0) {
      // mkdir's mode passes through the umask; the folder is new, so its mode is ours to set.
      if (::chmod(partial.c_str(), 0700) != 0)
        throw fs::filesystem_error("cannot make the folder private", partial,
                                   std::error_code(errno, std::generic_category()));
      continue;
    }
    const int error = errno;
    std::error_code ec;
    if (error == EEXIST && fs::is_directory(partial, ec)) continue;
    throw fs::filesystem_error("cannot create the folder", partial,
                               std::error_code(error == EEXIST ? ENOTDIR : error, std::generic_category()));
  }
}

void createPrivateFile(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return;  // an existing file, or one SQLite will fail to open and report
  ::fchmod(descriptor, 0600);  // whatever the umask left
  ::close(descriptor);
}

void tightenPrivatePath(const std::string& path) {
  // Opened without following a link, so the mode changed is the one of what was checked.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return;
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && status.st_uid == ::geteuid()) {
    const mode_t wanted = S_ISDIR(status.st_mode) ? 0700 : S_ISREG(status.st_mode) ? 0600 : status.st_mode & 07777;
    if ((status.st_mode & 07777) != wanted) ::fchmod(descriptor, wanted);
  }
  ::close(descriptor);
}

void tightenPrivateTree(const std::string& path) {
  tightenPrivatePath(path);
  std::error_code ec;
  // Links are not followed: what they point at is not the repository's.
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) || it->is_regular_file(ec)) tightenPrivatePath(it->path().string());
  }
}

void requireStorableText(const std::string& text, const std::string& field) {
  if (text.find('\0') != std::string::npos)
    throw std::invalid_argument(field + " holds a NUL character, which the repository cannot store");
}

}  // namespace tarvik
