#pragma once

// A raw LZMA stream encoder (the "LZMA1" coder of ZIP method 14) built for speed on large model
// files. Any LZMA decoder reads what it writes: the stream is ordinary LZMA with lc=3, lp=0, pb=2,
// ended by the end marker. What makes it fast is the parse, which the format leaves to the encoder:
// one greedy pass that takes the longest of a match at the last match distance and at the last
// positions of the next 4 and the next 6 bytes, and codes every other byte as a literal. Profile
// data (noisy decimal digits) has little a deeper search could find; liblzma's fast mode takes
// about three times longer per byte on it (and gives a slightly larger stream), its normal mode
// (preset 5) fifty times longer for a stream ten per cent smaller. The caller's thread hands the
// input over in blocks; the parse runs on a thread of its own, the range coding on another.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

struct LzmaCheckpoint;

class LzmaStreamEncoder {
 public:
  static constexpr std::size_t kPropertiesSize = 5;

  // With a checkpoint interval, the coder records its state (an LzmaCheckpoint) at the first
  // packet boundary at least that many bytes after the last, so that the stream can be decoded
  // again in stretches; 0 records none.
  explicit LzmaStreamEncoder(uint64_t checkpoint_interval = 0);
  ~LzmaStreamEncoder();
  LzmaStreamEncoder(const LzmaStreamEncoder&) = delete;
  LzmaStreamEncoder& operator=(const LzmaStreamEncoder&) = delete;

  // The properties block: the lc/lp/pb byte and the dictionary size, little-endian.
  void properties(unsigned char* out) const;
  uint32_t dictionary() const;

  // Compresses the bytes; compressed bytes gather in output() as they are complete.
  void write(const unsigned char* data, std::size_t count);
  // Codes what is left, the end marker and the range coder's last bytes.
  void finish();

  // The compressed bytes coded since the last call (valid until the next one); finish() has
  // completed the stream when the call follows it.
  std::vector<unsigned char>& output();
  // Appends the checkpoints recorded since the last call, in stream order.
  void takeCheckpoints(std::vector<LzmaCheckpoint>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarvik
