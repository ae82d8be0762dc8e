// The two archive operations: extraction (find the entry in the central directory, check it against
// the limits, decode it) and the store (the old entries copied raw, the new one compressed and
// verified, a new central directory, then the temporary file renamed over the target).

#include "io/zip_archive.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "common/worker_pool.h"
#include "io/error_text.h"
#include "io/lzma_decoder.h"
#include "io/lzma_encoder.h"
#include "io/zip_codecs.h"
#include "io/zip_files.h"
#include "io/zip_records.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 1 << 16;
// A new entry this large or larger gets the ZIP64 sizes in its local header: its compressed size
// could pass 4 GiB.
constexpr uint64_t kZip64EntrySize = 0xf0000000u;
// zlib's CRC-32 counts its input in 32 bits: larger pieces go in parts of this size.
constexpr std::size_t kCrcPart = std::size_t{1} << 30;
// A new entry's Unix file type and permission bits, in the high half of its external attributes.
constexpr uint32_t kEntryFileMode = S_IFREG | 0664;

// An entry of the old archive, copied byte for byte; its data descriptor is written again when
// its flags announce one.
void copyEntry(const InputFile& from, ZipEntry entry, OutputFile& out, std::vector<ZipEntry>& written) {
  uint64_t data = entryDataOffset(from, entry);
  const bool zip64 = entry.size >= kMax32 || entry.compressed_size >= kMax32;
  entry.local_offset = out.offset();
  out.write(localHeader(entry, zip64));
  std::vector<unsigned char> buffer(kChunk);
  for (uint64_t left = entry.compressed_size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size()));
    if (!from.readAt(data, buffer.data(), n)) fail("cannot read the zip file");
    out.write(buffer.data(), n);
    data += n;
    left -= n;
  }
  if ((entry.flags & kFlagDescriptor) != 0) out.write(dataDescriptor(entry, zip64));
  written.push_back(std::move(entry));
}

// The stretches of a new LZMA entry decoded again on one thread each: a few MB, so that every
// thread has work soon after the save starts.
constexpr uint64_t kLzmaCheckpointInterval = uint64_t{4} << 20;

unsigned lzmaCheckThreads() {
  return static_cast<unsigned>(std::clamp<uint64_t>(threadCountOrDefault(0) / 2, 1, 4));
}

// Compresses the bytes `produce` hands over (exactly the count it announces) as a new LZMA entry at
// the output's position; the compressed bytes are decoded again while they are written, and an entry
// that does not decode to the bytes handed over fails the store of `archive_path`.
ZipEntry writeLzmaEntry(const AnnouncingEntryProducer& produce, const std::string& name, OutputFile& out,
                        const std::string& archive_path, const ZipStoreOptions& options) {
  const auto changed = [] { fail("the input file changed while it was stored"); };
  ZipEntry e;
  e.version_made = kMadeByUnix | kVersionLzma;
  e.version_needed = kVersionLzma;
  e.flags = kFlagLzmaEndMarker;
  e.method = kMethodLzma;
  e.time = 0;
  e.date = kDosDate1980;
  e.external_attributes = kEntryFileMode << 16;
  e.name = name;
  e.local_offset = out.offset();

  unsigned char header[kLzmaEntryHeaderSize] = {LZMA_VERSION_MAJOR, LZMA_VERSION_MINOR, kLzmaPropertiesSize, 0};
  static_assert(LzmaStreamEncoder::kPropertiesSize == kLzmaPropertiesSize);
  LzmaStreamEncoder encoder(kLzmaCheckpointInterval);
  encoder.properties(header + LzmaEntryHeader::kProperties);
  // Until the size is known, the compressed bytes wait behind the local header's place.
  std::optional<uint64_t> size;
  bool zip64 = false;
  std::vector<unsigned char> waiting(header, header + sizeof header);
  uint64_t compressed = sizeof header, read = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  // The stream is decoded again while it is written, in stretches between the encoder's
  // checkpoints, on threads of their own.
  LzmaParallelCheck check(encoder.dictionary(), lzmaCheckThreads());
  std::vector<LzmaCheckpoint> checkpoints;
  const auto unreadable = [&] {
    fail(archive_path + ": the compressed data did not decode to what was written; the file was not changed");
  };
  enum class Piece { Middle, Last };  // of the compressed stream
  const auto drain = [&](Piece piece) {
    std::vector<unsigned char>& coded = encoder.output();
    if (options.compressed_data) options.compressed_data(coded, piece == Piece::Last);
    check.addStream(coded.data(), coded.size());
    encoder.takeCheckpoints(checkpoints);
    check.addCheckpoints(checkpoints);
    if (check.failed()) unreadable();
    if (size)
      out.write(coded.data(), coded.size());
    else
      waiting.insert(waiting.end(), coded.begin(), coded.end());
    compressed += coded.size();
  };
  const auto announce = [&](uint64_t n) {
    if (size || read > n) changed();
    size = n;
    e.size = n;
    // Room for the ZIP64 sizes when the compressed size could pass 4 GiB.
    zip64 = n >= kZip64EntrySize;
    out.write(localHeader(e, zip64));
    out.write(waiting.data(), waiting.size());
    std::vector<unsigned char>().swap(waiting);
  };
  produce(
      [&](const void* bytes, std::size_t count) {
        if (size && count > *size - read) changed();
        const auto* p = static_cast<const unsigned char*>(bytes);
        read += count;
        for (std::size_t done = 0; done < count;) {
          const std::size_t n = std::min<std::size_t>(count - done, kCrcPart);
          crc = crc32(crc, p + done, static_cast<uInt>(n));
          done += n;
        }
        check.addData(p, count);
        encoder.write(p, count);
        drain(Piece::Middle);
      },
      announce);
  if (!size || read != *size) changed();
  encoder.finish();
  drain(Piece::Last);
  if (!check.passed()) unreadable();
  if (!zip64 && compressed >= kMax32) fail("the compressed entry " + name + " is too large");
  e.crc = static_cast<uint32_t>(crc);
  e.compressed_size = compressed;
  out.writeAt(e.local_offset, localHeader(e, zip64));
  return e;
}

