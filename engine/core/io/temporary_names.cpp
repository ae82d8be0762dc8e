#include "io/temporary_names.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkPrefix = "tarvik-";
constexpr const char* kLockName = ".lock";
constexpr std::size_t kRandomLength = 6;

// Field 22 of /proc/<pid>/stat: the start time in clock ticks since boot; empty when the process
// does not exist (or /proc cannot tell).
std::optional<unsigned long long> startTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  const std::size_t close = text.rfind(')');  // the command name may hold spaces and brackets
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return std::nullopt;
  try {
    return std::stoull(field);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct Writer {
  long pid = 0;
  unsigned long long start = 0;
};

// "<pid>-<start>-XXXXXX" with six letters or digits at the end; anything else is no tag of ours.
std::optional<Writer> parseTag(const std::string& text) {
  const std::size_t first = text.find('-');
  const std::size_t second = first == std::string::npos ? first : text.find('-', first + 1);
  if (second == std::string::npos || first == 0 || second == first + 1) return std::nullopt;
  if (text.size() != second + 1 + kRandomLength) return std::nullopt;
  for (std::size_t i = 0; i < second; ++i)
    if (i != first && !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  for (std::size_t i = second + 1; i < text.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(text[i]))) return std::nullopt;
  if (first > 9 || second - first - 1 > 20) return std::nullopt;
  Writer writer;
  writer.pid = std::stol(text.substr(0, first));
  writer.start = std::stoull(text.substr(first + 1, second - first - 1));
  return writer;
}

// True when no process runs with the writer's id and start time. A process id that exists with
// another start time was reused: the writer is gone.
bool writerGone(const Writer& writer) {
  if (writer.pid <= 0) return false;
  if (::kill(static_cast<pid_t>(writer.pid), 0) != 0 && errno == ESRCH) return true;
  const auto start = startTime(writer.pid);
  return start && *start != writer.start;
}

// Only the user's own files and folders are collected: another user's are not ours to remove.
bool ownedByUser(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

// True when somebody holds the lock on the file (a writer in another process id namespace, whose
// id means nothing here). A file that cannot be opened holds no lock.
bool lockHeld(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace

std::string writerTag() {
  const long pid = static_cast<long>(::getpid());
  return std::to_string(pid) + "-" + std::to_string(startTime(pid).value_or(0));
}

WorkFolder::WorkFolder() {
  const fs::path base = fs::temp_directory_path();
  removeStaleWorkFolders(base);
  std::string pattern = (base / (kWorkPrefix + writerTag() + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a work folder in " + base.string() + ": " +
                             std::generic_category().message(errno));
  path_ = pattern;
  lock_ = ::open((path_ / kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (lock_ >= 0) ::flock(lock_, LOCK_EX | LOCK_NB);
}

WorkFolder::~WorkFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  if (lock_ >= 0) ::close(lock_);
}

std::string partialFilePattern(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return (folder / ("." + target.filename().string() + "." + writerTag() + "-XXXXXX")).string();
}

void lockPartialFile(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

void removeStalePartialFiles(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // ".<name>.tarvik.<pid>-<start>-XXXXXX"
    if (name.size() < 2 || name[0] != '.') continue;
    const std::size_t marker = name.rfind(".tarvik.");
    if (marker == std::string::npos || marker == 0) continue;
    const auto writer = parseTag(name.substr(marker + 8));
    std::error_code type_ec;
    if (!writer || it->is_symlink(type_ec) || !it->is_regular_file(type_ec)) continue;
    if (!ownedByUser(it->path())) continue;
    if (!writerGone(*writer) || lockHeld(it->path())) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void removeStaleWorkFolders(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kWorkPrefix, 0) != 0) continue;
    const auto writer = parseTag(name.substr(std::char_traits<char>::length(kWorkPrefix)));
    std::error_code type_ec;
    if (!writer || it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
    if (!ownedByUser(it->path())) continue;
    if (!writerGone(*writer) || lockHeld(it->path() / kLockName)) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace tarvik
