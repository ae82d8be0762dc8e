// Reading and writing the records of a ZIP archive (see zip_records.h for the layout). The end
// record is searched backwards from the end of the file, past a comment of at most 65535 bytes;
// a ZIP64 locator right before it points to the ZIP64 end record, whose counts and offsets
// replace the 32-bit ones.

#include "io/zip_records.h"

#include <algorithm>
#include <stdexcept>

#include "io/error_text.h"
#include "io/zip_files.h"

namespace tarvik {

namespace {

// Turns the bytes of an archive's records into ZipEntry values and back. readDirectory finds the
// end record, lets a ZIP64 end record override its numbers, loads the central directory into
// memory and walks it; entryDataOffset then goes from one of those entries to its local header and
// data. The writers only build strings and touch no file, so the caller has to put localHeader,
// the data, dataDescriptor, the centralHeader strings and directoryEnd into archive order. No
// state is kept between calls.
[[noreturn]] void damaged(const std::string& what) { fail("damaged zip file: " + what); }

// The extra field without the ZIP64 block; `zip64` receives that block's data.
std::string splitExtra(const unsigned char* p, std::size_t n, std::string* zip64) {
  // The ZIP64 block is taken out because centralHeader builds a fresh one and puts e.extra behind
  // it; left in, a rewritten entry would carry two. For a 29-byte field that opens with a 16-byte
  // ZIP64 block, the loop copies 16 bytes to zip64, moves i from 0 to 20 and keeps the other 9
  // bytes.
  std::string rest;
  std::size_t i = 0;
  while (i + ExtraBlock::kHeaderSize <= n) {
    const uint16_t id = get16(p + i + ExtraBlock::kId);
    const std::size_t size = get16(p + i + ExtraBlock::kDataSize);
    if (i + ExtraBlock::kHeaderSize + size > n) break;  // a truncated block: kept as it is
    if (id == ExtraBlock::kZip64Id) {
      if (zip64 != nullptr) zip64->assign(reinterpret_cast<const char*>(p + i + ExtraBlock::kHeaderSize), size);
    } else {
      rest.append(reinterpret_cast<const char*>(p + i), ExtraBlock::kHeaderSize + size);
    }
    i += ExtraBlock::kHeaderSize + size;
  }
  // Fewer than four left-over bytes, or a block whose size reaches past n, cannot be parsed and
  // are kept unchanged.
  if (i < n) rest.append(reinterpret_cast<const char*>(p + i), n - i);
  return rest;
}

}  // namespace

std::optional<ZipDirectory> readDirectory(const InputFile& file) {
  const uint64_t file_size = file.size();
  if (file_size < EndRecord::kFixedSize) return std::nullopt;
  // At most 22 + 65535 = 65557 bytes are read, enough for an end record with the longest comment;
  // a smaller file is read whole.
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<uint64_t>(file_size, EndRecord::kFixedSize + kMax16));
  std::vector<unsigned char> tail(tail_size);
  const uint64_t tail_start = file_size - tail_size;
  if (!file.readAt(tail_start, tail.data(), tail_size)) fail("cannot read the zip file");
  std::optional<std::size_t> end_at;
  // The condition tests i and then steps it down, so the unsigned index starts at tail_size - 22
  // and ends at 0; a 22-byte file gets exactly one try.
  for (std::size_t i = tail_size - EndRecord::kFixedSize + 1; i-- > 0;) {
    if (get32(&tail[i]) != EndRecord::kSignature) continue;
    // A signature counts only if the comment length behind it fits into the tail, which turns down
    // chance matches whose length runs past the end. Bytes after the comment are tolerated, as the
    // test is <= and not ==.
    if (i + EndRecord::kFixedSize + get16(&tail[i + EndRecord::kCommentLength]) <= tail_size) {
      end_at = i;
      break;
    }
  }
  if (!end_at) return std::nullopt;
  const unsigned char* end = &tail[*end_at];
  const uint64_t end_offset = tail_start + *end_at;
  ZipDirectory directory;
  directory.comment.assign(reinterpret_cast<const char*>(end + EndRecord::kFixedSize),
                           get16(end + EndRecord::kCommentLength));
  uint64_t count = get16(end + EndRecord::kEntries);
  uint64_t cd_size = get32(end + EndRecord::kDirectorySize);
  uint64_t cd_offset = get32(end + EndRecord::kDirectoryOffset);
  if (get16(end + EndRecord::kDisk) != 0 || get16(end + EndRecord::kDirectoryDisk) != 0 ||
      get16(end + EndRecord::kEntriesOnDisk) != get16(end + EndRecord::kEntries))
    damaged("archives split over several disks are not supported");