void writeDirectory(const std::vector<ZipEntry>& entries, const std::string& comment, OutputFile& out) {
  const uint64_t cd_offset = out.offset();
  for (const auto& e : entries) out.write(centralHeader(e));
  out.write(directoryEnd({.entries = entries.size(),
                          .directory_size = out.offset() - cd_offset,
                          .directory_offset = cd_offset,
                          .end_offset = out.offset(),
                          .comment = comment}));
}

}  // namespace

namespace {

[[noreturn]] void failOpening(const std::string& archive_path, int error) {
  fail("cannot open zip file " + archive_path + ": " + std::generic_category().message(error));
}

// Finds the entry, checks it against the limit and the free space of `folder`, then hands the
// uncompressed bytes to the sink `open` returns.
void decodeLimited(const std::string& archive_path, const std::string& entry_name, const fs::path& folder,
                   const ExtractionLimit& limit, const std::function<EntrySink(uint64_t size)>& open) {
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failOpening(archive_path, errno);
  InputFile archive(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    fail("cannot open zip file " + archive_path + ": not a regular file");
  const auto directory = readDirectory(archive);
  if (!directory)
    fail("file is not contained in zip file: " + archive_path + " is not a ZIP archive (a model container, "
         ".tarvik, is one)");
  const auto entry = std::find_if(directory->entries.begin(), directory->entries.end(),
                                  [&](const ZipEntry& e) { return e.name == entry_name; });
  if (entry == directory->entries.end())
    fail("file is not contained in zip file: the ZIP archive " + archive_path + " holds no entry " + entry_name);
  if ((entry->flags & kFlagEncrypted) != 0) fail("wrong password");
  // The declared size bounds what the decoder writes, so both checks hold before any byte is.
  if (entry->size > limit.max_size)
    fail("the entry " + entry_name + " of " + archive_path + " expands to " +
         std::to_string(entry->size) + " bytes, more than the limit of " +
         std::to_string(limit.max_size) + " bytes" + limit.how_to_raise);
  requireFreeSpace(folder, static_cast<long double>(entry->size) * limit.space_factor, archive_path);
  decodeEntry(archive, *entry, open(entry->size));
}

}  // namespace

void extractZipEntry(const std::string& archive_path, const std::string& entry_name,
                     const std::string& destination, const ExtractionLimit& limit) {
  const fs::path target(destination);
  const fs::path folder = folderOf(target);
  FilePointer out;
  decodeLimited(archive_path, entry_name, folder, limit, [&](uint64_t) -> EntrySink {
    out.reset(std::fopen(destination.c_str(), "wb"));
    if (!out) fail("cannot create destination file");
    return [&](const void* bytes, std::size_t count) {
      if (std::fwrite(bytes, 1, count, out.get()) != count) fail("cannot write the destination file");
    };
  });
  std::FILE* f = out.release();
  if (std::fclose(f) != 0) fail("cannot write the destination file");
}

std::string readZipEntry(const std::string& archive_path, const std::string& entry_name,
                         const std::string& folder, const ExtractionLimit& limit) {
  std::string data;
  decodeLimited(archive_path, entry_name, folder, limit, [&](uint64_t size) -> EntrySink {
    data.reserve(static_cast<std::size_t>(size));
    return [&](const void* bytes, std::size_t count) { data.append(static_cast<const char*>(bytes), count); };
  });
  return data;
}

namespace {

// The entry's bytes, taken once the target has been checked.
using EntrySource = std::function<AnnouncingEntryProducer()>;

void storeEntry(const std::string& archive_path, const std::string& entry_name, const EntrySource& source,
                const ZipStoreOptions& options) {
  const fs::path target(archive_path);
  if (entry_name.empty() || entry_name.size() > kMax16) fail("invalid zip entry name");

  // The old archive, when there is one: its other entries are kept.
  std::unique_ptr<InputFile> old;
  std::optional<ZipDirectory> directory;
  mode_t mode = newFileMode();
  struct stat info {};
  if (::stat(archive_path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) fail("cannot open zip file " + archive_path + ": not a regular file");
    const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failOpening(archive_path, errno);
    old = std::make_unique<InputFile>(fd);
    directory = readDirectory(*old);
    mode = info.st_mode & 07777;
  } else {
    if (errno != ENOENT) failOpening(archive_path, errno);
    std::error_code ec;
    if (!fs::is_directory(folderOf(target), ec))
      fail("cannot open zip file " + archive_path + ": its folder does not exist");
  }

  const AnnouncingEntryProducer produce = source();
  TemporaryBeside temporary(target);
  OutputFile out(temporary.takeFile(), temporary.path());
  std::vector<ZipEntry> written;
  bool stored = false;
  auto storeNew = [&] {
    written.push_back(writeLzmaEntry(produce, entry_name, out, archive_path, options));
    stored = true;
  };
  if (directory) {
    for (const auto& entry : directory->entries) {
      if (entry.name == entry_name) {
        if (!stored) storeNew();  // in the place of the old entry
        continue;
      }
      copyEntry(*old, entry, out, written);
    }
  }
  if (!stored) storeNew();
  writeDirectory(written, directory ? directory->comment : std::string(), out);
  out.finish();
  temporary.replace(archive_path, mode);
}

}  // namespace

void storeZipEntry(const std::string& archive_path, const std::string& source, const std::string& entry_name,
                   const ZipStoreOptions& options) {
  FilePointer input;
  const auto open = [&]() -> AnnouncingEntryProducer {
    input.reset(std::fopen(source.c_str(), "rb"));
    struct stat source_info {};
    if (!input || fstat(fileno(input.get()), &source_info) != 0 || !S_ISREG(source_info.st_mode))
      fail("cannot open input file");
    const auto size = static_cast<uint64_t>(source_info.st_size);
    return [&, size](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
      announce(size);
      std::vector<unsigned char> in(kChunk);
      for (;;) {
        const std::size_t n = std::fread(in.data(), 1, in.size(), input.get());
        if (n > 0) sink(in.data(), n);
        if (n < in.size()) {
          if (std::ferror(input.get())) fail("cannot read the input file");
          return;
        }
      }
    };
  };
  storeEntry(archive_path, entry_name, open, options);
}

void storeZipEntry(const std::string& archive_path, uint64_t size, const EntryProducer& produce,
                   const std::string& entry_name, const ZipStoreOptions& options) {
  storeEntry(archive_path, entry_name, [&]() -> AnnouncingEntryProducer {
    return [&](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
      announce(size);
      produce(sink);
    };
  }, options);
}

void storeZipEntry(const std::string& archive_path, const AnnouncingEntryProducer& produce,
                   const std::string& entry_name, const ZipStoreOptions& options) {
  storeEntry(archive_path, entry_name, [&] { return produce; }, options);
}

}  // namespace tarvik
