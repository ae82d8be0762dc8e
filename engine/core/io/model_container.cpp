#include "io/model_container.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "io/error_text.h"
#include "io/model_folder.h"
#include "io/temporary_names.h"
#include "io/zip_archive.h"
#include "io/zip_files.h"
#include "common/worker_pool.h"
#include "model/hybrid_circuit.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarEntry = "data.tar";
constexpr std::size_t kCopyChunk = 1 << 16;
constexpr uint64_t kMaxLongName = 1 << 16;

std::string tarProblem(TarCode code) {
  switch (code) {
    case TarCode::TarOpenFailed: return "it cannot be opened";
    case TarCode::TarReadFailed: return "it is cut short";
    case TarCode::TarSeekFailed: return "a position cannot be reached";
    case TarCode::TarBadChecksum: return "a header's checksum is wrong";
    case TarCode::TarBadHeader: return "an entry runs past the end of the archive";
    case TarCode::TarBadField: return "a header field is invalid";
    default: return "error " + std::to_string(static_cast<int>(code));
  }
}

// Rethrows the exception in flight with each `from` in its text replaced by `to`.
[[noreturn]] void rethrowWithEntryNames(const std::string& from, const std::string& to) {
  rethrowEdited([&](std::string text) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  });
}

// The container's file name and stem as names inside the work folder; "." and ".." (a container
// named "...tarvik") would lead out of it.
std::string workName(const fs::path& name) {
  const std::string text = name.string();
  return text.empty() || text == "." || text == ".." ? "model" : text;
}

// The folder levels of a tar entry name, or a failure for a name that could leave the folder.
std::vector<std::string> entryLevels(const std::string& name) {
  const auto refuse = [&] { fail("refused tar entry name '" + name + "'"); };
  if (name.empty() || name[0] == '/' || name[0] == '\\') refuse();
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) refuse();
  std::vector<std::string> levels;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    const std::string level = name.substr(start, i - start);
    start = i + 1;
    if (level.empty() || level == ".") continue;
    if (level == "..") refuse();
    levels.push_back(level);
  }
  if (levels.empty()) refuse();
  return levels;
}

// The cap on the expanded size of a container's tar, unless TARVIK_MAX_EXPANDED_SIZE (bytes) says
// otherwise: far above any model the container is used for, far below what fills a disk.
constexpr uint64_t kDefaultMaxExpandedSize = uint64_t{1} << 30;
constexpr const char* kMaxExpandedSizeVariable = "TARVIK_MAX_EXPANDED_SIZE";

uint64_t maxExpandedSize() {
  const char* text = std::getenv(kMaxExpandedSizeVariable);
  if (text == nullptr || *text == '\0') return kDefaultMaxExpandedSize;
  uint64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || stop != end || value == 0)
    throw std::invalid_argument(std::string(kMaxExpandedSizeVariable) + " must be a positive number of bytes, not '" +
                                text + "'");
  return value;
}

bool isRegularType(uint32_t type) { return type == '0' || type == 0; }

// The value of the "path" record of a pax header ("<length> path=<value>\n" records).
std::optional<std::string> paxPath(const std::string& data) {
  std::size_t at = 0;
  std::optional<std::string> path;
  while (at < data.size()) {
    const std::size_t space = data.find(' ', at);
    if (space == std::string::npos) break;
    std::size_t length = 0;
    for (std::size_t i = at; i < space; ++i) {
      if (data[i] < '0' || data[i] > '9') return path;
      length = length * 10 + static_cast<std::size_t>(data[i] - '0');
      if (length > data.size()) return path;
    }
    if (length == 0 || at + length > data.size()) break;
    const std::string record = data.substr(space + 1, at + length - space - 2);  // without "\n"
    if (record.rfind("path=", 0) == 0) path = record.substr(5);
    at += length;
  }
  return path;
}

}  // namespace

// ---- TarArchiveReader ---------------------------------------------------------------------------

TarArchiveReader::TarArchiveReader(const std::string& archive_path, const std::string& tar_path)
    : archivePath_(archive_path), tarPath_(tar_path) {
  // The tar and the files unpacked from it lie side by side in the work folder: twice its size.
  const uint64_t cap = maxExpandedSize();
  extractZipEntry(archive_path, kTarEntry, tar_path,
                  {cap, 2, " (" + std::string(kMaxExpandedSizeVariable) + " raises the limit)"});
  try {
    listEntries();
  } catch (...) {
    if (!closed_) tarClose(handle_);
    std::remove(tarPath_.c_str());
    throw;
  }
}