  // The locator is looked for whether or not a field above is all ones; when its signature is
  // there, all three values come from the ZIP64 record. The size test keeps the subtraction from
  // wrapping.
  if (end_offset >= Zip64EndLocator::kFixedSize) {
    unsigned char locator[Zip64EndLocator::kFixedSize];
    if (!file.readAt(end_offset - Zip64EndLocator::kFixedSize, locator, sizeof locator))
      fail("cannot read the zip file");
    if (get32(locator) == Zip64EndLocator::kSignature) {
      const uint64_t end64_offset = get64(locator + Zip64EndLocator::kEndRecordOffset);
      unsigned char end64[Zip64EndRecord::kFixedSize];
      if (end64_offset > file_size || !file.readAt(end64_offset, end64, sizeof end64) ||
          get32(end64) != Zip64EndRecord::kSignature)
        damaged("bad ZIP64 end record");
      count = get64(end64 + Zip64EndRecord::kEntries);
      cd_size = get64(end64 + Zip64EndRecord::kDirectorySize);
      cd_offset = get64(end64 + Zip64EndRecord::kDirectoryOffset);
    }
  }
  // Compared by subtraction, since cd_offset + cd_size could wrap in 64 bits. With end_offset 1000
  // and cd_offset 900, cd_size may be 100 at most.
  if (cd_offset > end_offset || cd_size > end_offset - cd_offset)
    damaged("the central directory lies outside the file");
  // An entry takes at least 46 bytes, so a 100-byte directory holds two at most. This bounds the
  // count before it reaches reserve.
  if (count > cd_size / CentralHeader::kFixedSize) damaged("the central directory is too short");

  std::vector<unsigned char> cd(static_cast<std::size_t>(cd_size));
  if (!file.readAt(cd_offset, cd.data(), cd.size())) fail("cannot read the zip file");
  std::size_t at = 0;
  directory.entries.reserve(static_cast<std::size_t>(count));
  for (uint64_t k = 0; k < count; ++k) {
    if (at + CentralHeader::kFixedSize > cd.size() || get32(&cd[at]) != CentralHeader::kSignature)
      damaged("bad central directory entry");
    const unsigned char* h = &cd[at];
    ZipEntry e;
    e.version_made = get16(h + CentralHeader::kVersionMadeBy);
    e.version_needed = get16(h + CentralHeader::kVersionNeeded);
    e.flags = get16(h + CentralHeader::kFlags);
    e.method = get16(h + CentralHeader::kMethod);
    e.time = get16(h + CentralHeader::kTime);
    e.date = get16(h + CentralHeader::kDate);
    e.crc = get32(h + CentralHeader::kCrc32);
    e.compressed_size = get32(h + CentralHeader::kCompressedSize);
    e.size = get32(h + CentralHeader::kSize);
    const std::size_t name_length = get16(h + CentralHeader::kNameLength),
                      extra_length = get16(h + CentralHeader::kExtraLength),
                      comment_length = get16(h + CentralHeader::kCommentLength);
    const uint16_t disk = get16(h + CentralHeader::kDiskStart);
    e.internal_attributes = get16(h + CentralHeader::kInternalAttributes);
    e.external_attributes = get32(h + CentralHeader::kExternalAttributes);
    e.local_offset = get32(h + CentralHeader::kLocalOffset);
    // The three lengths come from the file, so they are checked before anything behind the fixed
    // part is copied.
    if (at + CentralHeader::kFixedSize + name_length + extra_length + comment_length > cd.size())
      damaged("bad central directory entry");
    const unsigned char* name = h + CentralHeader::kFixedSize;
    e.name.assign(reinterpret_cast<const char*>(name), name_length);
    std::string zip64;
    e.extra = splitExtra(name + name_length, extra_length, &zip64);
    e.comment.assign(reinterpret_cast<const char*>(name + name_length + extra_length), comment_length);
    // The ZIP64 block holds, in this order, the fields whose 32-bit value is all ones.
    std::size_t z = 0;
    // A call uses up eight bytes only when its field is all ones, so the order of the three calls
    // below must stay. If the local offset alone overflowed, it is read from byte 0 of the block.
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
    at += CentralHeader::kFixedSize + name_length + extra_length + comment_length;
  }
  return directory;
}

uint64_t entryDataOffset(const InputFile& file, const ZipEntry& entry) {
  unsigned char local[LocalHeader::kFixedSize];
  if (!file.readAt(entry.local_offset, local, sizeof local) || get32(local) != LocalHeader::kSignature)
    damaged("bad local header of " + entry.name);
  const uint64_t data = entry.local_offset + LocalHeader::kFixedSize + get16(local + LocalHeader::kNameLength) +
                        get16(local + LocalHeader::kExtraLength);
  const uint64_t file_size = file.size();
  if (data > file_size || entry.compressed_size > file_size - data)
    damaged("the data of " + entry.name + " runs past the end of the file");
  return data;
}

namespace {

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

}  // namespace

