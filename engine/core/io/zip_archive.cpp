#include "io/zip_archive.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "common/worker_pool.h"
#include "io/lzma_decoder.h"
#include "io/lzma_encoder.h"
#include "io/temporary_names.h"
#include "io/zip_archive_testing.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 1 << 16;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kMax32 = 0xffffffffu;
constexpr uint16_t kMax16 = 0xffffu;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kEnd64LocatorSize = 20;

constexpr uint16_t kMethodStored = 0, kMethodDeflate = 8, kMethodBzip2 = 12, kMethodLzma = 14;
constexpr uint16_t kFlagEncrypted = 0x0001, kFlagLzmaEndMarker = 0x0002, kFlagDescriptor = 0x0008;
constexpr uint16_t kVersionLzma = 63;
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, the earliest DOS date
constexpr uint32_t kLzmaPropertiesSize = 5;
constexpr uint32_t kMinDictionary = 4096;

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }
[[noreturn]] void damaged(const std::string& what) { fail("damaged zip file: " + what); }

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t get64(const unsigned char* p) {
  return static_cast<uint64_t>(get32(p)) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}
void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

// A file descriptor read at absolute positions.
class InputFile {
 public:
  explicit InputFile(int fd) : fd_(fd) {}
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  uint64_t size() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0) fail("cannot read the zip file");
    return static_cast<uint64_t>(info.st_size);
  }
  // Exactly `count` bytes at `offset`, or false.
  bool readAt(uint64_t offset, void* buffer, std::size_t count) const {
    auto* p = static_cast<unsigned char*>(buffer);
    while (count > 0) {
      const ssize_t n = ::pread(fd_, p, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      offset += static_cast<uint64_t>(n);
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

struct ZipEntry {
  uint16_t version_made = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_offset = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0;
  std::string name;
  std::string extra;  // the central extra field without its ZIP64 block
  std::string comment;
};

struct ZipDirectory {
  std::vector<ZipEntry> entries;
  std::string comment;
};

// The extra field without the ZIP64 block; `zip64` receives that block's data.
std::string splitExtra(const unsigned char* p, std::size_t n, std::string* zip64) {
  std::string rest;
  std::size_t i = 0;
  while (i + 4 <= n) {
    const uint16_t id = get16(p + i);
    const std::size_t size = get16(p + i + 2);
    if (i + 4 + size > n) break;  // a truncated block: kept as it is
    if (id == kZip64ExtraId) {
      if (zip64 != nullptr) zip64->assign(reinterpret_cast<const char*>(p + i + 4), size);
    } else {
      rest.append(reinterpret_cast<const char*>(p + i), 4 + size);
    }
    i += 4 + size;
  }
  if (i < n) rest.append(reinterpret_cast<const char*>(p + i), n - i);
  return rest;
}

// The central directory, or no value when the file holds no end record (not a ZIP archive).
std::optional<ZipDirectory> readDirectory(const InputFile& file) {
  const uint64_t file_size = file.size();
  if (file_size < kEndSize) return std::nullopt;
  const std::size_t tail_size = static_cast<std::size_t>(std::min<uint64_t>(file_size, kEndSize + kMax16));
  std::vector<unsigned char> tail(tail_size);
  const uint64_t tail_start = file_size - tail_size;
  if (!file.readAt(tail_start, tail.data(), tail_size)) fail("cannot read the zip file");
  std::optional<std::size_t> end_at;
  for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
    if (get32(&tail[i]) != kEndSignature) continue;
    if (i + kEndSize + get16(&tail[i + 20]) <= tail_size) {
      end_at = i;
      break;
    }
  }
  if (!end_at) return std::nullopt;
  const unsigned char* end = &tail[*end_at];
  const uint64_t end_offset = tail_start + *end_at;
  ZipDirectory directory;
  directory.comment.assign(reinterpret_cast<const char*>(end + kEndSize), get16(end + 20));
  uint64_t count = get16(end + 10);
  uint64_t cd_size = get32(end + 12);
  uint64_t cd_offset = get32(end + 16);
  if (get16(end + 4) != 0 || get16(end + 6) != 0 || get16(end + 8) != get16(end + 10))
    damaged("archives split over several disks are not supported");

  if (end_offset >= kEnd64LocatorSize) {
    unsigned char locator[kEnd64LocatorSize];
    if (!file.readAt(end_offset - kEnd64LocatorSize, locator, sizeof locator))
      fail("cannot read the zip file");
    if (get32(locator) == kEnd64LocatorSignature) {
      const uint64_t end64_offset = get64(locator + 8);
      unsigned char end64[kEnd64Size];
      if (end64_offset > file_size || !file.readAt(end64_offset, end64, sizeof end64) ||
          get32(end64) != kEnd64Signature)
        damaged("bad ZIP64 end record");
      count = get64(end64 + 32);
      cd_size = get64(end64 + 40);
      cd_offset = get64(end64 + 48);
    }
  }
  if (cd_offset > end_offset || cd_size > end_offset - cd_offset)
    damaged("the central directory lies outside the file");
  if (count > cd_size / kCentralHeaderSize) damaged("the central directory is too short");

  std::vector<unsigned char> cd(static_cast<std::size_t>(cd_size));
  if (!file.readAt(cd_offset, cd.data(), cd.size())) fail("cannot read the zip file");
  std::size_t at = 0;
  directory.entries.reserve(static_cast<std::size_t>(count));
  for (uint64_t k = 0; k < count; ++k) {
    if (at + kCentralHeaderSize > cd.size() || get32(&cd[at]) != kCentralSignature)
      damaged("bad central directory entry");
    const unsigned char* h = &cd[at];
    ZipEntry e;
    e.version_made = get16(h + 4);
    e.version_needed = get16(h + 6);
    e.flags = get16(h + 8);
    e.method = get16(h + 10);
    e.time = get16(h + 12);
    e.date = get16(h + 14);
    e.crc = get32(h + 16);
    e.compressed_size = get32(h + 20);
    e.size = get32(h + 24);
    const std::size_t name_length = get16(h + 28), extra_length = get16(h + 30),
                      comment_length = get16(h + 32);
    const uint16_t disk = get16(h + 34);
    e.internal_attributes = get16(h + 36);
    e.external_attributes = get32(h + 38);
    e.local_offset = get32(h + 42);
    if (at + kCentralHeaderSize + name_length + extra_length + comment_length > cd.size())
      damaged("bad central directory entry");
    const unsigned char* name = h + kCentralHeaderSize;
    e.name.assign(reinterpret_cast<const char*>(name), name_length);
    std::string zip64;
    e.extra = splitExtra(name + name_length, extra_length, &zip64);
    e.comment.assign(reinterpret_cast<const char*>(name + name_length + extra_length), comment_length);
    // The ZIP64 block holds, in this order, the fields whose 32-bit value is all ones.
    std::size_t z = 0;
    auto take64 = [&](uint64_t& field) {
      if (field != kMax32) return;
      if (z + 8 > zip64.size()) damaged("bad ZIP64 field of " + e.name);
      field = get64(reinterpret_cast<const unsigned char*>(zip64.data()) + z);
      z += 8;
    };
    take64(e.size);
    take64(e.compressed_size);
    take64(e.local_offset);
    if (disk != 0 && disk != kMax16) damaged("archives split over several disks are not supported");
    directory.entries.push_back(std::move(e));
    at += kCentralHeaderSize + name_length + extra_length + comment_length;
  }
  return directory;
}

// The position of the entry's data, checked to lie inside the file.
uint64_t entryDataOffset(const InputFile& file, const ZipEntry& entry) {
  unsigned char local[kLocalHeaderSize];
  if (!file.readAt(entry.local_offset, local, sizeof local) || get32(local) != kLocalSignature)
    damaged("bad local header of " + entry.name);
  const uint64_t data = entry.local_offset + kLocalHeaderSize + get16(local + 26) + get16(local + 28);
  const uint64_t file_size = file.size();
  if (data > file_size || entry.compressed_size > file_size - data)
    damaged("the data of " + entry.name + " runs past the end of the file");
  return data;
}

// ---- decoding -----------------------------------------------------------------------------------

enum class Step { Continue, End, Error };

struct DecoderStep {
  Step step;
  std::size_t consumed;
  std::size_t produced;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual DecoderStep run(const unsigned char* in, std::size_t in_size, unsigned char* out,
                          std::size_t out_size, bool input_done) = 0;
};

class StoredDecoder final : public Decoder {
 public:
  DecoderStep run(const unsigned char* in, std::size_t in_size, unsigned char* out,
                  std::size_t out_size, bool input_done) override {
    const std::size_t n = std::min(in_size, out_size);
    std::memcpy(out, in, n);
    return {input_done && n == in_size ? Step::End : Step::Continue, n, n};
  }
};

class DeflateDecoder final : public Decoder {
 public:
  DeflateDecoder() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) fail("cannot start the deflate decoder");
  }
  ~DeflateDecoder() override { inflateEnd(&stream_); }
  DecoderStep run(const unsigned char* in, std::size_t in_size, unsigned char* out,
                  std::size_t out_size, bool) override {
    stream_.next_in = const_cast<unsigned char*>(in);
    stream_.avail_in = static_cast<uInt>(in_size);
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(out_size);
    const int code = inflate(&stream_, Z_NO_FLUSH);
    const DecoderStep result{code == Z_STREAM_END ? Step::End
                             : (code == Z_OK || code == Z_BUF_ERROR) ? Step::Continue
                                                                     : Step::Error,
                             in_size - stream_.avail_in, out_size - stream_.avail_out};
    return result;
  }

 private:
  z_stream stream_{};
};

