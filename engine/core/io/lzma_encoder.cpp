#include "io/lzma_encoder.h"

#include "io/lzma_decoder.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

// The stream, as the decoder reads it: a range coder over adaptive binary probabilities (11 bits,
// moved by 1/32 of the distance to the coded bit). Per position, under the state machine of the
// last four packets (12 states) and the position's low pb bits:
//   IsMatch = 0: a literal, coded as 8 bits under the top lc bits of the previous byte; after a
//                match ("matched literal") as long as it agrees with the byte at the last
//                distance, each bit also under that byte's bit.
//   IsMatch = 1, IsRep = 0: a match, its length (2..273: choice bits, then a 3-, 3- or 8-bit tree)
//                and its distance (a 6-bit slot under min(length - 2, 3), then the slot's low bits:
//                a reverse tree below slot 14, else direct bits and a 4-bit reverse "align" tree).
//   IsMatch = 1, IsRep = 1, IsRepG0 = 0, IsRep0Long = 1: a match at the last distance, its length
//                coded by a second length coder.
// A match of distance 2^32 ends the stream.

namespace tarvik {
namespace {

using namespace lzma;

// The farthest match the parse takes, and the dictionary the properties announce: twice that, so
// that every decoder, whatever it keeps besides its window, holds each distance used.
constexpr uint32_t kMaxDistance = 1u << 20;
constexpr uint32_t kDictionary = kMaxDistance * 2;
// The parse works on blocks of this size behind the window it may refer to.
constexpr std::size_t kBlock = std::size_t{1} << 20;
// Chosen by measurement on a year of hourly load profiles (56 MB of model text): a match codes
// about 20 binary decisions where each literal codes 9, and the decoder's time follows the
// decisions. Matches from 4 bytes (at the last distance from 2) make both the encoder and the
// decoder some 25 % faster than matches from 5 bytes, for a stream 11 % larger; from 3 bytes the
// decoder is slower again. A table of 2^18 positions finds more matches than 2^16 and is still
// cheap to keep.
constexpr unsigned kHashBits = 18;
constexpr unsigned kMinHashMatch = 4;
// A second table, of the last position of the next 6 bytes, gives a second candidate: on the same
// profiles the longer of the two cuts the matches by 9 % (the coder's time by 7 %), for a parse
// 60 % longer, which runs on a thread of its own.
constexpr unsigned kHash6Bits = 18;
constexpr unsigned kMinRepMatch = 2;

// A probability after a coded bit, looked up: fewer instructions than computing it, and the coder
// is bound by the instructions it issues as much as by the range's dependency chain.
struct AdaptedProbabilities {
  Prob next[2][2048];
  constexpr AdaptedProbabilities() : next() {
    for (unsigned p = 0; p < 2048; ++p) {
      next[0][p] = static_cast<Prob>(p + ((2048u - p) >> 5));
      next[1][p] = static_cast<Prob>(p - (p >> 5));
    }
  }
};
constexpr AdaptedProbabilities kAdapted;

// The bytes the range coder shifts out, with the carries into them.
class ByteOutput {
 public:
  ByteOutput() {
    grow(1 << 16);
    bytes_[0] = 0;  // the byte every stream starts with
    size_ = 1;
  }

  // The top byte of `low` goes out, and the low with its other bytes shifted up comes back. A carry
  // out of `low` comes with a good part of the shifts, at random: it is added to the byte before
  // without a branch, and only one that runs on through a 0xFF byte takes one.
  uint64_t shift(uint64_t low) {
    const unsigned carry = static_cast<unsigned>(low >> 32);
    unsigned char& before = bytes_[size_ - 1];
    const unsigned sum = before + carry;
    before = static_cast<unsigned char>(sum);
    if (sum == 256) carryOn(size_ - 1);
    bytes_[size_++] = static_cast<unsigned char>(low >> 24);
    return (low & 0x00FFFFFFu) << 8;
  }

  // Leaves out the last byte shifted out, which no decoder reads.
  void dropLast() { --size_; }

  // Room for the bytes of `packets` more packets (a packet codes at most 48 bits, and a bit
  // shifts out at most one byte).
  void reserve(std::size_t packets) {
    if (capacity_ - size_ < packets * 48 + 64) grow(size_ + packets * 48 + 64);
  }

