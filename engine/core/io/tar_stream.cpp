/*
 * Reads and writes tar archives through a handle whose four callbacks wrap a C stream. Reads,
 * writes and seeks pass through readBytes, writeBytes and seekTo, which keep the handle's `pos` in
 * step with the stream. On the reading side, tarReadHeader peeks at a record and returns to it,
 * tarFind walks the entries with tarNext, and tarReadData then consumes the entry found. On the
 * writing side, a header sets `remainingData`, tarWriteData counts it down to zero and pads, and
 * tarFinalize must follow the last entry before tarClose.
 */
#include "io/tar_stream.h"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvik {
namespace {

// Offsets and widths of the header fields.
constexpr std::size_t kNameOffset = 0, kNameWidth = 100;
constexpr std::size_t kModeOffset = 100, kModeWidth = 8;
constexpr std::size_t kOwnerOffset = 108, kOwnerWidth = 8;
// The bytes between the owner and size fields, 116 to 123, are neither read nor set, so a written
// record holds zeros there.
constexpr std::size_t kSizeOffset = 124, kSizeWidth = 12;
constexpr std::size_t kTimeOffset = 136, kTimeWidth = 12;
constexpr std::size_t kChecksumOffset = 148, kChecksumWidth = 8;
constexpr std::size_t kTypeOffset = 156;
constexpr std::size_t kLinkOffset = 157, kLinkWidth = 100;
constexpr std::size_t kMagicOffset = 257;
constexpr std::size_t kPrefixOffset = 345, kPrefixWidth = 155;

using Record = std::array<unsigned char, kTarRecordSize>;

// A short read counts as a failure even when some bytes arrived, so the buffer may be partly
// filled. A count of zero succeeds.
TarCode fileRead(TarHandle& handle, void* buffer, std::size_t count) {
  return std::fread(buffer, 1, count, handle.stream) == count ? TarCode::TarOk : TarCode::TarReadFailed;
}

TarCode fileWrite(TarHandle& handle, const void* bytes, std::size_t count) {
  return std::fwrite(bytes, 1, count, handle.stream) == count ? TarCode::TarOk : TarCode::TarWriteFailed;
}

TarCode fileSeek(TarHandle& handle, uint64_t position) {
  // off_t is signed, so a larger position would turn negative in the cast below.
  if (position > static_cast<uint64_t>(INT64_MAX)) return TarCode::TarSeekFailed;
  return fseeko(handle.stream, static_cast<off_t>(position), SEEK_SET) == 0 ? TarCode::TarOk
                                                                            : TarCode::TarSeekFailed;
}

// A failed close of a written archive (data that never reached the disk) is a write failure.
TarCode fileClose(TarHandle& handle) {
  const TarCode code = handle.stream != nullptr && std::fclose(handle.stream) != 0 ? TarCode::TarWriteFailed : TarCode::TarOk;
  // Clearing the stream makes a second close harmless; calling fclose twice on one stream is
  // undefined.
  handle.stream = nullptr;
  return code;
}

// Every step through the callbacks moves the counted position, also when it fails.
TarCode readBytes(TarHandle& handle, void* buffer, std::size_t count) {
  const TarCode code = handle.read(handle, buffer, count);
  handle.pos += count;
  return code;
}

TarCode writeBytes(TarHandle& handle, const void* bytes, std::size_t count) {
  const TarCode code = handle.write(handle, bytes, count);
  handle.pos += count;
  return code;
}

TarCode seekTo(TarHandle& handle, uint64_t position) {
  const TarCode code = handle.seek(handle, position);
  handle.pos = position;
  return code;
}

// Rounds up to whole records: 0 stays 0, 1 and 512 give 512, 513 gives 1024. The sum would wrap
// for sizes within 510 of the 64-bit maximum.
uint64_t paddedSize(uint64_t size) { return (size + kTarRecordSize - 1) / kTarRecordSize * kTarRecordSize; }

// Leading spaces, then octal digits up to the first other byte or the field's end. A field whose
// first byte has the high bit set holds a big-endian binary number (GNU tar's form for large sizes).
uint64_t readNumber(const unsigned char* field, std::size_t width) {
  uint64_t value = 0;
  if ((field[0] & 0x80) != 0) {
    // The marker bit is masked out of the first byte and the rest are appended in order, so a
    // field of 0x80, zeros, 0x01, 0x00 gives 256.
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | (i == 0 ? (field[0] & 0x7f) : field[i]);
    return value;
  }
  std::size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  // "0000644" gives 6 * 64 + 4 * 8 + 4 = 420. A field without octal digits gives 0. Twelve digits
  // carry 36 bits, so this form cannot overflow the value.
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) value = value * 8 + (field[i] - '0');
  return value;
}