class Bzip2Decoder final : public Decoder {
 public:
  Bzip2Decoder() {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) fail("cannot start the bzip2 decoder");
  }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&stream_); }
  DecoderStep run(const unsigned char* in, std::size_t in_size, unsigned char* out,
                  std::size_t out_size, bool) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    stream_.avail_in = static_cast<unsigned>(in_size);
    stream_.next_out = reinterpret_cast<char*>(out);
    stream_.avail_out = static_cast<unsigned>(out_size);
    const int code = BZ2_bzDecompress(&stream_);
    return {code == BZ_STREAM_END ? Step::End : code == BZ_OK ? Step::Continue : Step::Error,
            in_size - stream_.avail_in, out_size - stream_.avail_out};
  }

 private:
  bz_stream stream_{};
};

class LzmaDecoder final : public Decoder {
 public:
  // The dictionary never needs to exceed the entry's size, which bounds what a damaged or hostile
  // property block can make the decoder allocate.
  LzmaDecoder(const unsigned char* properties, uint64_t entry_size) {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, properties, kLzmaPropertiesSize) != LZMA_OK)
      fail("the LZMA properties of the zip entry are damaged");
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    options->dict_size = static_cast<uint32_t>(
        std::min<uint64_t>(options->dict_size, std::max<uint64_t>(entry_size, kMinDictionary)));
    const lzma_ret code = lzma_raw_decoder(&stream_, filters);
    std::free(options);
    if (code != LZMA_OK) fail("cannot start the LZMA decoder");
  }
  ~LzmaDecoder() override { lzma_end(&stream_); }
  DecoderStep run(const unsigned char* in, std::size_t in_size, unsigned char* out,
                  std::size_t out_size, bool input_done) override {
    stream_.next_in = in;
    stream_.avail_in = in_size;
    stream_.next_out = out;
    stream_.avail_out = out_size;
    const lzma_ret code = lzma_code(&stream_, input_done ? LZMA_FINISH : LZMA_RUN);
    return {code == LZMA_STREAM_END                       ? Step::End
            : (code == LZMA_OK || code == LZMA_BUF_ERROR) ? Step::Continue
                                                          : Step::Error,
            in_size - stream_.avail_in, out_size - stream_.avail_out};
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

CompressedDataHook& compressedDataHook() {
  static CompressedDataHook hook;
  return hook;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Decodes the entry into `out`, never writing beyond its declared size, and checks size and CRC.
void decodeEntry(const InputFile& file, const ZipEntry& entry, const EntrySink& out) {
  uint64_t data = entryDataOffset(file, entry);
  uint64_t left = entry.compressed_size;
  const std::string label = "the zip entry " + entry.name + " is damaged";
  std::unique_ptr<Decoder> decoder;
  switch (entry.method) {
    case kMethodStored:
      if (entry.compressed_size != entry.size) fail(label);
      decoder = std::make_unique<StoredDecoder>();
      break;
    case kMethodDeflate:
      decoder = std::make_unique<DeflateDecoder>();
      break;
    case kMethodBzip2:
      decoder = std::make_unique<Bzip2Decoder>();
      break;
    case kMethodLzma: {
      unsigned char header[4 + kLzmaPropertiesSize];
      if (left < sizeof header || !file.readAt(data, header, sizeof header) ||
          get16(header + 2) != kLzmaPropertiesSize)
        fail(label);
      decoder = std::make_unique<LzmaDecoder>(header + 4, entry.size);
      data += sizeof header;
      left -= sizeof header;
      break;
    }
    default:
      fail("unsupported zip compression method " + std::to_string(entry.method));
  }

  std::vector<unsigned char> in(kChunk), outbuf(kChunk);
  std::size_t in_pos = 0, in_end = 0;
  uint64_t produced = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    if (in_pos == in_end && left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, in.size()));
      if (!file.readAt(data, in.data(), n)) fail("cannot read the zip file");
      data += n;
      left -= n;
      in_pos = 0;
      in_end = n;
    }
    // One byte of room beyond the declared size shows an entry that decodes to more.
    const std::size_t room =
        static_cast<std::size_t>(std::min<uint64_t>(outbuf.size(), entry.size - produced + 1));
    const bool input_done = left == 0;
    const DecoderStep step =
        decoder->run(in.data() + in_pos, in_end - in_pos, outbuf.data(), room, input_done);
    if (step.step == Step::Error) fail(label);
    in_pos += step.consumed;
    if (step.produced > entry.size - produced) fail(label);
    if (step.produced > 0) {
      crc = crc32(crc, outbuf.data(), static_cast<uInt>(step.produced));
      out(outbuf.data(), step.produced);
      produced += step.produced;
    }
    if (step.step == Step::End) break;
    if (step.consumed == 0 && step.produced == 0 && input_done && in_pos == in_end) {
      if (produced == entry.size) break;  // a stream that stops at its size without end marker
      fail(label);
    }
  }
  if (produced != entry.size || crc != entry.crc) fail(label);
}