  // Moves the bytes no carry can change any more to the end of `out`; with `all`, every byte.
  void take(std::vector<unsigned char>& out, bool all) {
    std::size_t settled = size_;
    if (!all) {
      // A carry adds one to the last byte and runs on through the 0xFF bytes before it.
      settled = size_ - 1;
      while (settled > 0 && bytes_[settled] == 0xFF) --settled;
    }
    out.insert(out.end(), bytes_.get(), bytes_.get() + settled);
    std::memmove(bytes_.get(), bytes_.get() + settled, size_ - settled);
    size_ -= settled;
    taken_ += settled;
  }

  // Stream bytes a decoder has read at this point: those shifted out, and four ahead.
  uint64_t decoderPosition() const { return taken_ + size_ + 4; }

 private:
  // A carry out of the byte before `at` (which was 0xFF) goes on into the bytes before it.
  [[gnu::noinline]] void carryOn(std::size_t at) {
    while (++bytes_[--at] == 0) {
    }
  }

  void grow(std::size_t capacity) {
    std::unique_ptr<unsigned char[]> bigger(new unsigned char[capacity]);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<unsigned char[]> bytes_;  // shifted out, not yet taken
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  uint64_t taken_ = 0;
};

// What the bits of a first stretch of direct bits add to low besides (r >> 8) * x (see
// RangeEncoder::direct): the sum over its bits i (i = 1..8, bit i of x being bit 8 - i) of q >> i,
// q = r & 255, split at the nibbles of x so that the tables stay small.
struct FirstStretchSums {
  uint8_t high[16][256];  // bits 1..4, by the high nibble of x and q
  uint8_t low[16][8];     // bits 5..8, by the low nibble of x and q >> 5
  constexpr FirstStretchSums() : high(), low() {
    for (unsigned n = 0; n < 16; ++n) {
      for (unsigned q = 0; q < 256; ++q) {
        unsigned sum = 0;
        for (unsigned i = 1; i <= 4; ++i) sum += ((n >> (4 - i)) & 1u) * (q >> i);
        high[n][q] = static_cast<uint8_t>(sum);
      }
      for (unsigned q = 0; q < 8; ++q) {
        unsigned sum = 0;
        for (unsigned i = 5; i <= 8; ++i) sum += ((n >> (8 - i)) & 1u) * ((q << 5) >> i);
        low[n][q] = static_cast<uint8_t>(sum);
      }
    }
  }
};
constexpr FirstStretchSums kFirstStretch;

// The range coder's arithmetic. It is made on the stack for each block of packets, with a copy of
// low and range: kept apart from the bytes, they stay in registers instead of going through memory
// on every bit (as they did while the byte output, out of line, took the coder's address).
class RangeEncoder {
 public:
  RangeEncoder(ByteOutput& out, uint64_t low, uint32_t range) : out_(out), low_(low), range_(range) {}

  // Without branches on the bit: the coded bits of noisy data are unpredictable, and a
  // mispredicted branch costs more than the whole update. The bound (range >> 11) * prob is the
  // next range for a 0 and goes to low for a 1, whose range is what is left above it: one multiply
  // and a select. Fewer instructions than a next range computed with a multiply of its own for
  // either bit (top * (2048 - prob) + (range & 2047) for a 1), which shortens the range's path by
  // the select but makes the coder some 8 % slower: it issues more than it waits.
  void bit(Prob& p, unsigned b) {
    const uint32_t prob = p;
    const uint32_t mask = 0u - b;
    const uint32_t r = range_;
    const uint32_t bound = (r >> 11) * prob;
    low_ += bound & mask;
    const uint32_t next = b != 0 ? r - bound : bound;
    p = kAdapted.next[b][prob];
    // A probability is at least 31/2048: one shift always restores the range.
    range_ = normalize(next);
  }

