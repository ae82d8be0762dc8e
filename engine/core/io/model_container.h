#pragma once

// The model container (".tarvik"): a ZIP archive whose entry "data.tar" is an LZMA-compressed tar
// of one model folder. Opening decodes the tar into memory, unpacks the folder into a private work
// folder and loads it; saving writes the model folder's files into memory and streams them, as tar
// entries in name order, into the compressed entry. The work folder is created
// under the system's folder for temporary files ($TMPDIR) and removed on every path; leftovers of
// killed opens and saves (work folders, partial files beside the container) are removed by the next
// open or save (see temporary_names.h).

#include <cstdint>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/tar_stream.h"
#include "io/zip_archive.h"

namespace tarvik {

class HybridCircuit;

// The folder a container is to be saved into does not exist. Python sees FileNotFoundError.
class FolderNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tar inside may expand to at most 1 GiB, or to the number of bytes in the environment variable
// TARVIK_MAX_EXPANDED_SIZE, and its size must be free in $TMPDIR; both are checked before anything
// is written.
HybridCircuit openModelArchive(const std::string& path);
// Entries are written sorted by name, so one circuit saved twice gives identical files.
// `options` go to the archive writer.
void saveModelArchive(const HybridCircuit& circuit, const std::string& path, const ZipStoreOptions& options = {});

// An independent copy of the circuit: every object new, every value and every reference between
// objects as in the circuit. The circuit is written into a model folder in a private work folder
// and read back, so the copy holds exactly what a saved model keeps, and a circuit that cannot be
// saved (a uuid that names no file) cannot be copied either.
HybridCircuit copyModelDeep(const HybridCircuit& circuit);

// The base folder joined with each name, in order; each folder is created when missing.
std::vector<std::filesystem::path> buildModelFolderList(const std::deque<std::string>& names,
                                                        const std::filesystem::path& base);

// Takes "data.tar" out of a container into a work tar (or into memory) and lists its entries.
class TarArchiveReader {
 public:
  struct Entry {
    std::string name;     // as stored, long names (GNU, pax) applied
    uint32_t type = 0;    // the header's type character
    uint64_t header = 0;  // position of the entry's header
    uint64_t size = 0;
  };

  TarArchiveReader(const std::string& archive_path, const std::string& tar_path);
  // Keeps the tar in memory instead; the free space is checked in `unpack_folder`, where
  // extractAll writes the files.
  struct InMemory {};
  TarArchiveReader(const std::string& archive_path, const std::string& unpack_folder, InMemory);
  TarArchiveReader(const TarArchiveReader&) = delete;
  TarArchiveReader& operator=(const TarArchiveReader&) = delete;
  // Closes the tar and deletes the work tar, if any.
  ~TarArchiveReader();

  const std::vector<Entry>& entries() const { return entries_; }
  // The data of the first entry of that name.
  std::string readEntry(const std::string& name);
  // Writes the regular files of the tar into the folder in one pass; the first entry of a name
  // wins. Links, folders, devices and other entries are skipped and nothing but plain files and
  // folders is created. A name that is empty, absolute, begins with a drive letter or holds a ".."
  // level fails the whole extraction; "." and empty levels are dropped; "/" and "\" both separate.
  void extractAll(const std::string& folder);

 private:
  void listEntries();

  TarHandle handle_;
  std::vector<Entry> entries_;
  bool closed_ = false;
  std::string archivePath_;
  std::string tarPath_;  // empty in memory
  std::string data_;     // the tar, in memory
};

// Collects files into a work tar and stores it in a container as "data.tar".
class TarArchiveWriter {
 public:
  TarArchiveWriter(const std::string& archive_path, const std::string& tar_path);
  TarArchiveWriter(const TarArchiveWriter&) = delete;
  TarArchiveWriter& operator=(const TarArchiveWriter&) = delete;
  // Without close: finishes and closes the tar, producing no container.
  ~TarArchiveWriter();

  // The whole file as one entry; an entry name of more than 99 bytes fails (never truncated).
  bool addFile(const std::string& file_path, const std::string& entry_name);
  // Finishes the tar, stores it in the container and deletes the work tar.
  void close();

 private:
  TarHandle handle_;
  bool closed_ = false;
  std::string tarPath_;
  std::string archivePath_;
};

}  // namespace tarvik