// The octal digits without leading zeros, then a NUL; false when they do not fit the field.
bool writeNumber(unsigned char* field, std::size_t width, uint64_t value) {
  char digits[32];
  const int n = std::snprintf(digits, sizeof digits, "%llo", static_cast<unsigned long long>(value));
  // The NUL needs a byte too, so the 12-byte size field takes at most 11 digits: 8589934591 bytes
  // fit, one more does not.
  if (n < 0 || static_cast<std::size_t>(n) + 1 > width) return false;
  std::memcpy(field, digits, static_cast<std::size_t>(n) + 1);
  return true;
}

// Text that fills its field has no NUL, so the width bounds it; a 100-byte name is read whole.
std::string readText(const unsigned char* field, std::size_t width) {
  const auto* end = static_cast<const unsigned char*>(std::memchr(field, 0, width));
  return {reinterpret_cast<const char*>(field), end ? static_cast<std::size_t>(end - field) : width};
}

// Some old tools summed the bytes as signed characters; both sums are accepted.
bool checksumMatches(const Record& record) {
  const uint64_t stored = readNumber(record.data() + kChecksumOffset, kChecksumWidth);
  if (stored == tarChecksum(record.data())) return true;
  // Starts from the checksum field counted as eight spaces, as tarChecksum does. A byte 0xE9 adds
  // 233 there but -23 here, so the two sums differ by 256 for each byte above 0x7F.
  int64_t signed_sum = 8 * ' ';
  for (std::size_t i = 0; i < kTarRecordSize; ++i)
    if (i < kChecksumOffset || i >= kChecksumOffset + kChecksumWidth)
      signed_sum += static_cast<signed char>(record[i]);
  // A negative sum is ruled out before the cast, which would turn it into a huge unsigned number.
  return signed_sum >= 0 && stored == static_cast<uint64_t>(signed_sum);
}

constexpr unsigned char kZeros[4096] = {};

// A handle over a C stream, with nothing opened yet.
TarHandle streamHandle() {
  TarHandle handle{};
  handle.read = fileRead;
  handle.write = fileWrite;
  handle.seek = fileSeek;
  handle.close = fileClose;
  return handle;
}

// A stream opened for reading starts with a readable header, or the handle is closed again.
TarCode checkFirstHeader(TarHandle& handle) {
  TarHeader scratch;
  // An archive that begins with an end record is refused as well, with TarNullRecord. On success
  // `pos` is back at 0, since tarReadHeader returns to the record it read.
  const TarCode code = tarReadHeader(handle, scratch);
  if (code != TarCode::TarOk) handle.close(handle);
  return code;
}

}  // namespace

// The largest possible sum is 256 + 504 * 255 = 128776, which fits the six octal digits that
// tarWriteHeader stores.
uint32_t tarChecksum(const unsigned char* record) {
  uint32_t sum = 8 * ' ';
  for (std::size_t i = 0; i < kTarRecordSize; ++i)
    if (i < kChecksumOffset || i >= kChecksumOffset + kChecksumWidth) sum += record[i];
  return sum;
}

// The handle is overwritten without being closed, so one still in use must be closed first. The
// letters are looked for in the order r, w, a, and "r+" therefore opens for reading alone. `pos`
// starts at 0 in append mode too, so padding comes out right when the existing file ends on a
// record boundary.
TarCode tarOpen(TarHandle& handle, const std::string& path, const std::string& mode) {
  handle = streamHandle();
  std::string binary_mode = mode;
  if (mode.find('r') != std::string::npos)
    binary_mode = "rb";
  else if (mode.find('w') != std::string::npos)
    binary_mode = "wb";
  else if (mode.find('a') != std::string::npos)
    binary_mode = "ab";
  handle.stream = std::fopen(path.c_str(), binary_mode.c_str());
  if (handle.stream == nullptr) return TarCode::TarOpenFailed;
  if (binary_mode[0] == 'r') {
    struct stat info {};
    // fopen can succeed on a directory or a pipe, which have no usable length to bound the entries
    // with.
    if (fstat(fileno(handle.stream), &info) != 0 || !S_ISREG(info.st_mode)) {
      handle.close(handle);
      return TarCode::TarOpenFailed;
    }
    handle.fileSize = static_cast<uint64_t>(info.st_size);
    return checkFirstHeader(handle);
  }
  return TarCode::TarOk;
}