// ---- writing ------------------------------------------------------------------------------------

// The new archive: a file written sequentially, with one step back to complete a local header.
class OutputFile {
 public:
  OutputFile(FilePointer file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  uint64_t offset() const { return offset_; }
  void write(const void* bytes, std::size_t count) {
    if (count > 0 && std::fwrite(bytes, 1, count, file_.get()) != count)
      fail("cannot write the zip file " + path_);
    offset_ += count;
  }
  void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
  void writeAt(uint64_t at, const std::string& bytes) {
    if (fseeko(file_.get(), static_cast<off_t>(at), SEEK_SET) != 0) fail("cannot write the zip file " + path_);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
      fail("cannot write the zip file " + path_);
    if (fseeko(file_.get(), static_cast<off_t>(offset_), SEEK_SET) != 0) fail("cannot write the zip file " + path_);
  }
  // Flushed through to the disk, then closed.
  void finish() {
    if (std::fflush(file_.get()) != 0 || fsync(fileno(file_.get())) != 0)
      fail("cannot write the zip file " + path_);
    std::FILE* f = file_.release();
    if (std::fclose(f) != 0) fail("cannot write the zip file " + path_);
  }

 private:
  FilePointer file_;
  std::string path_;
  uint64_t offset_ = 0;
};

// The fields the local and the central header share, in their order: version needed to extract,
// flags, method, time, date, CRC-32.
void putCommonFields(std::string& h, const ZipEntry& e) {
  put16(h, e.version_needed);
  put16(h, e.flags);
  put16(h, e.method);
  put16(h, e.time);
  put16(h, e.date);
  put32(h, e.crc);
}

std::string localHeader(const ZipEntry& e, bool zip64) {
  std::string h;
  put32(h, kLocalSignature);
  putCommonFields(h, e);
  put32(h, zip64 ? kMax32 : static_cast<uint32_t>(e.compressed_size));
  put32(h, zip64 ? kMax32 : static_cast<uint32_t>(e.size));
  put16(h, static_cast<uint16_t>(e.name.size()));
  put16(h, static_cast<uint16_t>(zip64 ? 20 : 0));
  h += e.name;
  if (zip64) {
    put16(h, kZip64ExtraId);
    put16(h, 16);
    put64(h, e.size);
    put64(h, e.compressed_size);
  }
  return h;
}

std::string centralHeader(const ZipEntry& e) {
  std::string zip64;
  if (e.size >= kMax32) put64(zip64, e.size);
  if (e.compressed_size >= kMax32) put64(zip64, e.compressed_size);
  if (e.local_offset >= kMax32) put64(zip64, e.local_offset);
  std::string extra;
  if (!zip64.empty()) {
    put16(extra, kZip64ExtraId);
    put16(extra, static_cast<uint16_t>(zip64.size()));
    extra += zip64;
  }
  extra += e.extra;
  if (extra.size() > kMax16) fail("the extra field of " + e.name + " is too long");
  std::string h;
  put32(h, kCentralSignature);
  put16(h, e.version_made);
  putCommonFields(h, e);
  put32(h, static_cast<uint32_t>(std::min<uint64_t>(e.compressed_size, kMax32)));
  put32(h, static_cast<uint32_t>(std::min<uint64_t>(e.size, kMax32)));
  put16(h, static_cast<uint16_t>(e.name.size()));
  put16(h, static_cast<uint16_t>(extra.size()));
  put16(h, static_cast<uint16_t>(e.comment.size()));
  put16(h, 0);
  put16(h, e.internal_attributes);
  put32(h, e.external_attributes);
  put32(h, static_cast<uint32_t>(std::min<uint64_t>(e.local_offset, kMax32)));
  h += e.name;
  h += extra;
  h += e.comment;
  return h;
}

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
  if ((entry.flags & kFlagDescriptor) != 0) {
    std::string descriptor;
    put32(descriptor, kDescriptorSignature);
    put32(descriptor, entry.crc);
    if (zip64) {
      put64(descriptor, entry.compressed_size);
      put64(descriptor, entry.size);
    } else {
      put32(descriptor, static_cast<uint32_t>(entry.compressed_size));
      put32(descriptor, static_cast<uint32_t>(entry.size));
    }
    out.write(descriptor);
  }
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
                        const std::string& archive_path) {
  const auto changed = [] { fail("the input file changed while it was stored"); };
  ZipEntry e;
  e.version_made = kMadeByUnix | kVersionLzma;
  e.version_needed = kVersionLzma;
  e.flags = kFlagLzmaEndMarker;
  e.method = kMethodLzma;
  e.time = 0;
  e.date = kDosDate1980;
  e.external_attributes = static_cast<uint32_t>(S_IFREG | 0664) << 16;
  e.name = name;
  e.local_offset = out.offset();

  unsigned char header[4 + kLzmaPropertiesSize] = {LZMA_VERSION_MAJOR, LZMA_VERSION_MINOR,
                                                   kLzmaPropertiesSize, 0};
  static_assert(LzmaStreamEncoder::kPropertiesSize == kLzmaPropertiesSize);
  LzmaStreamEncoder encoder(kLzmaCheckpointInterval);
  encoder.properties(header + 4);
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
  const auto drain = [&](bool last) {
    std::vector<unsigned char>& coded = encoder.output();
    if (compressedDataHook()) compressedDataHook()(coded, last);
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
    zip64 = n >= 0xf0000000u;
    out.write(localHeader(e, zip64));
    out.write(waiting.data(), waiting.size());
    std::vector<unsigned char>().swap(waiting);
  };
  produce(
      [&](const void* bytes, std::size_t count) {
        if (size && count > *size - read) changed();
        const auto* p = static_cast<const unsigned char*>(bytes);
        read += count;
        // zlib counts in 32 bits.
        for (std::size_t done = 0; done < count;) {
          const std::size_t n = std::min<std::size_t>(count - done, 1u << 30);
          crc = crc32(crc, p + done, static_cast<uInt>(n));
          done += n;
        }
        check.addData(p, count);
        encoder.write(p, count);
        drain(false);
      },
      announce);
  if (!size || read != *size) changed();
  encoder.finish();
  drain(true);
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
  const uint64_t cd_size = out.offset() - cd_offset;
  const uint64_t count = entries.size();
  const bool zip64 = count >= kMax16 || cd_size >= kMax32 || cd_offset >= kMax32;
  std::string end;
  if (zip64) {
    const uint64_t end64_offset = out.offset();
    put32(end, kEnd64Signature);
    put64(end, kEnd64Size - 12);
    put16(end, kMadeByUnix | kVersionLzma);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_offset);
    put32(end, kEnd64LocatorSignature);
    put32(end, 0);
    put64(end, end64_offset);
    put32(end, 1);
  }
  put32(end, kEndSignature);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, kMax16)));
  put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, kMax16)));
  put32(end, static_cast<uint32_t>(std::min<uint64_t>(cd_size, kMax32)));
  put32(end, static_cast<uint32_t>(std::min<uint64_t>(cd_offset, kMax32)));
  put16(end, static_cast<uint16_t>(comment.size()));
  end += comment;
  out.write(end);
}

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

