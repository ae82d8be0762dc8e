// The decoders of ZIP entries behind one step function, and the loop that runs one over an entry:
// input is read in chunks, output is taken with one byte of room beyond the declared size (so an
// entry that decodes to more shows), and the CRC-32 of all output is compared with the entry's.

#include "io/zip_codecs.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/error_text.h"
#include "io/zip_files.h"
#include "io/zip_records.h"

namespace tarvik {
namespace {

// Turns one archive entry into its uncompressed bytes. decodeEntry picks a decoder by the entry's
// method, then alternates between refilling a 64 KiB input buffer and asking the decoder for one
// step, passing what comes out to the sink. The library streams keep their state between steps but
// get fresh buffer pointers each time, so progress is carried by the consumed and produced counts
// alone. Output reaches the sink piece by piece, before the final CRC comparison, so it counts as
// verified only once decodeEntry has returned normally.
constexpr std::size_t kCodecChunk = 1 << 16;
// The smallest dictionary an LZMA decoder is given, whatever the entry's size.
constexpr uint32_t kMinDictionary = 4096;

// Continue also covers a step that made no progress; the loop in decodeEntry decides whether such
// a stall means the input has run out.
enum class Step { Continue, End, Error };

// Both counts are for one call, not running totals.
struct DecoderStep {
  Step step;
  std::size_t consumed;
  std::size_t produced;
};

class Decoder {
 public:
  // decodeEntry owns its decoder through a base pointer, so the destructor must be virtual for the
  // library state to be released.
  virtual ~Decoder() = default;
  // input_done means that nothing follows the bytes in `in`; in_size may still be above zero then.
  virtual DecoderStep run(const unsigned char* in, std::size_t in_size, unsigned char* out,
                          std::size_t out_size, bool input_done) = 0;
};

class StoredDecoder final : public Decoder {
 public:
  DecoderStep run(const unsigned char* in, std::size_t in_size, unsigned char* out,
                  std::size_t out_size, bool input_done) override {
    const std::size_t n = std::min(in_size, out_size);
    std::memcpy(out, in, n);
    // A stored entry has no end mark, so it ends when the last input is fully copied. With 70000
    // bytes, the first step copies 65536 and continues, the second copies 4464 and ends; an empty
    // entry ends on its first step.
    return {input_done && n == in_size ? Step::End : Step::Continue, n, n};
  }
};

class DeflateDecoder final : public Decoder {
 public:
  DeflateDecoder() {
    // Negative window bits select raw deflate, without the zlib header and trailer, which ZIP
    // entries do not carry.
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
    // Z_BUF_ERROR only says that no progress was possible with these buffers, so it is not treated
    // as damage.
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
    // bzip2 has no code for a stall: it returns BZ_OK with both counts at zero.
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
    // liblzma reads filters up to the LZMA_VLI_UNKNOWN terminator.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, properties, kLzmaPropertiesSize) != LZMA_OK)
      fail("the LZMA properties of the zip entry are damaged");
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // A 64 MiB dictionary in the properties becomes 1000000 bytes for an entry of that size, and
    // 4096 for one of 100 bytes.
    options->dict_size = static_cast<uint32_t>(
        std::min<uint64_t>(options->dict_size, std::max<uint64_t>(entry_size, kMinDictionary)));
    const lzma_ret code = lzma_raw_decoder(&stream_, filters);
    // The properties decoder allocated the options with malloc; freeing them before the check
    // covers success and failure alike.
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
    // Once LZMA_FINISH is used, liblzma expects no new input. The loop keeps to that, since
    // nothing is refilled after `left` reaches zero.
    const lzma_ret code = lzma_code(&stream_, input_done ? LZMA_FINISH : LZMA_RUN);
    return {code == LZMA_STREAM_END                       ? Step::End
            : (code == LZMA_OK || code == LZMA_BUF_ERROR) ? Step::Continue
                                                          : Step::Error,
            in_size - stream_.avail_in, out_size - stream_.avail_out};
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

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
      unsigned char header[kLzmaEntryHeaderSize];
      // The length is tested first, so an entry shorter than its LZMA header is never read past
      // its end.
      if (left < sizeof header || !file.readAt(data, header, sizeof header) ||
          get16(header + LzmaEntryHeader::kPropertiesSize) != kLzmaPropertiesSize)
        fail(label);
      decoder = std::make_unique<LzmaDecoder>(header + LzmaEntryHeader::kProperties, entry.size);
      // The compressed size includes this header, so offset and remainder move together.
      data += sizeof header;
      left -= sizeof header;
      break;
    }
    default:
      fail("unsupported zip compression method " + std::to_string(entry.method));
  }

  std::vector<unsigned char> in(kCodecChunk), outbuf(kCodecChunk);
  std::size_t in_pos = 0, in_end = 0;
  uint64_t produced = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    // Refilling waits until the buffer is used up, so unconsumed bytes are not overwritten.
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
    // For a declared size of 10 the room is 11; an eleventh byte fails here before the sink sees
    // it. This also keeps produced at or below entry.size, so the subtraction cannot wrap.
    if (step.produced > entry.size - produced) fail(label);
    if (step.produced > 0) {
      crc = crc32(crc, outbuf.data(), static_cast<uInt>(step.produced));
      out(outbuf.data(), step.produced);
      produced += step.produced;
    }
    if (step.step == Step::End) break;
    // With no input left and no progress made, further steps would loop forever on a truncated
    // entry.
    if (step.consumed == 0 && step.produced == 0 && input_done && in_pos == in_end) {
      if (produced == entry.size) break;  // a stream that stops at its size without end marker
      fail(label);
    }
  }
  // Catches a stream whose end came before the declared size, as well as altered content.
  if (produced != entry.size || crc != entry.crc) fail(label);
}

}  // namespace tarvik