TarCode tarOpenMemory(TarHandle& handle, const void* data, uint64_t size) {
  handle = streamHandle();
  if (size == 0) return TarCode::TarReadFailed;  // what an empty file gives
  // fmemopen takes a non-const pointer, but a stream opened with "rb" does not write to the bytes.
  handle.stream = ::fmemopen(const_cast<void*>(data), static_cast<std::size_t>(size), "rb");
  if (handle.stream == nullptr) return TarCode::TarOpenFailed;
  handle.fileSize = size;
  return checkFirstHeader(handle);
}

// A handle that was never opened has no close callback and gives TarOk, as does one closed before.
TarCode tarClose(TarHandle& handle) { return handle.close ? handle.close(handle) : TarCode::TarOk; }

TarCode tarReadHeader(TarHandle& handle, TarHeader& header) {
  handle.lastHeader = handle.pos;
  Record record{};
  TarCode code = readBytes(handle, record.data(), record.size());
  if (code != TarCode::TarOk) return code;
  // Going back to the header makes the call repeatable; tarNext and tarReadData rely on it when
  // they add the record size to `pos`.
  code = seekTo(handle, handle.lastHeader);
  if (code != TarCode::TarOk) return code;
  // Tested before the checksum, because an all-zero record sums to 256 but stores 0 and would be
  // reported as TarBadChecksum.
  if (record[kChecksumOffset] == 0) return TarCode::TarNullRecord;
  if (!checksumMatches(record)) return TarCode::TarBadChecksum;

  header.mode = static_cast<uint32_t>(readNumber(record.data() + kModeOffset, kModeWidth));
  header.owner = static_cast<uint32_t>(readNumber(record.data() + kOwnerOffset, kOwnerWidth));
  header.size = readNumber(record.data() + kSizeOffset, kSizeWidth);
  header.mtime = readNumber(record.data() + kTimeOffset, kTimeWidth);
  header.type = record[kTypeOffset];
  header.name = readText(record.data() + kNameOffset, kNameWidth);
  header.linkname = readText(record.data() + kLinkOffset, kLinkWidth);
  // POSIX ustar keeps the leading levels of a long name in the prefix field.
  if (std::memcmp(record.data() + kMagicOffset, "ustar\0", 6) == 0) {
    // The comparison above includes the NUL, so GNU's "ustar" followed by spaces does not match
    // and its bytes here are not taken for a prefix. Prefix "a/b" and name "c.txt" give
    // "a/b/c.txt".
    const std::string prefix = readText(record.data() + kPrefixOffset, kPrefixWidth);
    if (!prefix.empty()) header.name = prefix + "/" + header.name;
  }
  // The data must lie inside the file: a header is never trusted to size anything.
  if (handle.fileSize != 0) {
    const uint64_t data_start = handle.lastHeader + kTarRecordSize;
    // The first test keeps the subtraction from wrapping, and subtracting avoids an overflowing
    // sum with a huge size. In a 2048-byte file, a header at 512 has its data at 1024 and may
    // claim up to 1024 bytes. Missing padding after the last entry is not noticed here.
    if (data_start > handle.fileSize || header.size > handle.fileSize - data_start)
      return TarCode::TarBadHeader;
  }
  return TarCode::TarOk;
}

TarCode tarNext(TarHandle& handle) {
  TarHeader header;
  const TarCode code = tarReadHeader(handle, header);
  if (code != TarCode::TarOk) return code;
  // An entry of 700 bytes moves `pos` by 512 + 1024 = 1536. At an end record the function has
  // already returned, with `pos` still on it.
  return seekTo(handle, handle.pos + kTarRecordSize + paddedSize(header.size));
}

TarCode tarFind(TarHandle& handle, const std::string& name, TarHeader* found) {
  // Drops a half-read entry; otherwise tarReadData would go on with the old count and take the
  // found header for data.
  handle.remainingData = 0;
  handle.lastHeader = 0;
  TarCode code = seekTo(handle, 0);
  if (code != TarCode::TarOk) return code;
  for (;;) {
    TarHeader header;
    code = tarReadHeader(handle, header);
    // An archive that stops without an end record gives TarReadFailed here, not TarNotFound.
    if (code != TarCode::TarOk) return code == TarCode::TarNullRecord ? TarCode::TarNotFound : code;
    if (header.name == name) {
      if (found != nullptr) *found = std::move(header);
      return TarCode::TarOk;
    }
    code = tarNext(handle);
    if (code != TarCode::TarOk) return code;
  }
}

