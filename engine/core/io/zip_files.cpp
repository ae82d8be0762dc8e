// The file operations of the ZIP archive: positioned reads, the sequential writer of a new
// archive, and the temporary file that replaces the target only once it is complete on disk.

#include "io/zip_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "io/error_text.h"
#include "io/temporary_names.h"

namespace tarvik {

namespace {

// Read from /proc where the kernel offers it: setting the mask to read it back is not safe while
// other threads create files.
mode_t currentUmask() {
  if (FilePointer status{std::fopen("/proc/self/status", "r")}) {
    char line[256];
    while (std::fgets(line, sizeof line, status.get()) != nullptr) {
      unsigned mask = 0;
      if (std::sscanf(line, "Umask: %o", &mask) == 1) return static_cast<mode_t>(mask);
    }
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t InputFile::size() const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) fail("cannot read the zip file");
  return static_cast<std::uint64_t>(info.st_size);
}

bool InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pread(fd_, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void OutputFile::write(const void* bytes, std::size_t count) {
  if (count > 0 && std::fwrite(bytes, 1, count, file_.get()) != count) fail("cannot write the zip file " + path_);
  offset_ += count;
  // The disk takes what is written while the rest is made, so that finish() waits only for the
  // last stretch: flushing a 200 MB archive all at the end took 0.2 to 0.4 s.
  if (offset_ - started_ >= kWritebackStretch) {
    if (std::fflush(file_.get()) != 0) fail("cannot write the zip file " + path_);
    // Only starts the writing: a failure shows again in finish()'s fsync.
    (void)sync_file_range(fileno(file_.get()), static_cast<off_t>(started_), static_cast<off_t>(offset_ - started_),
                          SYNC_FILE_RANGE_WRITE);
    started_ = offset_;
  }
}

void OutputFile::writeAt(std::uint64_t at, const std::string& bytes) {
  if (fseeko(file_.get(), static_cast<off_t>(at), SEEK_SET) != 0) fail("cannot write the zip file " + path_);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
    fail("cannot write the zip file " + path_);
  if (fseeko(file_.get(), static_cast<off_t>(offset_), SEEK_SET) != 0) fail("cannot write the zip file " + path_);
}

void OutputFile::finish() {
  if (std::fflush(file_.get()) != 0 || fsync(fileno(file_.get())) != 0) fail("cannot write the zip file " + path_);
  std::FILE* f = file_.release();
  if (std::fclose(f) != 0) fail("cannot write the zip file " + path_);
}

TemporaryBeside::TemporaryBeside(const std::filesystem::path& target) {
  // The name carries the writer, so that a later save can remove it when the writer was killed.
  std::string pattern = partialFilePattern(target);
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail("cannot open output file");
  path_ = pattern;
  lockPartialFile(fd);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(path_.c_str());
    fail("cannot open output file");
  }
}

TemporaryBeside::~TemporaryBeside() {
  if (fate_ == Fate::Removed) ::unlink(path_.c_str());
}

FilePointer TemporaryBeside::takeFile() { return FilePointer(std::exchange(file_, nullptr)); }

void TemporaryBeside::replace(const std::string& target, mode_t mode) {
  if (::chmod(path_.c_str(), mode) != 0) fail("cannot write the zip file " + target);
  if (::rename(path_.c_str(), target.c_str()) != 0) fail("cannot replace the zip file " + target);
  fate_ = Fate::Renamed;
  // The rename itself reaches the disk with its folder.
  const std::filesystem::path folder = folderOf(target);
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
}

mode_t newFileMode() { return 0666 & ~currentUmask(); }

std::filesystem::path folderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

void requireFreeSpace(const std::filesystem::path& folder, long double needed, const std::string& archive_path) {
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) != 0) return;
  const long double available = static_cast<long double>(space.f_bavail) * space.f_frsize;
  if (needed > available)
    fail("not enough free space in " + folder.string() + " to extract " + archive_path + ": " +
         std::to_string(static_cast<unsigned long long>(needed)) + " bytes needed, " +
         std::to_string(static_cast<unsigned long long>(available)) + " available");
}

}  // namespace tarvik
