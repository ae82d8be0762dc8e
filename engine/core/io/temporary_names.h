#pragma once

// Temporary files and folders whose names carry their writer: the process id and the process's
// start time (so that a reused process id is not taken for the writer), and a lock the writer
// holds while it works. A save or open killed half way leaves them behind; the next save or open
// beside them, or in the same folder for temporary files, removes those whose writer is gone.

#include <filesystem>
#include <string>

namespace tarvik {

// "<pid>-<start time>" of the calling process.
std::string writerTag();

// A fresh private work folder "tarvik-<pid>-<start>-XXXXXX" under the system's folder for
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

// The name pattern of a partial file beside `target`: ".<file name>.<pid>-<start>-XXXXXX".
std::string partialFilePattern(const std::filesystem::path& target);

// Takes the writer's lock on an open partial file (held until the descriptor is closed).
void lockPartialFile(int fd);

// Removes the partial files of gone writers in `folder` (the hidden files of killed saves beside
// their targets). Files of running writers, and every other file, are left alone.
void removeStalePartialFiles(const std::filesystem::path& folder);

// Removes the work folders of gone writers in `folder` ($TMPDIR).
void removeStaleWorkFolders(const std::filesystem::path& folder);

}  // namespace tarvik
