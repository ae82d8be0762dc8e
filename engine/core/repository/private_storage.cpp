/*
 * Creates the repository's folders and files with owner-only modes and narrows the modes of those
 * that already exist. Creation sets the mode again after mkdir or open, because the umask may have
 * removed bits from the one asked for. Every narrowing goes through tightenPrivatePath, which
 * works on an open descriptor; the tree and repository functions only choose the paths handed to
 * it. requireStorableText stands apart and checks text before it goes to SQLite.
 */
#include "repository/private_storage.h"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace fs = std::filesystem;

void createPrivateFolders(const std::string& path) {
  if (path.empty()) return;
  fs::path partial;
  // Grows the path one part at a time, so parents come before children: for "/a/b" the root is
  // skipped, then "/a" and "/a/b" are tried in turn. A folder made by another process in between
  // only gives EEXIST and is accepted.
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
    // Kept at once, since the is_directory call below may overwrite errno. When the path exists
    // but is no folder, the error reported is ENOTDIR, which says more than "exists".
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
    // A folder of mode 0755 becomes 0700 and a file of 0644 becomes 0600. Any other kind of path
    // gets its own mode as the wanted one, so the comparison below leaves it unchanged.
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

namespace {

bool isRepositoryEntry(const std::string& name) {
  if (name == "db.sqlite" || name == "db.sqlite-journal" || name == "db.sqlite-wal" || name == "db.sqlite-shm")
    return true;
  if (name.size() != 32) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;  // a space's folder
}

[[noreturn]] void refuseLink(const std::string& base, const fs::path& link) {
  throw std::runtime_error("The repository " + base + " holds a symbolic link, " + link.string() +
                           "; links inside the repository are refused: replace it by what it points at or "
                           "remove it");
}

// Collects `path` when its mode is looser than the private one (without following a link).
void noteLoose(const fs::path& path, const fs::file_status& status, std::vector<fs::path>& loose) {
  // The permissions of anything that is neither folder nor regular file are compared with
  // themselves, so such a path is not collected.
  const fs::perms wanted = fs::is_directory(status)      ? fs::perms::owner_all
                           : fs::is_regular_file(status) ? fs::perms::owner_read | fs::perms::owner_write
                                                         : status.permissions();
  if (status.permissions() != wanted) loose.push_back(path);
}

}  // namespace

// Works in two passes: the walk only collects loose paths and throws at the first link, and modes
// change after the whole walk. Changing them during the walk would leave the repository half
// tightened when a link turns up late.
void tightenRepository(const std::string& base) {
  std::vector<fs::path> loose;
  std::error_code ec;
  for (fs::directory_iterator top(base, ec), end; !ec && top != end; top.increment(ec)) {
    if (!isRepositoryEntry(top->path().filename().string())) continue;  // not the repository's
    std::error_code status_ec;
    const fs::file_status status = top->symlink_status(status_ec);
    if (status_ec) continue;  // gone meanwhile
    if (fs::is_symlink(status)) refuseLink(base, top->path());
    noteLoose(top->path(), status, loose);
    if (!fs::is_directory(status)) continue;
    std::error_code walk_ec;
    for (fs::recursive_directory_iterator it(top->path(), walk_ec), stop; !walk_ec && it != stop;
         it.increment(walk_ec)) {
      const fs::file_status inner = it->symlink_status(status_ec);
      if (status_ec) continue;
      if (fs::is_symlink(inner)) refuseLink(base, it->path());
      noteLoose(it->path(), inner, loose);
    }
  }
  tightenPrivatePath(base);
  for (const fs::path& path : loose) tightenPrivatePath(path.string());
}

void requireStorableText(const std::string& text, const std::string& field) {
  if (text.find('\0') != std::string::npos)
    throw std::invalid_argument(field + " holds a NUL character, which the repository cannot store");
}

}  // namespace tarvik