TarArchiveReader::TarArchiveReader(const std::string& archive_path, const std::string& unpack_folder, InMemory)
    : archivePath_(archive_path) {
  // Only the unpacked files reach the disk: once its size.
  const uint64_t cap = maxExpandedSize();
  data_ = readZipEntry(archive_path, kTarEntry, unpack_folder,
                       {cap, 1, " (" + std::string(kMaxExpandedSizeVariable) + " raises the limit)"});
  try {
    listEntries();
  } catch (...) {
    if (!closed_) tarClose(handle_);
    throw;
  }
}

TarArchiveReader::~TarArchiveReader() {
  if (!closed_) tarClose(handle_);
  closed_ = true;
  if (!tarPath_.empty()) std::remove(tarPath_.c_str());
}

void TarArchiveReader::listEntries() {
  const auto damaged = [&](TarCode code) {
    fail("the tar archive in " + archivePath_ + " is damaged: " + tarProblem(code));
  };
  TarCode code = tarPath_.empty() ? tarOpenMemory(handle_, data_.data(), data_.size()) : tarOpen(handle_, tarPath_, "r");
  if (code == TarCode::TarNullRecord) {  // an archive of its end records only: no entries
    closed_ = true;
    return;
  }
  if (code != TarCode::TarOk) {
    closed_ = true;  // tarOpen closed what it opened
    damaged(code);
  }
  std::optional<std::string> long_name;
  for (;;) {
    TarHeader header;
    code = tarReadHeader(handle_, header);
    if (code == TarCode::TarNullRecord) break;
    if (code != TarCode::TarOk) damaged(code);
    const uint64_t position = handle_.pos;
    if (header.type == 'L' || header.type == 'x') {
      // GNU long names and pax records name the entry that follows.
      if (header.size > kMaxLongName) damaged(TarCode::TarBadField);
      std::string data(static_cast<std::size_t>(header.size), '\0');
      if (header.size > 0 && (code = tarReadData(handle_, data.data(), data.size())) != TarCode::TarOk)
        damaged(code);
      if (header.type == 'L')
        long_name = data.substr(0, data.find('\0'));
      else if (auto path = paxPath(data))
        long_name = std::move(path);
    } else if (header.type != 'g') {
      entries_.push_back({long_name ? *long_name : header.name, header.type, position, header.size});
      long_name.reset();
    }
    if ((code = tarNext(handle_)) != TarCode::TarOk) damaged(code);
  }
}

std::string TarArchiveReader::readEntry(const std::string& name) {
  if (closed_) fail("Tar file closed already :/ ");
  TarHeader header;
  if (tarFind(handle_, name, &header) != TarCode::TarOk) fail("File " + name + " not found in tar file :(");
  std::string data(static_cast<std::size_t>(header.size), '\0');
  if (header.size > 0) {
    const TarCode code = tarReadData(handle_, data.data(), data.size());
    if (code != TarCode::TarOk) fail("the tar archive in " + archivePath_ + " is damaged: " + tarProblem(code));
  }
  return data;
}

void TarArchiveReader::extractAll(const std::string& folder) {
  const fs::path root(folder);
  fs::create_directories(root);
  std::unordered_set<std::string> written;
  std::vector<char> buffer(kCopyChunk);
  for (const Entry& entry : entries_) {
    if (!isRegularType(entry.type)) continue;
    // A regular entry whose name ends with a separator is how old tools mark a folder.
    if (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\')) continue;
    const std::vector<std::string> levels = entryLevels(entry.name);
    fs::path target = root;
    std::string key;
    for (const auto& level : levels) {
      target /= level;
      key += "/" + level;
    }
    if (!written.insert(key).second) continue;  // the first entry of a name wins
    fs::create_directories(target.parent_path());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(target.c_str(), "wb"), std::fclose);
    if (!out) fail("cannot create the work file " + target.string());
    handle_.remainingData = 0;
    TarCode code = handle_.seek(handle_, entry.header);
    handle_.pos = entry.header;
    for (uint64_t left = entry.size; code == TarCode::TarOk && left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size()));
      code = tarReadData(handle_, buffer.data(), n);
      if (code == TarCode::TarOk && std::fwrite(buffer.data(), 1, n, out.get()) != n)
        fail("cannot write the work file " + target.string());
      left -= n;
    }
    if (code != TarCode::TarOk)
      fail("the tar archive in " + archivePath_ + " is damaged: " + tarProblem(code));
    if (std::fclose(out.release()) != 0) fail("cannot write the work file " + target.string());
  }
}

