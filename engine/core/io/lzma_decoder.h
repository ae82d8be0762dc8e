#pragma once

// Decoding of the raw LZMA streams (ZIP method 14) that LzmaStreamEncoder writes, to prove that a
// stream reads back before it replaces a file. The decoder follows the stream format (lc=3, lp=0,
// pb=2, an end marker) in full, including the packets our encoder never writes, and checks every
// byte it produces against the data the stream was made from, so that it needs no output of its
// own: the data before a position is the dictionary at that position.
//
// The stream can be checked in stretches on several threads: the encoder records checkpoints,
// the whole state a decoder has at a packet boundary (the adaptive model, the range and the
// position in the stream), and a stretch is decoded from one checkpoint to the next. A stretch
// passes only when its bytes equal the data and the decoder arrives at the next checkpoint in
// exactly the recorded state; by induction, a decoder reading the stream from its first byte then
// produces the data and meets the end marker exactly at the stream's last byte.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

namespace lzma {

using Prob = uint16_t;

constexpr unsigned kLc = 3, kLp = 0, kPb = 2;
constexpr unsigned kPbMask = (1u << kPb) - 1;
constexpr unsigned kStates = 12;
constexpr unsigned kPosStatesMax = 16;
constexpr unsigned kMinLength = 2, kMaxLength = 273;
constexpr unsigned kEndPosModelIndex = 14, kFullDistances = 128;
constexpr Prob kProbInit = 1024;
constexpr uint32_t kTopValue = 1u << 24;

struct LengthModel {
  Prob choice;
  Prob choice2;
  Prob low[kPosStatesMax][8];
  Prob mid[kPosStatesMax][8];
  Prob high[256];
  bool operator==(const LengthModel&) const = default;
};

// The adaptive part of a coder between two packets: every probability, the state machine of the
// last packets and the four last match distances (less one).
struct Model {
  Prob is_match[kStates][kPosStatesMax];
  Prob is_rep[kStates];
  Prob is_rep_g0[kStates];
  Prob is_rep_g1[kStates];
  Prob is_rep_g2[kStates];
  Prob is_rep0_long[kStates][kPosStatesMax];
  Prob slot[4][64];
  Prob special[kFullDistances - kEndPosModelIndex];
  Prob align[16];
  LengthModel match_length;
  LengthModel rep_length;
  Prob literal[0x300u << (kLc + kLp)];
  uint32_t state;
  uint32_t reps[4];

  // The state at the start of a stream.
  void reset();
  bool operator==(const Model&) const = default;
};

}  // namespace lzma

// A decoder's whole state at a packet boundary of a stream, as the encoder saw it.
struct LzmaCheckpoint {
  uint64_t position = 0;  // bytes of data coded before it
  // Stream bytes a decoder has read at this point (it reads four bytes ahead of the encoder's
  // low); its code register is the last four of them, big-endian, less `low`, modulo 2^32.
  uint64_t coded = 0;
  uint32_t range = 0;
  uint32_t low = 0;
  lzma::Model model;
};

// One stretch of a stream to check.
struct LzmaStretch {
  const LzmaCheckpoint* from = nullptr;  // null: the stream's first byte
  const LzmaCheckpoint* to = nullptr;    // null: the end marker, at the stream's last byte
  // The stream bytes from from->coded - 4 (or the first) up to to->coded (or the last).
  const unsigned char* stream = nullptr;
  std::size_t stream_size = 0;
  // The data from position `data_start` up to to->position (or the data's end), which begins at
  // most `dictionary` bytes before from->position.
  const unsigned char* data = nullptr;
  std::size_t data_size = 0;
  uint64_t data_start = 0;
  uint32_t dictionary = 0;  // as the stream's properties announce it
};

// Whether the stretch decodes to its data and ends in the state recorded at `to` (or with the end
// marker, exactly at the last byte of the stream and of the data).
bool lzmaStretchDecodes(const LzmaStretch& stretch);

// Checks a stream while it is written: the data, the stream and the encoder's checkpoints come in
// as they are made, and each stretch between two checkpoints is decoded on one of a few threads of
// its own as soon as its bytes are there. What a stretch needs is held until it has been checked.
class LzmaParallelCheck {
 public:
  LzmaParallelCheck(uint32_t dictionary, unsigned threads);
  ~LzmaParallelCheck();
  LzmaParallelCheck(const LzmaParallelCheck&) = delete;
  LzmaParallelCheck& operator=(const LzmaParallelCheck&) = delete;

  // The next data bytes, the next stream bytes (as written), the next checkpoints (in order).
  // They wait while many stretches are queued, so that slower checks hold the encoder back.
  void addData(const unsigned char* bytes, std::size_t count);
  void addStream(const unsigned char* bytes, std::size_t count);
  void addCheckpoints(std::vector<LzmaCheckpoint>& checkpoints);

  // Whether a stretch has already failed.
  bool failed();
  // After the last bytes: true when every stretch decoded to the data handed over and the stream
  // ended with its end marker exactly at its last byte.
  bool passed();

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace tarvik
