#pragma once

// The byte layout of a ZIP archive, after PKWARE's application note: every field little-endian.
//   [local header, name, extra][entry data][data descriptor, when flag bit 3 is set]  per entry
//   [central header, name, extra, comment]                                            per entry
//   [ZIP64 end record][ZIP64 end locator]                   when a count or offset overflows
//   [end record, comment]
// A 32-bit size or offset that overflows is written as all ones, and its 64-bit value goes into
// the ZIP64 block (id 1) of the extra field, in the order size, compressed size, local offset.
// An LZMA entry's data opens with its own header: the codec's version (two bytes), the size of the
// properties (two bytes, 5) and the 5 property bytes, then the raw stream.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

class InputFile;

inline constexpr std::uint32_t kMax32 = 0xffffffffu;
inline constexpr std::uint16_t kMax16 = 0xffffu;

// Compression methods.
inline constexpr std::uint16_t kMethodStored = 0, kMethodDeflate = 8, kMethodBzip2 = 12, kMethodLzma = 14;
// General-purpose flags.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001, kFlagLzmaEndMarker = 0x0002, kFlagDescriptor = 0x0008;
// Versions (major * 10 + minor) of the format a reader needs: ZIP64 records, LZMA entries.
inline constexpr std::uint16_t kVersionZip64 = 45;
inline constexpr std::uint16_t kVersionLzma = 63;
// "Version made by": the high byte names the system whose file attributes the entry carries.
inline constexpr std::uint16_t kMadeByUnix = 3 << 8;
inline constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, the earliest DOS date

// Field offsets of each record, from its signature.
struct LocalHeader {
  static constexpr std::uint32_t kSignature = 0x04034b50;
  static constexpr std::size_t kVersionNeeded = 4, kFlags = 6, kMethod = 8, kTime = 10, kDate = 12, kCrc32 = 14,
                               kCompressedSize = 18, kSize = 22, kNameLength = 26, kExtraLength = 28;
  static constexpr std::size_t kFixedSize = 30;  // then the name and the extra field
};

struct CentralHeader {
  static constexpr std::uint32_t kSignature = 0x02014b50;
  static constexpr std::size_t kVersionMadeBy = 4, kVersionNeeded = 6, kFlags = 8, kMethod = 10, kTime = 12,
                               kDate = 14, kCrc32 = 16, kCompressedSize = 20, kSize = 24, kNameLength = 28,
                               kExtraLength = 30, kCommentLength = 32, kDiskStart = 34, kInternalAttributes = 36,
                               kExternalAttributes = 38, kLocalOffset = 42;
  static constexpr std::size_t kFixedSize = 46;  // then the name, the extra field and the comment
};

struct EndRecord {
  static constexpr std::uint32_t kSignature = 0x06054b50;
  static constexpr std::size_t kDisk = 4, kDirectoryDisk = 6, kEntriesOnDisk = 8, kEntries = 10,
                               kDirectorySize = 12, kDirectoryOffset = 16, kCommentLength = 20;
  static constexpr std::size_t kFixedSize = 22;  // then the comment
};

struct Zip64EndRecord {
  static constexpr std::uint32_t kSignature = 0x06064b50;
  static constexpr std::size_t kRecordSize = 4, kVersionMadeBy = 12, kVersionNeeded = 14, kDisk = 16,
                               kDirectoryDisk = 20, kEntriesOnDisk = 24, kEntries = 32, kDirectorySize = 40,
                               kDirectoryOffset = 48;
  static constexpr std::size_t kFixedSize = 56;
  // The record's size field counts the bytes after itself.
  static constexpr std::size_t kCountedSize = kFixedSize - 12;
};

struct Zip64EndLocator {
  static constexpr std::uint32_t kSignature = 0x07064b50;
  static constexpr std::size_t kEndRecordDisk = 4, kEndRecordOffset = 8, kDisks = 16;
  static constexpr std::size_t kFixedSize = 20;
};

struct DataDescriptor {
  static constexpr std::uint32_t kSignature = 0x08074b50;
};

// A block of the extra field: id (2 bytes), size of its data (2 bytes), data.
struct ExtraBlock {
  static constexpr std::uint16_t kZip64Id = 0x0001;
  static constexpr std::size_t kId = 0, kDataSize = 2, kHeaderSize = 4;
};

// The local header's ZIP64 block: the size and the compressed size.
inline constexpr std::size_t kLocalZip64DataSize = 16;

struct LzmaEntryHeader {
  static constexpr std::size_t kVersionMajor = 0, kVersionMinor = 1, kPropertiesSize = 2, kProperties = 4;
};
inline constexpr std::uint32_t kLzmaPropertiesSize = 5;
inline constexpr std::size_t kLzmaEntryHeaderSize = LzmaEntryHeader::kProperties + kLzmaPropertiesSize;

inline std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get64(const unsigned char* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}
inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

struct ZipEntry {
  std::uint16_t version_made = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;
  std::string name;
  std::string extra;  // the central extra field without its ZIP64 block
  std::string comment;
};

struct ZipDirectory {
  std::vector<ZipEntry> entries;
  std::string comment;
};

// The central directory, or no value when the file holds no end record (not a ZIP archive).
// Throws "damaged zip file: ..." for a directory that does not hold together.
std::optional<ZipDirectory> readDirectory(const InputFile& file);

// The position of the entry's data, checked to lie inside the file.
std::uint64_t entryDataOffset(const InputFile& file, const ZipEntry& entry);

// With zip64, the local header's 32-bit sizes are all ones and its ZIP64 block holds them.
std::string localHeader(const ZipEntry& e, bool zip64);
std::string centralHeader(const ZipEntry& e);
// The data descriptor after an entry's data: CRC-32 and the sizes, 64-bit ones with zip64.
std::string dataDescriptor(const ZipEntry& e, bool zip64);

// Where the central directory lies, and what follows it.
struct DirectoryEnd {
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
  std::uint64_t end_offset = 0;  // where these records start
  const std::string& comment;
};
// The ZIP64 end record and its locator when a count or offset overflows its field, then the end
// record with the archive's comment.
std::string directoryEnd(const DirectoryEnd& end);

}  // namespace tarvik