// A uniquely named file beside the target, removed again unless it is renamed over the target.
class TemporaryBeside {
 public:
  explicit TemporaryBeside(const fs::path& target) {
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
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;
  ~TemporaryBeside() {
    if (!kept_) ::unlink(path_.c_str());
  }
  FilePointer takeFile() { return FilePointer(std::exchange(file_, nullptr)); }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool kept_ = false;
};

}  // namespace

namespace {

// Finds the entry, checks it against the limit and the free space of `folder`, then hands the
// uncompressed bytes to the sink `open` returns.
void decodeLimited(const std::string& archive_path, const std::string& entry_name, const fs::path& folder,
                   const ExtractionLimit& limit, const std::function<EntrySink(uint64_t size)>& open) {
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open zip file");
  InputFile archive(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) fail("cannot open zip file");
  const auto directory = readDirectory(archive);
  if (!directory) fail("file is not contained in zip file");
  const auto entry = std::find_if(directory->entries.begin(), directory->entries.end(),
                                  [&](const ZipEntry& e) { return e.name == entry_name; });
  if (entry == directory->entries.end()) fail("file is not contained in zip file");
  if ((entry->flags & kFlagEncrypted) != 0) fail("wrong password");
  // The declared size bounds what the decoder writes, so both checks hold before any byte is.
  if (entry->size > limit.max_size)
    fail("the entry " + entry_name + " of " + archive_path + " expands to " +
         std::to_string(entry->size) + " bytes, more than the limit of " +
         std::to_string(limit.max_size) + " bytes" + limit.how_to_raise);
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) == 0) {
    const long double available = static_cast<long double>(space.f_bavail) * space.f_frsize;
    const long double needed = static_cast<long double>(entry->size) * limit.space_factor;
    if (needed > available)
      fail("not enough free space in " + folder.string() + " to extract " + archive_path + ": " +
           std::to_string(static_cast<unsigned long long>(needed)) + " bytes needed, " +
           std::to_string(static_cast<unsigned long long>(available)) + " available");
  }
  decodeEntry(archive, *entry, open(entry->size));
}

}  // namespace

