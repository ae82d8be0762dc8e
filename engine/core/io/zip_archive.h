#pragma once

// The two ZIP operations the model container needs, over liblzma, zlib and bzip2. Entries are
// read with the methods stored (0), deflate (8), bzip2 (12) and LZMA (14, with or without end
// marker), ZIP64 included; their size and CRC-32 are checked, and no more than the declared size is
// ever written. Entries are written with LZMA (see lzma_encoder.h) in the layout the PKWARE note prescribes
// (a 4-byte header: codec version and properties size 5; the 5 property bytes; the raw stream with
// end marker, general-purpose bit 1), with a fixed time stamp so that equal input gives equal bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

// Writes the uncompressed bytes of the entry named `entry_name` (compared exactly) into the file
// `destination`, created or truncated, which is created only once the entry has been found.
// Failures (std::runtime_error): "cannot open zip file", "file is not contained in zip file"
// (also for a file that is not a ZIP archive), "wrong password" (an encrypted entry),
// "cannot create destination file", or a text naming a damaged archive or entry.
// The bounds of one extraction: the largest uncompressed size accepted, and how many times that
// size must be free in the destination's folder (the caller may unpack the entry further).
struct ExtractionLimit {
  std::uint64_t max_size = UINT64_MAX;
  unsigned space_factor = 1;
  std::string how_to_raise;  // appended to the error for an entry beyond max_size
};

// An entry larger than the limit, or more than the free space allows, fails before the destination
// is created.
void extractZipEntry(const std::string& archive_path, const std::string& entry_name,
                     const std::string& destination, const ExtractionLimit& limit = {});

// The uncompressed bytes of the entry, in memory, under the checks and failures of
// extractZipEntry; the free space is checked in `folder`, where the caller unpacks the bytes.
std::string readZipEntry(const std::string& archive_path, const std::string& entry_name,
                         const std::string& folder, const ExtractionLimit& limit = {});

// Stores the bytes of the file `source` as the LZMA entry `entry_name` of the archive. An existing
// archive keeps its other entries, copied raw, and its comment; an entry of that name is replaced;
// a file that is not a ZIP archive, or no file, gives a new archive. The new archive is written to
// a uniquely named file beside the target, flushed to disk, given the old file's permission bits
// (0666 less the umask for a new file) and renamed over the target, so a failure leaves the old
// file as it was and no temporary file behind. The compressed bytes are decoded again while they
// are written (liblzma, on a thread of its own); the target is replaced only when they decode to
// the bytes stored, to the end marker at their last byte. Failures (std::runtime_error): "cannot
// open zip file" (the target cannot be read, or its folder does not exist), "cannot open input
// file", "cannot open output file", "<archive>: the compressed data did not decode to what was
// written; the file was not changed", a damaged existing archive, or a read or write error.
// How a new entry is written. The hook sees (and may change) each piece of the entry's compressed
// data before it is written and decoded again, `last` marking the piece that ends the stream; the
// empty hook of the default leaves the bytes alone. Tests use it to show that a stream that does not
// read back fails the store.
using CompressedDataHook = std::function<void(std::vector<unsigned char>& piece, bool last)>;
struct ZipStoreOptions {
  CompressedDataHook compressed_data;
};

void storeZipEntry(const std::string& archive_path, const std::string& source, const std::string& entry_name,
                   const ZipStoreOptions& options = {});

// Hands the bytes of an entry, in order, to the sink.
using EntrySink = std::function<void(const void* bytes, std::size_t count)>;
using EntryProducer = std::function<void(const EntrySink& sink)>;

// storeZipEntry with the entry's bytes from `produce`, which hands over exactly `size` bytes (more
// or fewer fail as a source file that changed does).
void storeZipEntry(const std::string& archive_path, std::uint64_t size, const EntryProducer& produce,
                   const std::string& entry_name, const ZipStoreOptions& options = {});

// The same for bytes whose count is known only while they are handed over: `produce` tells it once
// through `announce`, at the latest after its last byte; the compressed bytes wait in memory until
// then (the entry's header, which comes first, depends on the size).
using EntrySizeAnnouncer = std::function<void(std::uint64_t size)>;
using AnnouncingEntryProducer = std::function<void(const EntrySink& sink, const EntrySizeAnnouncer& announce)>;
void storeZipEntry(const std::string& archive_path, const AnnouncingEntryProducer& produce,
                   const std::string& entry_name, const ZipStoreOptions& options = {});

}  // namespace tarvik