  // `count` bits of `value`, the highest first, each halving the range. The range falls below
  // kTopValue after bit_width(range) - 24 of them, and after every 8 more once shifted: the run is
  // coded in those stretches, without a branch on the bits or the count. In a stretch of j bits
  // that starts from range r, bit i (i = 1..j) adds r >> i to low; once r has been shifted its low
  // 8 bits are zero, so that the j bits w add (r >> j) * w.
  void direct(uint32_t value, unsigned count) {
    if (count > kDirectRun) {
      directLoop(value, count);
      return;
    }
    uint32_t r = range_;
    const unsigned first = std::min(static_cast<unsigned>(std::bit_width(r)) - 24u, count);
    const uint32_t w = (value >> (count - first)) & ((1u << first) - 1u);
    // The first stretch's bits aligned to 8, so that bit i of the stretch is bit 8 - i.
    const uint32_t x = w << (8 - first);
    // With r = 256 r' + q: the bits add r' * x and the sum of q >> i over them, looked up.
    low_ += (r >> 8) * x + kFirstStretch.high[x >> 4][r & 255u] + kFirstStretch.low[x & 15u][(r & 255u) >> 5];
    r = normalize(r >> first);
    unsigned left = count - first;
    const unsigned second = std::min(left, 8u);
    left -= second;
    low_ += (r >> second) * ((value >> left) & ((1u << second) - 1u));
    r = normalize(r >> second);
    low_ += (r >> left) * (value & ((1u << left) - 1u));
    range_ = normalize(r >> left);
  }

  template <unsigned Bits>
  void tree(Prob* probs, unsigned symbol) {
    // The probability of each bit is the one of the bits above it, led by a 1.
    const unsigned path = symbol | (1u << Bits);
#pragma GCC unroll 8
    for (unsigned k = 1; k <= Bits; ++k) bit(probs[path >> (Bits - k + 1)], (path >> (Bits - k)) & 1u);
  }

  void reverseTree(Prob* probs, unsigned bits, unsigned symbol) {
    unsigned m = 1;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned b = symbol & 1u;
      symbol >>= 1;
      bit(probs[m], b);
      m = (m << 1) | b;
    }
  }

  // The last four bytes of `low`, then the byte after them, which the decoder never reads and
  // is left out.
  void flush() {
    out_.reserve(1);
    for (int i = 0; i < 5; ++i) low_ = out_.shift(low_);
    out_.dropLast();
  }

  uint64_t low() const { return low_; }
  uint32_t range() const { return range_; }

 private:
  // The range after a bit: shifted by a byte, with the top byte of `low` going out, when it has
  // fallen below kTopValue. A branch, though it is taken at random about twice per match: without
  // it (the byte stored in any case and counted only when due) the coder was 35 % slower, as the
  // select lengthens the range's dependency chain on every bit.
  uint32_t normalize(uint32_t next) {
    if (next < kTopValue) {
      next <<= 8;
      low_ = out_.shift(low_);
    }
    return next;
  }

  // Direct bits one at a time: the end marker's 26.
  void directLoop(uint32_t value, unsigned count) {
    do {
      range_ >>= 1;
      --count;
      low_ += range_ & (0u - ((value >> count) & 1u));
      range_ = normalize(range_);
    } while (count != 0);
  }

  // The longest run direct() codes in at most three stretches.
  static constexpr unsigned kDirectRun = 16;

