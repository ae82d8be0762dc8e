#include "io/temporary_names.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cerrno>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkPrefix = "tarvik-";
constexpr const char* kLockName = ".lock";
constexpr std::size_t kRandomLength = 6;
constexpr std::size_t kCheckLength = 8;
constexpr const char* kWorkTarget = "tarvik";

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

// Ties a tag to its writer, its user and the name it stands beside: eight hexadecimal digits of a
// 64-bit FNV-1a hash. Not a secret, only a shape that a name written by hand does not have.
std::string checkOf(const std::string& target_name, long pid, unsigned long long start) {
  const std::string text = target_name + '\n' + std::to_string(pid) + '-' + std::to_string(start) + '\n' +
                           std::to_string(::getuid());
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string check(kCheckLength, '0');
  for (std::size_t i = 0; i < kCheckLength; ++i) check[i] = kHex[(hash >> (60 - 4 * i)) & 0xf];
  return check;
}

bool allOf(const std::string& text, std::size_t from, std::size_t to, bool (*test)(unsigned char)) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (!test(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isLetterOrDigit(unsigned char c) { return std::isalnum(c) != 0; }

// "<pid>-<start>-<check>-XXXXXX", as writerTag(target_name) and the six letters or digits of
// mkstemp make it, with a check that matches; anything else is no tag of ours.
std::optional<Writer> parseTag(const std::string& target_name, const std::string& text) {
  const std::size_t first = text.find('-');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = text.find('-', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::size_t third = text.find('-', second + 1);
  if (third == std::string::npos) return std::nullopt;
  if (first > 9 || second - first - 1 > 20 || third - second - 1 != kCheckLength ||
      text.size() != third + 1 + kRandomLength)
    return std::nullopt;
  if (!allOf(text, 0, first, isDigit) || !allOf(text, first + 1, second, isDigit) ||
      !allOf(text, second + 1, third, isLowerHex) || !allOf(text, third + 1, text.size(), isLetterOrDigit))
    return std::nullopt;
  Writer writer;
  const char* digits = text.data();
  if (std::from_chars(digits, digits + first, writer.pid).ec != std::errc() ||
      std::from_chars(digits + first + 1, digits + second, writer.start).ec != std::errc())
    return std::nullopt;  // beyond the range of a process id or a start time
  if (text.compare(second + 1, kCheckLength, checkOf(target_name, writer.pid, writer.start)) != 0)
    return std::nullopt;
  return writer;
}

// The target name and writer of a partial file ".<target name>.<tag>-XXXXXX"; none for any other name.
std::optional<std::pair<std::string, Writer>> parsePartialName(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) return std::nullopt;
  std::string target = name.substr(1, dot - 1);
  if (target.empty()) return std::nullopt;
  const auto writer = parseTag(target, name.substr(dot + 1));
  if (!writer) return std::nullopt;
  return std::make_pair(std::move(target), *writer);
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

fs::path temporaryFolder() {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (!ec) return folder;
  const char* variable = std::getenv("TMPDIR");
  throw std::runtime_error("The folder for temporary files cannot be used (TMPDIR is " +
                           (variable != nullptr ? "'" + std::string(variable) + "'" : std::string("not set")) +
                           "): " + ec.message());
}

std::string writerTag(const std::string& target_name) {
  const long pid = static_cast<long>(::getpid());
  const unsigned long long start = startTime(pid).value_or(0);
  return std::to_string(pid) + "-" + std::to_string(start) + "-" + checkOf(target_name, pid, start);
}

WorkFolder::WorkFolder() {
  const fs::path base = temporaryFolder();
  removeStaleWorkFolders(base);
  std::string pattern = (base / (kWorkPrefix + writerTag(kWorkTarget) + "-XXXXXX")).string();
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
  const std::string name = target.filename().string();
  return (folder / ("." + name + "." + writerTag(name) + "-XXXXXX")).string();
}

void lockPartialFile(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

namespace {

// True when the entry is a partial file (or mark) of the user's whose writer is gone: the exact name
// the writer makes, a regular file, and no lock held on it.
std::optional<std::string> abandonedTarget(const fs::directory_entry& entry) {
  const auto parsed = parsePartialName(entry.path().filename().string());
  std::error_code type_ec;
  if (!parsed || entry.is_symlink(type_ec) || !entry.is_regular_file(type_ec)) return std::nullopt;
  if (!ownedByUser(entry.path())) return std::nullopt;
  if (!writerGone(parsed->second) || lockHeld(entry.path())) return std::nullopt;
  return parsed->first;
}

}  // namespace

void removeStalePartialFiles(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!abandonedTarget(*it)) continue;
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
    const auto writer = parseTag(kWorkTarget, name.substr(std::char_traits<char>::length(kWorkPrefix)));
    std::error_code type_ec;
    if (!writer || it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
    if (!ownedByUser(it->path())) continue;
    if (!writerGone(*writer) || lockHeld(it->path() / kLockName)) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

WriterMark::WriterMark(const fs::path& target) {
  std::string pattern = partialFilePattern(target);
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0)
    throw fs::filesystem_error("cannot create the writer's mark", fs::path(pattern),
                               std::error_code(errno, std::generic_category()));
  path_ = pattern;
  lockPartialFile(fd_);
}

WriterMark::~WriterMark() { release(); }

void WriterMark::release() {
  if (fd_ < 0) return;
  // Removed while still locked, so that nobody takes a complete folder for an abandoned one.
  std::error_code ignored;
  fs::remove(path_, ignored);
  ::close(fd_);
  fd_ = -1;
}

void collectAbandonedTargets(const fs::path& folder, const std::function<void(const fs::path&)>& abandoned) {
  std::vector<fs::path> marks;
  std::vector<std::string> targets;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (auto target = abandonedTarget(*it)) {
      marks.push_back(it->path());
      targets.push_back(std::move(*target));
    }
  }
  for (std::size_t i = 0; i < marks.size(); ++i) {
    abandoned(folder / targets[i]);
    std::error_code ignored;
    fs::remove(marks[i], ignored);
  }
}

}  // namespace tarvik