TarCode tarReadData(TarHandle& handle, void* buffer, std::size_t count) {
  // Zero means that no entry is in progress, so the header at `pos` is read and stepped over. An
  // entry of 700 bytes read as 500 and then 200 does this in the first call alone.
  if (handle.remainingData == 0) {
    TarHeader header;
    TarCode code = tarReadHeader(handle, header);
    if (code != TarCode::TarOk) return code;
    code = seekTo(handle, handle.pos + kTarRecordSize);
    if (code != TarCode::TarOk) return code;
    handle.remainingData = header.size;
  }
  if (count > handle.remainingData) return TarCode::TarReadFailed;
  const TarCode code = readBytes(handle, buffer, count);
  if (code != TarCode::TarOk) return code;
  handle.remainingData -= count;
  // Back on its own header, the entry can be read again from its start, or passed with tarNext.
  if (handle.remainingData == 0) return seekTo(handle, handle.lastHeader);
  return TarCode::TarOk;
}

TarCode tarWriteHeader(TarHandle& handle, const TarHeader& header) {
  if (header.name.size() > kTarMaxNameLength || header.linkname.size() > kTarMaxNameLength)
    return TarCode::TarBadField;
  // The zeroed record supplies the NUL after each text and the filler behind short numbers.
  Record record{};
  if (!writeNumber(record.data() + kModeOffset, kModeWidth, header.mode) ||
      !writeNumber(record.data() + kOwnerOffset, kOwnerWidth, header.owner) ||
      !writeNumber(record.data() + kSizeOffset, kSizeWidth, header.size) ||
      !writeNumber(record.data() + kTimeOffset, kTimeWidth, header.mtime))
    return TarCode::TarBadField;
  record[kTypeOffset] = header.type == 0 ? '0' : static_cast<unsigned char>(header.type);
  std::memcpy(record.data() + kNameOffset, header.name.data(), header.name.size());
  std::memcpy(record.data() + kLinkOffset, header.linkname.data(), header.linkname.size());
  // Comes after the other fields, since the sum covers them. It stores six digits and a NUL, and
  // the next statement adds the closing space.
  std::snprintf(reinterpret_cast<char*>(record.data() + kChecksumOffset), 7, "%06o",
                tarChecksum(record.data()));
  record[kChecksumOffset + 7] = ' ';
  // Replaces whatever count was left, so the previous entry's data must be complete before a new
  // header.
  handle.remainingData = header.size;
  return writeBytes(handle, record.data(), record.size());
}

TarCode tarWriteFileHeader(TarHandle& handle, const std::string& name, uint64_t size) {
  TarHeader header;
  header.name = name;
  header.size = size;
  header.mode = 0664;
  header.type = '0';
  return tarWriteHeader(handle, header);
}

TarCode tarWriteData(TarHandle& handle, const void* bytes, std::size_t count) {
  // Data beyond the size announced in the header is refused before a byte is written.
  if (count > handle.remainingData) return TarCode::TarWriteFailed;
  const TarCode code = writeBytes(handle, bytes, count);
  if (code != TarCode::TarOk) return code;
  handle.remainingData -= count;
  // Headers start on record boundaries, so padding `pos` also pads the data: 700 bytes after a
  // header at 0 end at 1212, and 324 zeros lead to 1536.
  if (handle.remainingData == 0 && count > 0)
    return tarWriteNullBytes(handle, paddedSize(handle.pos) - handle.pos);
  return TarCode::TarOk;
}

TarCode tarWriteNullBytes(TarHandle& handle, uint64_t count) {
  while (count > 0) {
    // Goes out in blocks of at most 4096 bytes: 10000 becomes 4096, 4096 and 1808.
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(count, sizeof kZeros));
    const TarCode code = writeBytes(handle, kZeros, n);
    if (code != TarCode::TarOk) return code;
    count -= n;
  }
  return TarCode::TarOk;
}

// Does not close the stream; a failure to flush buffered bytes may first show in the result of
// tarClose.
TarCode tarFinalize(TarHandle& handle) { return tarWriteNullBytes(handle, 2 * kTarRecordSize); }

}  // namespace tarvik