  ByteOutput& out_;
  uint64_t low_;
  uint32_t range_;
};

// `length` is the match length less kMinLength.
[[gnu::always_inline]] inline void encodeLength(RangeEncoder& rc, LengthModel& model, unsigned length, unsigned pos_state) {
  if (length < 8) {
    rc.bit(model.choice, 0);
    rc.tree<3>(model.low[pos_state], length);
  } else if (length < 16) {
    rc.bit(model.choice, 1);
    rc.bit(model.choice2, 0);
    rc.tree<3>(model.mid[pos_state], length - 8);
  } else {
    rc.bit(model.choice, 1);
    rc.bit(model.choice2, 1);
    rc.tree<8>(model.high, length - 16);
  }
}

unsigned distanceSlot(uint32_t distance) {
  if (distance < 4) return distance;
  const unsigned top = 31u - static_cast<unsigned>(std::countl_zero(distance));
  return (top << 1) | ((distance >> (top - 1)) & 1u);
}

uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t key4(uint64_t word) { return (static_cast<uint32_t>(word) * 2654435761u) >> (32 - kHashBits); }
uint32_t key6(uint64_t word) {
  return static_cast<uint32_t>(((word << 16) * 0x9E3779B97F4A7C15ull) >> (64 - kHash6Bits));
}

// How many bytes from a and b agree, up to `limit`.
unsigned commonLength(const unsigned char* a, const unsigned char* b, unsigned limit) {
  unsigned n = 0;
  while (n + 8 <= limit) {
    const uint64_t x = load64(a + n) ^ load64(b + n);
    if (x != 0) return n + static_cast<unsigned>(std::countr_zero(x)) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// One decision of the parse, with every byte the coder needs, so that the coder never looks at the
// window the parse has moved on from.
struct Packet {
  enum Kind : uint8_t { Literal, Match, Rep };
  Kind kind;
  uint8_t byte;        // literal: the byte, the one before it and the one at the last distance
  uint8_t previous;
  uint8_t match_byte;
  uint16_t length;     // matches
  uint32_t distance;   // Match: the distance less one
};

// The range coding of the packets, with the probability model and the state machine.
class PacketCoder {
 public:
  PacketCoder() { model_->reset(); }

  void code(const Packet* packets, std::size_t count) {
    Model& m = *model_;
    out_.reserve(count);
    RangeEncoder rc(out_, low_, range_);
    for (std::size_t i = 0; i < count; ++i) {
      const Packet& packet = packets[i];
      const unsigned pos_state = static_cast<unsigned>(pos_) & kPbMask;
      switch (packet.kind) {
        case Packet::Literal:
          literal(rc, m, packet, pos_state);
          ++pos_;
          break;
        case Packet::Match:
          match(rc, m, pos_state, packet.length, packet.distance);
          m.reps[3] = m.reps[2];
          m.reps[2] = m.reps[1];
          m.reps[1] = m.reps[0];
          m.reps[0] = packet.distance;
          pos_ += packet.length;
          break;
        case Packet::Rep:
          repMatch(rc, m, pos_state, packet.length);
          pos_ += packet.length;
          break;
      }
    }
    low_ = rc.low();
    range_ = rc.range();
  }

  // The end marker: a match of length 2 at distance 2^32; then the coder's last bytes.
  void finish() {
    out_.reserve(1);
    RangeEncoder rc(out_, low_, range_);
    match(rc, *model_, static_cast<unsigned>(pos_) & kPbMask, kMinLength, 0xFFFFFFFFu);
    rc.flush();
    low_ = rc.low();
    range_ = rc.range();
  }

  uint64_t position() const { return pos_; }
  void take(std::vector<unsigned char>& out, bool all) { out_.take(out, all); }

  LzmaCheckpoint checkpoint() const {
    LzmaCheckpoint c;
    c.position = pos_;
    c.coded = out_.decoderPosition();
    c.range = range_;
    c.low = static_cast<uint32_t>(low_);
    c.model = *model_;
    return c;
  }

 private:
  [[gnu::always_inline]] static void literal(RangeEncoder& rc, Model& m, const Packet& packet, unsigned pos_state) {
    rc.bit(m.is_match[m.state][pos_state], 0);
    Prob* probs = &m.literal[0x300u * (static_cast<unsigned>(packet.previous) >> (8 - kLc))];
    const unsigned byte = packet.byte;
    unsigned symbol = 1;
    int i = 7;
    if (m.state >= 7) {
      const unsigned match_byte = packet.match_byte;
      for (; i >= 0; --i) {
        const unsigned match_bit = (match_byte >> i) & 1u;
        const unsigned b = (byte >> i) & 1u;
        rc.bit(probs[((1 + match_bit) << 8) + symbol], b);
        symbol = (symbol << 1) | b;
        if (match_bit != b) {
          --i;
          break;
        }
      }
    }
    for (; i >= 0; --i) {
      const unsigned b = (byte >> i) & 1u;
      rc.bit(probs[symbol], b);
      symbol = (symbol << 1) | b;
    }
    m.state = m.state < 4 ? 0 : m.state < 10 ? m.state - 3 : m.state - 6;
  }

  [[gnu::always_inline]] static void match(RangeEncoder& rc, Model& m, unsigned pos_state, unsigned length,
                                           uint32_t distance) {
    rc.bit(m.is_match[m.state][pos_state], 1);
    rc.bit(m.is_rep[m.state], 0);
    encodeLength(rc, m.match_length, length - kMinLength, pos_state);
    m.state = m.state < 7 ? 7 : 10;
    const unsigned length_state = std::min(length - kMinLength, 3u);
    const unsigned s = distanceSlot(distance);
    rc.tree<6>(m.slot[length_state], s);
    if (s >= 4) {
      const unsigned footer = (s >> 1) - 1;
      const uint32_t start = (2u | (s & 1u)) << footer;
      const uint32_t rest = distance - start;
      if (s < kEndPosModelIndex) {
        rc.reverseTree(m.special + start - s - 1, footer, rest);
      } else {
        rc.direct(rest >> 4, footer - 4);
        rc.reverseTree(m.align, 4, rest & 15u);
      }
    }
  }

  [[gnu::always_inline]] static void repMatch(RangeEncoder& rc, Model& m, unsigned pos_state, unsigned length) {
    rc.bit(m.is_match[m.state][pos_state], 1);
    rc.bit(m.is_rep[m.state], 1);
    rc.bit(m.is_rep_g0[m.state], 0);
    rc.bit(m.is_rep0_long[m.state][pos_state], 1);
    encodeLength(rc, m.rep_length, length - kMinLength, pos_state);
    m.state = m.state < 7 ? 8 : 11;
  }

  ByteOutput out_;
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint64_t pos_ = 0;
  std::unique_ptr<Model> model_ = std::make_unique<Model>();
};

}  // namespace

// The caller's thread hands the input over in blocks; the parse runs on a thread of its own and the
// range coding, which takes most of the time, on another, one block of packets behind.
struct LzmaStreamEncoder::State {
  // The parse thread's own. The window: bytes already parsed (at most kMaxDistance are referred to)
  // and the block to parse.
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kMaxDistance + kBlock);
  std::size_t size = 0;    // bytes in the buffer
  std::size_t parsed = 0;  // bytes of the buffer parsed
  uint64_t base = 0;       // stream position of buffer[0]
  uint32_t rep0 = 0;       // the last distance less one
  std::vector<uint32_t> hash = std::vector<uint32_t>(std::size_t{1} << kHashBits, 0);
  std::vector<uint32_t> hash6 = std::vector<uint32_t>(std::size_t{1} << kHash6Bits, 0);
  std::vector<Packet> packets;
  std::vector<Packet> spare;  // a coded block's storage, for the next one

  // The caller's thread's own: the block being filled.
  std::vector<unsigned char> filling;

  // Shared under `mutex`.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<unsigned char>> input;  // blocks handed over, not yet parsed
  std::vector<std::vector<unsigned char>> free_blocks;
  bool input_done = false;                // every block has been handed over
  std::deque<std::vector<Packet>> queue;  // blocks parsed, not yet coded
  bool finishing = false;                 // every block has been parsed
  bool stopping = false;                  // the encoder is destroyed: the threads stop at once
  std::vector<unsigned char> coded;         // output not yet taken
  std::vector<LzmaCheckpoint> checkpoints;  // recorded, not yet taken
  std::exception_ptr failure;

  std::vector<unsigned char> taken;
  std::thread coder;
  std::thread parser;

  uint64_t checkpoint_interval = 0;

  explicit State(uint64_t interval) : checkpoint_interval(interval) {
    filling.reserve(kBlock);
    coder = std::thread([this] { codeLoop(); });
    try {
      parser = std::thread([this] { parseLoop(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ~State() { stop(); }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      input.clear();
      queue.clear();
    }
    changed.notify_all();
    if (parser.joinable()) parser.join();
    if (coder.joinable()) coder.join();
  }

  void fail(std::exception_ptr error) {
    std::lock_guard lock(mutex);
    if (!failure) failure = error;
    changed.notify_all();
  }

  void checkFailure() {
    if (failure) std::rethrow_exception(failure);
  }

  // Hands the filled block to the parse, waiting while four blocks are ahead of it.
  void handOver() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return input.size() < 4 || failure; });
    checkFailure();
    input.push_back(std::move(filling));
    if (!free_blocks.empty()) {
      filling = std::move(free_blocks.back());
      free_blocks.pop_back();
    } else {
      filling = {};
      filling.reserve(kBlock);
    }
    filling.clear();
    lock.unlock();
    changed.notify_all();
  }

  void parseLoop() {
    try {
      for (;;) {
        std::vector<unsigned char> block;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return !input.empty() || input_done || stopping; });
          if (stopping) return;
          if (input.empty()) break;
          block = std::move(input.front());
          input.pop_front();
        }
        changed.notify_all();
        for (std::size_t at = 0; at < block.size();) {
          const std::size_t n = std::min(block.size() - at, buffer.size() - size);
          std::memcpy(buffer.data() + size, block.data() + at, n);
          size += n;
          at += n;
          if (size == buffer.size()) parseAndSlide();
        }
        std::lock_guard lock(mutex);
        free_blocks.push_back(std::move(block));
      }
      parseBlock();
      submit();
      {
        std::lock_guard lock(mutex);
        finishing = true;
      }
      changed.notify_all();
    } catch (...) {
      fail(std::current_exception());
    }
  }

  void codeLoop() {
    try {
      std::vector<unsigned char> out;
      PacketCoder packet_coder;
      uint64_t last_checkpoint = 0;
      for (;;) {
        std::vector<Packet> block;
        bool last = false;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return !queue.empty() || finishing || stopping || failure; });
          if (stopping || failure) return;
          if (!queue.empty()) {
            block = std::move(queue.front());
            queue.pop_front();
          } else {
            last = true;
          }
        }
        changed.notify_all();
        std::optional<LzmaCheckpoint> checkpoint;
        if (last) {
          packet_coder.finish();
        } else {
          packet_coder.code(block.data(), block.size());
          // A block ends at a packet boundary.
          if (checkpoint_interval != 0 && packet_coder.position() - last_checkpoint >= checkpoint_interval) {
            checkpoint = packet_coder.checkpoint();
            last_checkpoint = packet_coder.position();
          }
        }
        packet_coder.take(out, last);
        {
          std::lock_guard lock(mutex);
          coded.insert(coded.end(), out.begin(), out.end());
          if (checkpoint) checkpoints.push_back(std::move(*checkpoint));
          if (!last && spare.capacity() < block.capacity()) spare = std::move(block);
        }
        out.clear();
        changed.notify_all();
        if (last) return;
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Hands the parsed packets to the coder, waiting while two blocks are ahead of it.
  void submit() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return queue.size() < 2 || failure || stopping; });
    checkFailure();
    if (stopping) return;
    queue.push_back(std::move(packets));
    packets = std::move(spare);
    spare = {};
    packets.clear();
    lock.unlock();
    changed.notify_all();
  }

  // The longer of the matches at the last positions of the next 4 and the next 6 bytes (those
  // reaching at least 4 bytes), as its length and its distance less one; length 0 when neither does.
  // The position then becomes the last of both.
  std::pair<unsigned, uint32_t> candidate(const unsigned char* data, std::size_t at, unsigned available) {
    const uint64_t word = load64(data + at);
    const uint32_t pos = static_cast<uint32_t>(base + at);
    uint32_t& slot4 = hash[key4(word)];
    uint32_t& slot6 = hash6[key6(word)];
    unsigned length = 0;
    uint32_t distance = 0;
    for (const uint32_t earlier : {slot6, slot4}) {
      const uint32_t back = pos - earlier;  // modulo 2^32, checked below
      if (back >= 1 && back <= kMaxDistance && back <= at && load32(data + at - back) == static_cast<uint32_t>(word)) {
        const unsigned n = commonLength(data + at, data + at - back, available);
        if (n > length) {
          length = n;
          distance = back - 1;
        }
      }
    }
    slot4 = slot6 = pos;
    return {length, distance};
  }

  void remember(const unsigned char* data, std::size_t at) {
    const uint64_t word = load64(data + at);
    hash[key4(word)] = hash6[key6(word)] = static_cast<uint32_t>(base + at);
  }

  // Parses buffer[parsed, size); matches end at `size`.
  void parseBlock() {
    const unsigned char* data = buffer.data();
    std::size_t at = parsed;
    packets.reserve(size - at);
    while (at < size) {
      const uint64_t pos = base + at;
      const unsigned available = static_cast<unsigned>(std::min<std::size_t>(size - at, kMaxLength));
      unsigned rep_length = 0;
      if (available >= kMinRepMatch && at > rep0 && data[at] == data[at - rep0 - 1])
        rep_length = commonLength(data + at, data + at - rep0 - 1, available);
      // The tables hash the next 8 bytes: the last 7 bytes of a block are coded as literals or as
      // a match at the last distance.
      unsigned length = 0;
      uint32_t distance = 0;
      // The tables are larger than a core's cache: the slots of the positions where the next
      // packet is likely to start are fetched while this one is found.
      if (at + 24 <= size) {
        for (unsigned k = 4; k <= 7; ++k) {
          const uint64_t word = load64(data + at + k);
          __builtin_prefetch(&hash[key4(word)]);
          __builtin_prefetch(&hash6[key6(word)]);
        }
      }
      if (available >= 8) {
        std::tie(length, distance) = candidate(data, at, available);
      }
      if (rep_length >= kMinRepMatch && rep_length + 1 >= length) {
        packets.push_back({Packet::Rep, 0, 0, 0, static_cast<uint16_t>(rep_length), 0});
        at += rep_length;
      } else if (length >= kMinHashMatch) {
        packets.push_back({Packet::Match, 0, 0, 0, static_cast<uint16_t>(length), distance});
        rep0 = distance;
        // The match's last position joins the tables, for runs of the same text.
        if (at + length + 8 <= size) remember(data, at + length - 1);
        at += length;
      } else {
        // The byte at the last distance matters only after a match; any byte does before one.
        const uint8_t match_byte = at > rep0 ? data[at - rep0 - 1] : 0;
        packets.push_back({Packet::Literal, data[at], pos == 0 ? uint8_t{0} : data[at - 1], match_byte, 0, 0});
        ++at;
      }
    }
    parsed = at;
  }

  // Parses the full buffer and keeps the window the next block may refer to.
  void parseAndSlide() {
    parseBlock();
    submit();
    if (size > kMaxDistance) {
      const std::size_t drop = size - kMaxDistance;
      std::memmove(buffer.data(), buffer.data() + drop, kMaxDistance);
      base += drop;
      size = parsed = kMaxDistance;
    }
  }
};