// Without zip64 the casts keep just the low 32 bits, so the caller must choose zip64 for any size
// that does not fit. With it both sizes move into the block together, even small ones.
std::string localHeader(const ZipEntry& e, bool zip64) {
  std::string h;
  put32(h, LocalHeader::kSignature);
  putCommonFields(h, e);
  put32(h, zip64 ? kMax32 : static_cast<uint32_t>(e.compressed_size));
  put32(h, zip64 ? kMax32 : static_cast<uint32_t>(e.size));
  put16(h, static_cast<uint16_t>(e.name.size()));
  put16(h, static_cast<uint16_t>(zip64 ? ExtraBlock::kHeaderSize + kLocalZip64DataSize : 0));
  h += e.name;
  if (zip64) {
    put16(h, ExtraBlock::kZip64Id);
    put16(h, static_cast<uint16_t>(kLocalZip64DataSize));
    put64(h, e.size);
    put64(h, e.compressed_size);
  }
  return h;
}

// The >= tests match the min clamps below: a value of exactly 0xffffffff also goes into the block,
// because readDirectory takes that pattern as a reference to it. A size of 5 GiB, compressed to 1
// GiB at a low offset, gives a block with the size alone, 4 + 8 = 12 bytes ahead of e.extra.
std::string centralHeader(const ZipEntry& e) {
  std::string zip64;
  if (e.size >= kMax32) put64(zip64, e.size);
  if (e.compressed_size >= kMax32) put64(zip64, e.compressed_size);
  if (e.local_offset >= kMax32) put64(zip64, e.local_offset);
  std::string extra;
  if (!zip64.empty()) {
    put16(extra, ExtraBlock::kZip64Id);
    put16(extra, static_cast<uint16_t>(zip64.size()));
    extra += zip64;
  }
  extra += e.extra;
  if (extra.size() > kMax16) fail("the extra field of " + e.name + " is too long");
  std::string h;
  put32(h, CentralHeader::kSignature);
  put16(h, e.version_made);
  putCommonFields(h, e);
  put32(h, static_cast<uint32_t>(std::min<uint64_t>(e.compressed_size, kMax32)));
  put32(h, static_cast<uint32_t>(std::min<uint64_t>(e.size, kMax32)));
  put16(h, static_cast<uint16_t>(e.name.size()));
  put16(h, static_cast<uint16_t>(extra.size()));
  put16(h, static_cast<uint16_t>(e.comment.size()));
  put16(h, 0);  // the disk the entry starts on
  put16(h, e.internal_attributes);
  put32(h, e.external_attributes);
  put32(h, static_cast<uint32_t>(std::min<uint64_t>(e.local_offset, kMax32)));
  h += e.name;
  h += extra;
  h += e.comment;
  return h;
}

// zip64 has to be the value given to localHeader for the same entry, as that header tells a reader
// whether the sizes here are four or eight bytes wide.
std::string dataDescriptor(const ZipEntry& e, bool zip64) {
  std::string descriptor;
  put32(descriptor, DataDescriptor::kSignature);
  put32(descriptor, e.crc);
  if (zip64) {
    put64(descriptor, e.compressed_size);
    put64(descriptor, e.size);
  } else {
    put32(descriptor, static_cast<uint32_t>(e.compressed_size));
    put32(descriptor, static_cast<uint32_t>(e.size));
  }
  return descriptor;
}

std::string directoryEnd(const DirectoryEnd& d) {
  // One overflowing value brings in both ZIP64 records. 70000 entries at low offsets give 56 + 20
  // + 22 = 98 bytes plus the comment, with 65535 as the count in the end record.
  const bool zip64 = d.entries >= kMax16 || d.directory_size >= kMax32 || d.directory_offset >= kMax32;
  std::string end;
  if (zip64) {
    put32(end, Zip64EndRecord::kSignature);
    put64(end, Zip64EndRecord::kCountedSize);
    put16(end, kMadeByUnix | kVersionLzma);
    put16(end, kVersionZip64);
    put32(end, 0);  // this disk
    put32(end, 0);  // the disk of the central directory
    put64(end, d.entries);
    put64(end, d.entries);
    put64(end, d.directory_size);
    put64(end, d.directory_offset);
    // Nothing may come between the locator and the end record: readDirectory looks for it exactly
    // 20 bytes before the latter.
    put32(end, Zip64EndLocator::kSignature);
    put32(end, 0);  // the disk of the ZIP64 end record
    // The ZIP64 end record opens this string, so its position is the one at which the string gets
    // written.
    put64(end, d.end_offset);
    put32(end, 1);  // disks in all
  }
  put32(end, EndRecord::kSignature);
  put16(end, 0);  // this disk
  put16(end, 0);  // the disk of the central directory
  put16(end, static_cast<uint16_t>(std::min<uint64_t>(d.entries, kMax16)));
  put16(end, static_cast<uint16_t>(std::min<uint64_t>(d.entries, kMax16)));
  put32(end, static_cast<uint32_t>(std::min<uint64_t>(d.directory_size, kMax32)));
  put32(end, static_cast<uint32_t>(std::min<uint64_t>(d.directory_offset, kMax32)));
  put16(end, static_cast<uint16_t>(d.comment.size()));
  end += d.comment;
  return end;
}

}  // namespace tarvik