void extractZipEntry(const std::string& archive_path, const std::string& entry_name,
                     const std::string& destination, const ExtractionLimit& limit) {
  const fs::path target(destination);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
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

void storeEntry(const std::string& archive_path, const std::string& entry_name, const EntrySource& source) {
  const fs::path target(archive_path);
  if (entry_name.empty() || entry_name.size() > kMax16) fail("invalid zip entry name");

  // The old archive, when there is one: its other entries are kept.
  std::unique_ptr<InputFile> old;
  std::optional<ZipDirectory> directory;
  mode_t mode = 0666 & ~currentUmask();
  struct stat info {};
  if (::stat(archive_path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) fail("cannot open zip file");
    const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open zip file");
    old = std::make_unique<InputFile>(fd);
    directory = readDirectory(*old);
    mode = info.st_mode & 07777;
  } else {
    if (errno != ENOENT) fail("cannot open zip file");
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) fail("cannot open zip file");
  }

  const AnnouncingEntryProducer produce = source();
  TemporaryBeside temporary(target);
  OutputFile out(temporary.takeFile(), temporary.path());
  std::vector<ZipEntry> written;
  bool stored = false;
  auto storeNew = [&] {
    written.push_back(writeLzmaEntry(produce, entry_name, out, archive_path));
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
  if (::chmod(temporary.path().c_str(), mode) != 0) fail("cannot write the zip file " + archive_path);
  if (::rename(temporary.path().c_str(), archive_path.c_str()) != 0)
    fail("cannot replace the zip file " + archive_path);
  temporary.keep();
  // The rename itself reaches the disk with its folder.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
}

}  // namespace

void storeZipEntry(const std::string& archive_path, const std::string& source,
                   const std::string& entry_name) {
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
  storeEntry(archive_path, entry_name, open);
}

void storeZipEntry(const std::string& archive_path, uint64_t size, const EntryProducer& produce,
                   const std::string& entry_name) {
  storeEntry(archive_path, entry_name, [&]() -> AnnouncingEntryProducer {
    return [&](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
      announce(size);
      produce(sink);
    };
  });
}

void storeZipEntry(const std::string& archive_path, const AnnouncingEntryProducer& produce,
                   const std::string& entry_name) {
  storeEntry(archive_path, entry_name, [&] { return produce; });
}

void setCompressedDataHookForTesting(CompressedDataHook hook) { compressedDataHook() = std::move(hook); }

}  // namespace tarvik
