#pragma once

// The tar layer under the model container: a stream of 512-byte records over one archive file.
// Per entry one header record, then the data padded with zero bytes to a whole record; after the
// last entry two zero records. Headers are written in the version 7 layout (no ustar magic), which
// every tar reader accepts; headers written by other tools (ustar, GNU, pax) are read as well.
// Every operation returns one of the codes below and throws nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarvik {

enum class TarCode : int {
  TarOk = 0,
  TarOpenFailed = -2,     // the archive file cannot be opened
  TarReadFailed = -3,     // fewer bytes than asked could be read (a cut-short archive)
  TarWriteFailed = -4,    // fewer bytes than asked could be written
  TarSeekFailed = -5,     // the position cannot be set
  TarBadChecksum = -6,    // a header's stored checksum differs from the computed one
  TarNullRecord = -7,     // an end record: the checksum field begins with a NUL byte
  TarNotFound = -8,       // no entry of the asked name before the end of the archive
  TarBadHeader = -9,      // an entry that runs past the end of the archive file
  TarBadField = -10,      // a name or number that does not fit its header field
};

inline constexpr std::size_t kTarRecordSize = 512;
// A written name keeps one NUL in its 100-byte field.
inline constexpr std::size_t kTarMaxNameLength = 99;

struct TarHeader {
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint64_t size = 0;
  uint64_t mtime = 0;
  uint32_t type = 0;  // one character; '0' (or NUL) is a regular file
  std::string name;
  std::string linkname;
};

// The state of one open archive. Every other operation reaches the file through the four
// callbacks that tarOpen installs over a stdio file.
struct TarHandle {
  TarCode (*read)(TarHandle& handle, void* buffer, std::size_t count) = nullptr;
  TarCode (*write)(TarHandle& handle, const void* bytes, std::size_t count) = nullptr;
  TarCode (*seek)(TarHandle& handle, uint64_t position) = nullptr;
  TarCode (*close)(TarHandle& handle) = nullptr;
  std::FILE* stream = nullptr;
  uint64_t pos = 0;            // the position as the layer counts it
  uint64_t remainingData = 0;  // bytes of the current entry not yet written or read
  uint64_t lastHeader = 0;     // position of the header read last
  uint64_t fileSize = 0;       // read mode: the archive's length, which bounds every entry
};

// 256 plus the unsigned sum of the record's bytes outside the checksum field (offsets 148-155).
uint32_t tarChecksum(const unsigned char* record);

// Mode "r" opens as "rb" and checks the first header, "w" as "wb", "a" as "ab".
TarCode tarOpen(TarHandle& handle, const std::string& path, const std::string& mode);
// Reads the archive from memory as "r" reads it from a file; the bytes must outlive the handle.
TarCode tarOpenMemory(TarHandle& handle, const void* data, uint64_t size);
TarCode tarClose(TarHandle& handle);

// Reads and checks the header at `pos` and leaves `pos` on it. An entry whose data would run past
// the end of the file gives TarBadHeader.
TarCode tarReadHeader(TarHandle& handle, TarHeader& header);
// Moves `pos` past the current entry to the next header.
TarCode tarNext(TarHandle& handle);
// The first entry of that name, from the start; `pos` is left on its header.
TarCode tarFind(TarHandle& handle, const std::string& name, TarHeader* header);
// The next bytes of the data of the entry at `pos`; after its last byte `pos` is back on its header.
TarCode tarReadData(TarHandle& handle, void* buffer, std::size_t count);

// A name or link name of more than 99 bytes, or a number too large for its field, gives
// TarBadField and writes nothing.
TarCode tarWriteHeader(TarHandle& handle, const TarHeader& header);
// A regular file: mode 0664, owner 0, time 0.
TarCode tarWriteFileHeader(TarHandle& handle, const std::string& name, uint64_t size);
// The next bytes of the current entry; the call that completes it writes the padding.
TarCode tarWriteData(TarHandle& handle, const void* bytes, std::size_t count);
TarCode tarWriteNullBytes(TarHandle& handle, uint64_t count);
// The two end records.
TarCode tarFinalize(TarHandle& handle);

}  // namespace tarvik
