#pragma once

// Temporary files and folders whose names carry their writer: the process id, the process's start
// time (so that a reused process id is not taken for the writer) and a check of both, the user and
// the name they stand beside (so that a file of the user's own that merely looks like one, such as
// ".notes.tarvik.1-2-abcdef", is never taken for a leftover); and a lock the writer holds while it
// works. A save or open killed half way leaves them behind; the next save or open beside them, or
// in the same folder for temporary files, removes those whose writer is gone.

#include <filesystem>
#include <functional>
#include <string>

namespace tarvik {

// The system's folder for temporary files ($TMPDIR, else /tmp); one that cannot be used throws
// std::runtime_error naming it and $TMPDIR.
std::filesystem::path temporaryFolder();

// "<pid>-<start time>-<check>" of the calling process, for a leftover named after `target_name`.
std::string writerTag(const std::string& target_name);

// A fresh private work folder "tarvik-<pid>-<start>-<check>-XXXXXX" under the system's folder for
// temporary files ($TMPDIR), removed with everything in it when the object goes. Stale work
// folders of gone writers in the same place are removed first.
class WorkFolder {
 public:
  WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int lock_ = -1;
};

// The name pattern of a partial file beside `target`: ".<file name>.<pid>-<start>-<check>-XXXXXX".
std::string partialFilePattern(const std::filesystem::path& target);

// Takes the writer's lock on an open partial file (held until the descriptor is closed).
void lockPartialFile(int fd);

// Removes the partial files of gone writers in `folder` (the hidden files of killed saves beside
// their targets). Files of running writers, and every other file, are left alone.
void removeStalePartialFiles(const std::filesystem::path& folder);

// Removes the work folders of gone writers in `folder` ($TMPDIR).
void removeStaleWorkFolders(const std::filesystem::path& folder);

// A mark beside a folder that is being written, named as a partial file of the folder and locked
// while its writer works: the folder is complete once the mark is gone. The mark is made before
// the folder and removed by release() (or when the object goes).
class WriterMark {
 public:
  explicit WriterMark(const std::filesystem::path& target);
  WriterMark(const WriterMark&) = delete;
  WriterMark& operator=(const WriterMark&) = delete;
  ~WriterMark();
  void release();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// For every mark in `folder` whose writer is gone: calls `abandoned` with the path of the target it
// marks, then removes the mark (whatever `abandoned` did with the target; an exception from it
// leaves the mark for a later call).
void collectAbandonedTargets(const std::filesystem::path& folder,
                             const std::function<void(const std::filesystem::path&)>& abandoned);

}  // namespace tarvik