LzmaStreamEncoder::LzmaStreamEncoder(uint64_t checkpoint_interval)
    : state_(std::make_unique<State>(checkpoint_interval)) {}
LzmaStreamEncoder::~LzmaStreamEncoder() = default;

void LzmaStreamEncoder::properties(unsigned char* out) const {
  out[0] = static_cast<unsigned char>((kPb * 5 + kLp) * 9 + kLc);
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<unsigned char>(kDictionary >> (8 * i));
}

uint32_t LzmaStreamEncoder::dictionary() const { return kDictionary; }

void LzmaStreamEncoder::write(const unsigned char* data, std::size_t count) {
  State& s = *state_;
  while (count > 0) {
    const std::size_t n = std::min(count, kBlock - s.filling.size());
    s.filling.insert(s.filling.end(), data, data + n);
    data += n;
    count -= n;
    if (s.filling.size() == kBlock) s.handOver();
  }
}

void LzmaStreamEncoder::finish() {
  State& s = *state_;
  if (!s.filling.empty()) s.handOver();
  {
    std::lock_guard lock(s.mutex);
    s.input_done = true;
  }
  s.changed.notify_all();
  s.parser.join();
  s.coder.join();
  s.checkFailure();
}

std::vector<unsigned char>& LzmaStreamEncoder::output() {
  State& s = *state_;
  s.taken.clear();
  std::lock_guard lock(s.mutex);
  s.checkFailure();
  s.taken.swap(s.coded);
  return s.taken;
}

}  // namespace tarvik

namespace tarvik {

void LzmaStreamEncoder::takeCheckpoints(std::vector<LzmaCheckpoint>& out) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  for (LzmaCheckpoint& c : s.checkpoints) out.push_back(std::move(c));
  s.checkpoints.clear();
}

}  // namespace tarvik