// ---- TarArchiveWriter ---------------------------------------------------------------------------

TarArchiveWriter::TarArchiveWriter(const std::string& archive_path, const std::string& tar_path)
    : tarPath_(tar_path), archivePath_(archive_path) {
  if (tarOpen(handle_, tar_path, "w") != TarCode::TarOk) fail("cannot create the work tar " + tar_path);
}

TarArchiveWriter::~TarArchiveWriter() {
  if (closed_) return;
  tarFinalize(handle_);
  tarClose(handle_);
  closed_ = true;
}

bool TarArchiveWriter::addFile(const std::string& file_path, const std::string& entry_name) {
  if (closed_) fail("Tar file closed already :/ ");
  std::error_code ec;
  if (file_path.empty() || !fs::is_regular_file(file_path, ec))
    fail("Could not find " + file_path + " to add it to the tar file :(");
  if (entry_name.size() > kTarMaxNameLength)
    fail("the tar entry name '" + entry_name + "' is longer than 99 bytes");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file_path.c_str(), "rb"), std::fclose);
  struct stat info {};
  if (!in || fstat(fileno(in.get()), &info) != 0) fail("cannot read the work file " + file_path);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const auto broken = [&] { fail("cannot write the work tar " + tarPath_); };
  if (tarWriteFileHeader(handle_, entry_name, size) != TarCode::TarOk) broken();
  std::vector<char> buffer(kCopyChunk);
  for (uint64_t left = size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size()));
    if (std::fread(buffer.data(), 1, n, in.get()) != n) fail("cannot read the work file " + file_path);
    if (tarWriteData(handle_, buffer.data(), n) != TarCode::TarOk) broken();
    left -= n;
  }
  return true;
}

void TarArchiveWriter::close() {
  if (closed_) fail("Tar file closed already :/ ");
  closed_ = true;
  const bool ok = tarFinalize(handle_) == TarCode::TarOk;
  if (tarClose(handle_) != TarCode::TarOk || !ok) fail("cannot write the work tar " + tarPath_);
  storeZipEntry(archivePath_, tarPath_, kTarEntry);
  std::remove(tarPath_.c_str());
}

// ---- container ----------------------------------------------------------------------------------

std::vector<fs::path> buildModelFolderList(const std::deque<std::string>& names, const fs::path& base) {
  std::vector<fs::path> paths;
  paths.reserve(names.size());
  for (const auto& name : names) {
    paths.push_back(base / name);
    fs::create_directories(paths.back());
  }
  return paths;
}

HybridCircuit openModelArchive(const std::string& path) {
  const fs::path container(path);
  removeStalePartialFiles(folderOf(container));
  WorkFolder work;
  const std::string folder = workName(container.stem()) + "_temp";
  {
    TarArchiveReader reader(path, work.path().string(), TarArchiveReader::InMemory{});
    reader.extractAll((work.path() / folder).string());
  }
  try {
    auto circuit = loadModelFromFolders({folder}, work.path());
    return std::move(*circuit);
  } catch (...) {
    // The work folder is gone when the caller reads the text: name the entry of the container.
    rethrowWithEntryNames((work.path() / folder).string() + "/", path + ": ");
  }
}

HybridCircuit copyModelDeep(const HybridCircuit& circuit) {
  WorkFolder work;
  saveModelToFolders(circuit, {"model"}, work.path());
  auto copy = loadModelFromFolders({"model"}, work.path());
  return std::move(*copy);
}

namespace {

// A tar layer whose archive is the sink of a container entry.
struct SinkTar : TarHandle {
  const EntrySink* sink = nullptr;
};

TarCode sinkWrite(TarHandle& handle, const void* bytes, std::size_t count) {
  (*static_cast<SinkTar&>(handle).sink)(bytes, count);
  return TarCode::TarOk;
}

uint64_t paddedTarSize(uint64_t size) { return (size + kTarRecordSize - 1) / kTarRecordSize * kTarRecordSize; }

}  // namespace

