#pragma once

// The decoding of ZIP entries: stored (0), deflate (8, zlib's raw inflate), bzip2 (12) and LZMA
// (14, liblzma's raw LZMA1 decoder, with or without end marker), each behind one step function
// that takes input and gives output as far as either allows.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "io/zip_archive.h"

namespace tarvik {

class InputFile;
struct ZipEntry;

// Decodes the entry into `out`, never writing beyond its declared size, and checks size and CRC.
// Failures: "the zip entry <name> is damaged", "unsupported zip compression method <m>", the
// decoders' "cannot start the ... decoder", "the LZMA properties of the zip entry are damaged".
void decodeEntry(const InputFile& file, const ZipEntry& entry, const EntrySink& out);

}  // namespace tarvik
