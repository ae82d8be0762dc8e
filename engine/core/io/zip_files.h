#pragma once

// The file operations of the ZIP archive: an archive read at absolute positions, the new archive
// written sequentially, and the policy of a store: a uniquely named temporary file beside the
// target, flushed to disk, given the old file's permission bits (0666 less the umask for a new
// file) and renamed over the target, so that a failure leaves the old file as it was.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tarvik {

// A file descriptor read at absolute positions; closed with the object.
class InputFile {
 public:
  explicit InputFile(int fd) : fd_(fd) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  int fd() const { return fd_; }
  std::uint64_t size() const;
  // Exactly `count` bytes at `offset`, or false.
  bool readAt(std::uint64_t offset, void* buffer, std::size_t count) const;

 private:
  int fd_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// The new archive: a file written sequentially, with one step back to complete a local header.
class OutputFile {
 public:
  OutputFile(FilePointer file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  std::uint64_t offset() const { return offset_; }
  void write(const void* bytes, std::size_t count);
  void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
  void writeAt(std::uint64_t at, const std::string& bytes);
  // Flushed through to the disk, then closed.
  void finish();

 private:
  // The bytes the disk is asked to take in stretches of this size while the file is written.
  static constexpr std::uint64_t kWritebackStretch = std::uint64_t{8} << 20;
  FilePointer file_;
  std::string path_;
  std::uint64_t offset_ = 0;
  std::uint64_t started_ = 0;  // the end of what the disk was asked to take
};

// A uniquely named file beside the target, removed again unless it is renamed over the target.
class TemporaryBeside {
 public:
  explicit TemporaryBeside(const std::filesystem::path& target);
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;
  ~TemporaryBeside();
  FilePointer takeFile();
  const std::string& path() const { return path_; }
  // Gives the file `mode` and renames it over `target`, whose folder the rename then reaches the
  // disk with. Failures: "cannot write the zip file <target>", "cannot replace the zip file <target>".
  void replace(const std::string& target, mode_t mode);

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  enum class Fate { Removed, Renamed };
  Fate fate_ = Fate::Removed;
};

// The permission bits of a new file: 0666 less the umask.
mode_t newFileMode();

// The folder a path's file lies in ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& path);

// Fails when `folder` has less free space than `needed` bytes (unknown free space passes):
// "not enough free space in <folder> to extract <archive>: N bytes needed, M available".
void requireFreeSpace(const std::filesystem::path& folder, long double needed, const std::string& archive_path);

}  // namespace tarvik