void saveModelArchive(const HybridCircuit& circuit, const std::string& path, const ZipStoreOptions& options) {
  const fs::path container(path);
  std::error_code ec;
  if (!fs::is_directory(folderOf(container), ec))
    throw FolderNotFound("cannot open zip file " + path + ": the folder " + folderOf(container).string() +
                         " does not exist");
  removeStalePartialFiles(folderOf(container));
  removeStaleWorkFolders(temporaryFolder());
  // The model folder's files go from memory straight into the tar, and the tar into the encoder:
  // the same entries, in name order, as a tar of the folder written to disk. The documents are
  // written on the worker threads in that order while the encoder takes them, one after the other:
  // on half the cores, which write them far faster than the encoder takes them, so that the
  // encoder's threads and the decoding check have the other half from the start.
  ModelFolderFiles files = planModelFolderFiles(circuit);
  const std::size_t count = files.names.size();
  std::vector<std::size_t> order(count);
  for (std::size_t k = 0; k < count; ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return files.names[a] < files.names[b]; });
  for (std::size_t k : order)
    if (files.names[k].size() > kTarMaxNameLength)
      fail("the tar entry name '" + files.names[k] + "' is longer than 99 bytes");

  struct Pipeline {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> ready;  // per position in `order`
    std::vector<std::exception_ptr> failures;  // per file
    std::exception_ptr failure;  // of the run itself
    bool done = false;
    uint64_t size = 2 * kTarRecordSize;  // the tar's: complete once done
    std::thread writer;
    ~Pipeline() {
      if (writer.joinable()) writer.join();
    }
  } pipeline;
  pipeline.ready.assign(count, 0);
  pipeline.failures.assign(count, nullptr);
  pipeline.writer = std::thread([&] {
    try {
      parallelForEachIndex(
          0, static_cast<int>(count),
          [&](int i) {
            const std::size_t k = order[static_cast<std::size_t>(i)];
            std::exception_ptr failure;
            try {
              if (files.documents[k].row != nullptr) files.texts[k] = files.write(k);
            } catch (...) {
              failure = std::current_exception();
            }
            {
              std::lock_guard lock(pipeline.mutex);
              pipeline.failures[k] = failure;
              pipeline.size += kTarRecordSize + paddedTarSize(files.texts[k].size());
              pipeline.ready[static_cast<std::size_t>(i)] = 1;
            }
            pipeline.changed.notify_all();
          },
          std::max<uint64_t>(1, threadCountOrDefault(0) / 2));
    } catch (...) {
      std::lock_guard lock(pipeline.mutex);
      pipeline.failure = std::current_exception();
    }
    {
      std::lock_guard lock(pipeline.mutex);
      pipeline.done = true;
    }
    pipeline.changed.notify_all();
  });
  // A failure of any document fails the save with the first one in the order the model folder is
  // written, as writing the folder would.
  const auto failWithFirst = [&] {
    std::unique_lock lock(pipeline.mutex);
    pipeline.changed.wait(lock, [&] { return pipeline.done; });
    if (pipeline.failure) std::rethrow_exception(pipeline.failure);
    for (const auto& failure : pipeline.failures)
      if (failure) std::rethrow_exception(failure);
  };

  const auto produce = [&](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
    SinkTar tar;
    tar.write = sinkWrite;
    tar.sink = &sink;
    bool announced = false;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = order[i];
      bool done = false;
      uint64_t size = 0;
      {
        std::unique_lock lock(pipeline.mutex);
        pipeline.changed.wait(lock, [&] { return pipeline.ready[i] != 0 || pipeline.failure; });
        if (pipeline.failure || pipeline.failures[k]) {
          lock.unlock();
          failWithFirst();
        }
        done = pipeline.done;
        size = pipeline.size;
      }
      if (done && !announced) {
        announce(size);
        announced = true;
      }
      std::string text = std::move(files.texts[k]);
      if (tarWriteFileHeader(tar, files.names[k], text.size()) != TarCode::TarOk ||
          (!text.empty() && tarWriteData(tar, text.data(), text.size()) != TarCode::TarOk))
        fail("cannot write the tar entry " + files.names[k]);
    }
    failWithFirst();  // waits for the size
    if (!announced) announce(pipeline.size);
    tarFinalize(tar);
  };
  storeZipEntry(path, produce, kTarEntry, options);
}

}  // namespace tarvik
