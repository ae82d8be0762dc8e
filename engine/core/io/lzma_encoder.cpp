#include "io/lzma_encoder.h"

#include "io/lzma_decoder.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <cstring>
#include <new>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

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

constexpr unsigned kPbMask = (1u << kPb) - 1;

// The farthest match the parse takes, and the dictionary the properties announce: twice that, so
// that every decoder, whatever it keeps besides its window, holds each distance used.
constexpr uint32_t kMaxDistance = 1u << 22;
constexpr uint32_t kDictionary = kMaxDistance * 2;
// The input is parsed in stretches of this size on several threads, each in sections at whose
// ends the coder may record a checkpoint.
constexpr std::size_t kStretch = std::size_t{8} << 20;
constexpr std::size_t kSection = std::size_t{1} << 20;
// Chosen by measurement on a year of hourly load profiles (441 MB of model text, nearly all noisy
// decimal digits): the range coder, serial by nature, takes the time, and its time follows the
// binary decisions it codes. Nearly every stretch of 4 digits occurs in the last few MB, so
// nearly every byte is in a match, and a match codes about 16 modelled decisions besides its
// distance's direct bits, whatever its length: the longer the matches, the faster the coder.
// A window of 4 MB and the longer of the candidates for the next 4 and 6 bytes give matches of
// 5.7 bytes on average against 4.4 from one 4-byte candidate in 1 MB.
constexpr unsigned kMinHashMatch = 4;
constexpr unsigned kMinRepMatch = 2;

class RangeEncoder {
 public:
  RangeEncoder() {
    grow(1 << 16);
    bytes_[0] = 0;  // the byte every stream starts with
    size_ = 1;
  }

  // Without branches on the bit: the coded bits of noisy data are unpredictable, and a
  // mispredicted branch costs more than the whole update. The next range is
  // top * prob for a 0 and range - top * prob = top * (2048 - prob) + (range & 2047) for a 1, with
  // top = range >> 11: one multiply on the path from one range to the next.
  void bit(Prob& p, unsigned b) {
    const uint32_t prob = p;
    const uint32_t mask = 0u - b;
    const uint32_t r = range_;
    const uint32_t top = r >> 11;
    low_ += (top * prob) & mask;
    range_ = top * ((prob ^ mask) + (mask & 2049u)) + (r & 2047u & mask);
    const uint32_t up = prob + ((2048u - prob) >> 5), down = prob - (prob >> 5);
    p = static_cast<Prob>((up & ~mask) | (down & mask));
    // A probability is at least 31/2048: one shift always restores the range.
    if (range_ < kTopValue) {
      range_ <<= 8;
      shiftLow();
    }
  }

  void direct(uint32_t value, unsigned count) {
    do {
      range_ >>= 1;
      --count;
      low_ += range_ & (0u - ((value >> count) & 1u));
      if (range_ < kTopValue) {
        range_ <<= 8;
        shiftLow();
      }
    } while (count != 0);
  }

  template <unsigned Bits>
  void tree(Prob* probs, unsigned symbol) {
    unsigned m = 1;
    for (unsigned i = Bits; i-- > 0;) {
      const unsigned b = (symbol >> i) & 1u;
      bit(probs[m], b);
      m = (m << 1) | b;
    }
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

  // Room for the bytes of `packets` more packets (a packet codes at most 48 bits, and a bit
  // shifts out at most one byte).
  void reserve(std::size_t packets) {
    if (capacity_ - size_ < packets * 48 + 64) grow(size_ + packets * 48 + 64);
  }

  // The last four bytes of `low`, then the byte after them, which the decoder never reads and
  // is left out.
  void flush() {
    reserve(1);
    for (int i = 0; i < 5; ++i) shiftLow();
    --size_;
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
  uint32_t range() const { return range_; }
  uint32_t low() const { return static_cast<uint32_t>(low_); }

 private:
  // The top byte of `low` goes out; a carry out of `low` goes into the bytes before it.
  void shiftLow() {
    if ((low_ >> 32) != 0) {
      std::size_t i = size_;
      while (++bytes_[--i] == 0) {
      }
    }
    bytes_[size_++] = static_cast<unsigned char>(low_ >> 24);
    low_ = (low_ & 0x00FFFFFFu) << 8;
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
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
};

// `length` is the match length less kMinLength.
void encodeLength(RangeEncoder& rc, LengthModel& model, unsigned length, unsigned pos_state) {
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
    rc_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const Packet& packet = packets[i];
      const unsigned pos_state = static_cast<unsigned>(pos_) & kPbMask;
      switch (packet.kind) {
        case Packet::Literal:
          literal(m, packet, pos_state);
          ++pos_;
          break;
        case Packet::Match:
          match(m, pos_state, packet.length, packet.distance);
          m.reps[3] = m.reps[2];
          m.reps[2] = m.reps[1];
          m.reps[1] = m.reps[0];
          m.reps[0] = packet.distance;
          pos_ += packet.length;
          break;
        case Packet::Rep:
          repMatch(m, pos_state, packet.length);
          pos_ += packet.length;
          break;
      }
    }
  }

  // The end marker: a match of length 2 at distance 2^32; then the coder's last bytes.
  void finish() {
    rc_.reserve(1);
    match(*model_, static_cast<unsigned>(pos_) & kPbMask, kMinLength, 0xFFFFFFFFu);
    rc_.flush();
  }

  uint64_t position() const { return pos_; }
  void take(std::vector<unsigned char>& out, bool all) { rc_.take(out, all); }

  LzmaCheckpoint checkpoint() const {
    LzmaCheckpoint c;
    c.position = pos_;
    c.coded = rc_.decoderPosition();
    c.range = rc_.range();
    c.low = rc_.low();
    c.model = *model_;
    return c;
  }

 private:
  void literal(Model& m, const Packet& packet, unsigned pos_state) {
    rc_.bit(m.is_match[m.state][pos_state], 0);
    Prob* probs = &m.literal[0x300u * (static_cast<unsigned>(packet.previous) >> (8 - kLc))];
    const unsigned byte = packet.byte;
    unsigned symbol = 1;
    int i = 7;
    if (m.state >= 7) {
      const unsigned match_byte = packet.match_byte;
      for (; i >= 0; --i) {
        const unsigned match_bit = (match_byte >> i) & 1u;
        const unsigned b = (byte >> i) & 1u;
        rc_.bit(probs[((1 + match_bit) << 8) + symbol], b);
        symbol = (symbol << 1) | b;
        if (match_bit != b) {
          --i;
          break;
        }
      }
    }
    for (; i >= 0; --i) {
      const unsigned b = (byte >> i) & 1u;
      rc_.bit(probs[symbol], b);
      symbol = (symbol << 1) | b;
    }
    m.state = m.state < 4 ? 0 : m.state < 10 ? m.state - 3 : m.state - 6;
  }

  void match(Model& m, unsigned pos_state, unsigned length, uint32_t distance) {
    rc_.bit(m.is_match[m.state][pos_state], 1);
    rc_.bit(m.is_rep[m.state], 0);
    encodeLength(rc_, m.match_length, length - kMinLength, pos_state);
    m.state = m.state < 7 ? 7 : 10;
    const unsigned length_state = std::min(length - kMinLength, 3u);
    const unsigned s = distanceSlot(distance);
    rc_.tree<6>(m.slot[length_state], s);
    if (s >= 4) {
      const unsigned footer = (s >> 1) - 1;
      const uint32_t start = (2u | (s & 1u)) << footer;
      const uint32_t rest = distance - start;
      if (s < kEndPosModelIndex) {
        rc_.reverseTree(m.special + start - s - 1, footer, rest);
      } else {
        rc_.direct(rest >> 4, footer - 4);
        rc_.reverseTree(m.align, 4, rest & 15u);
      }
    }
  }

  void repMatch(Model& m, unsigned pos_state, unsigned length) {
    rc_.bit(m.is_match[m.state][pos_state], 1);
    rc_.bit(m.is_rep[m.state], 1);
    rc_.bit(m.is_rep_g0[m.state], 0);
    rc_.bit(m.is_rep0_long[m.state][pos_state], 1);
    encodeLength(rc_, m.rep_length, length - kMinLength, pos_state);
    m.state = m.state < 7 ? 8 : 11;
  }

  RangeEncoder rc_;
  uint64_t pos_ = 0;
  std::unique_ptr<Model> model_ = std::make_unique<Model>();
};


// A stretch of the input parsed on its own: the window before it (up to kMaxDistance bytes, which
// its matches may refer to) and the bytes to parse, in sections of kSection bytes at whose ends
// no packet runs on, so that the coder may record a checkpoint there.
struct ParseTask {
  std::vector<unsigned char> bytes;  // the window, then the stretch
  std::size_t window = 0;
  uint64_t base = 0;  // stream position of bytes[0]
  std::vector<Packet> packets;
  std::vector<std::size_t> section_ends;  // packet counts at the end of each section
  // The last distance is not known to the parse of a stretch until its first match: the packets
  // before it take the byte at the last distance once the stretch before has been parsed.
  std::size_t first_match = SIZE_MAX;
  uint32_t last_rep0 = 0;
  bool done = false;
};

struct Unmap {
  std::size_t bytes = 0;
  void operator()(uint32_t* p) const { munmap(p, bytes); }
};

// The match finder of one parse thread: two tables of the last position seen for the hashes of
// the next 4 and 6 bytes, filled from the window before each stretch; a match is the longer of
// the two candidates (or one at the last distance).
class Parser {
 public:
  void parse(ParseTask& task) {
    const unsigned char* data = task.bytes.data();
    const std::size_t size = task.bytes.size();
    // Entries of earlier stretches lie at or below `offset_`: they read as empty, so that what a
    // stretch parses to never depends on the stretches this thread parsed before.
    if (!hash4_ || offset_ > UINT32_MAX - size - 1) {
      hash4_ = zeroedTable(kHash4Bits);
      hash6_ = zeroedTable(kHash6Bits);
      offset_ = 0;
    }
    const std::size_t hashed_end = size >= 8 ? size - 7 : 0;  // positions with 8 bytes to hash
    for (std::size_t k = 0; k < std::min(task.window, hashed_end); ++k) {
      prefetch(data, k + kPrefetch, hashed_end);
      insert(data, k);
    }
    std::vector<Packet>& packets = task.packets;
    packets.clear();
    packets.reserve((size - task.window) / 3 + 16);
    task.section_ends.clear();
    bool rep_known = false;
    uint32_t rep0 = 0;
    std::size_t at = task.window;
    std::size_t section_end = std::min(size, at + kSection);
    while (at < size) {
      if (at == section_end) {
        task.section_ends.push_back(packets.size());
        section_end = std::min(size, at + kSection);
      }
      const unsigned available = static_cast<unsigned>(std::min<std::size_t>(section_end - at, kMaxLength));
      unsigned rep_length = 0;
      if (rep_known && available >= kMinRepMatch && at > rep0 && data[at] == data[at - rep0 - 1])
        rep_length = commonLength(data + at, data + at - rep0 - 1, available);
      unsigned length = 0;
      uint32_t distance = 0;
      if (at < hashed_end) {
        prefetch(data, at + kPrefetch, hashed_end);
        const uint64_t word = load64(data + at);
        uint32_t& slot4 = hash4_[key4(word)];
        uint32_t& slot6 = hash6_[key6(word)];
        for (const uint32_t entry : {slot6, slot4}) {
          // Entries are positions in the task's bytes plus offset_ + 1.
          const std::size_t back = at + offset_ + 1 - entry;
          if (entry > offset_ && back <= kMaxDistance && load32(data + at - back) == static_cast<uint32_t>(word)) {
            const unsigned n = commonLength(data + at, data + at - back, available);
            if (n > length) {
              length = n;
              distance = static_cast<uint32_t>(back - 1);
            }
          }
        }
        slot4 = slot6 = static_cast<uint32_t>(offset_ + at + 1);
      }
      if (rep_length >= kMinRepMatch && rep_length + 1 >= length) {
        packets.push_back({Packet::Rep, 0, 0, 0, static_cast<uint16_t>(rep_length), 0});
        length = rep_length;
      } else if (length >= kMinHashMatch) {
        packets.push_back({Packet::Match, 0, 0, 0, static_cast<uint16_t>(length), distance});
        if (!rep_known) task.first_match = packets.size() - 1;
        rep_known = true;
        rep0 = distance;
      } else {
        // The byte at the last distance matters only after a match; any byte does before one.
        const uint8_t match_byte = rep_known && at > rep0 ? data[at - rep0 - 1] : 0;
        const uint8_t previous = task.base + at == 0 ? uint8_t{0} : data[at - 1];
        packets.push_back({Packet::Literal, data[at], previous, match_byte, 0, 0});
        length = 1;
      }
      // The positions inside a match are candidates for later matches too.
      const std::size_t stop = std::min(at + length, hashed_end);
      for (std::size_t k = at + 1; k < stop; ++k) {
        prefetch(data, k + kPrefetch, hashed_end);
        insert(data, k);
      }
      at += length;
    }
    task.section_ends.push_back(packets.size());
    task.last_rep0 = rep0;
    offset_ += static_cast<uint32_t>(size + 1);
  }

 private:
  // The tables are far larger than a core's cache: each slot is fetched some positions ahead.
  static constexpr std::size_t kPrefetch = 24;
  static constexpr unsigned kHash4Bits = 20, kHash6Bits = 22;

  static uint32_t key4(uint64_t word) { return (static_cast<uint32_t>(word) * 2654435761u) >> (32 - kHash4Bits); }
  static uint32_t key6(uint64_t word) {
    return static_cast<uint32_t>(((word << 16) * 0x9E3779B97F4A7C15ull) >> (64 - kHash6Bits));
  }
  void insert(const unsigned char* data, std::size_t k) {
    const uint64_t word = load64(data + k);
    hash4_[key4(word)] = hash6_[key6(word)] = static_cast<uint32_t>(offset_ + k + 1);
  }
  void prefetch(const unsigned char* data, std::size_t k, std::size_t end) {
    if (k < end) {
      const uint64_t word = load64(data + k);
      __builtin_prefetch(&hash4_[key4(word)], 1);
      __builtin_prefetch(&hash6_[key6(word)], 1);
    }
  }

  // Mapped zero pages: the system maps them only when first touched, so that a small input costs
  // little of these large tables; huge pages, where the system gives them, spare the lookups most
  // of their address translation misses.
  using Table = std::unique_ptr<uint32_t[], Unmap>;
  static Table zeroedTable(unsigned bits) {
    const std::size_t bytes = sizeof(uint32_t) << bits;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return Table(static_cast<uint32_t*>(p), Unmap{bytes});
  }

  Table hash4_;
  Table hash6_;
  uint32_t offset_ = 0;
};

// Packets the coder takes in one go, with the ends of their sections.
struct CodeBlock {
  std::vector<Packet> packets;
  std::vector<std::size_t> section_ends;
};

}  // namespace

// The input is parsed in stretches on a few threads of their own (a match may reach into the
// stretches before: their bytes come along as its window); the range coding, serial by nature,
// runs on one more thread, taking the stretches' packets in stream order.
struct LzmaStreamEncoder::State {
  uint64_t checkpoint_interval = 0;
  std::size_t parse_threads = 1;

  // The caller's thread's own.
  std::unique_ptr<ParseTask> filling;               // the stretch being filled
  std::deque<std::unique_ptr<ParseTask>> in_flight;  // handed to the parse, in stream order
  bool rep_known = false;                            // the last distance of the packets coded
  uint32_t rep0 = 0;

  // The parse threads', under parse_mutex.
  std::mutex parse_mutex;
  std::condition_variable parse_changed;
  std::deque<ParseTask*> parse_queue;
  bool parse_stop = false;
  std::exception_ptr parse_failure;
  std::vector<std::thread> parsers;

  // Shared with the coder thread under `mutex`.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<CodeBlock> queue;              // blocks parsed, not yet coded
  std::vector<unsigned char> coded;         // output not yet taken
  std::vector<LzmaCheckpoint> checkpoints;  // recorded, not yet taken
  bool finishing = false;
  std::exception_ptr failure;

  std::vector<unsigned char> taken;
  std::thread coder;

  explicit State(uint64_t interval) : checkpoint_interval(interval) {
    parse_threads = static_cast<std::size_t>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 3u));
    filling = newTask(nullptr);
    try {
      coder = std::thread([this] { codeLoop(); });
      for (std::size_t k = 0; k < parse_threads; ++k) parsers.emplace_back([this] { parseLoop(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ~State() { stop(); }

  void stop() {
    {
      std::lock_guard lock(parse_mutex);
      parse_stop = true;
      parse_queue.clear();
    }
    parse_changed.notify_all();
    for (std::thread& parser : parsers)
      if (parser.joinable()) parser.join();
    {
      std::lock_guard lock(mutex);
      finishing = true;
      queue.clear();
    }
    changed.notify_all();
    if (coder.joinable()) coder.join();
  }

  // A stretch that follows `previous`, with the end of its bytes as its window.
  static std::unique_ptr<ParseTask> newTask(const ParseTask* previous) {
    auto task = std::make_unique<ParseTask>();
    task->bytes.reserve(kMaxDistance + kStretch);
    if (previous) {
      const std::size_t window = std::min<std::size_t>(previous->bytes.size(), kMaxDistance);
      task->bytes.assign(previous->bytes.end() - static_cast<std::ptrdiff_t>(window), previous->bytes.end());
      task->window = window;
      task->base = previous->base + previous->bytes.size() - window;
    }
    return task;
  }

  void parseLoop() {
    Parser parser;
    for (;;) {
      ParseTask* task = nullptr;
      {
        std::unique_lock lock(parse_mutex);
        parse_changed.wait(lock, [&] { return !parse_queue.empty() || parse_stop; });
        if (parse_stop) return;
        task = parse_queue.front();
        parse_queue.pop_front();
      }
      std::exception_ptr error;
      try {
        parser.parse(*task);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(parse_mutex);
        task->done = true;
        if (error && !parse_failure) parse_failure = error;
      }
      parse_changed.notify_all();
    }
  }

  void codeLoop() {
    try {
      std::vector<unsigned char> out;
      PacketCoder packet_coder;
      uint64_t last_checkpoint = 0;
      for (;;) {
        CodeBlock block;
        bool last = false;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return !queue.empty() || finishing; });
          if (!queue.empty()) {
            block = std::move(queue.front());
            queue.pop_front();
          } else {
            last = true;
          }
        }
        changed.notify_all();
        std::vector<LzmaCheckpoint> recorded;
        if (last) {
          packet_coder.finish();
        } else {
          std::size_t begin = 0;
          for (const std::size_t end : block.section_ends) {
            packet_coder.code(block.packets.data() + begin, end - begin);
            begin = end;
            // A section ends at a packet boundary.
            if (checkpoint_interval != 0 && packet_coder.position() - last_checkpoint >= checkpoint_interval) {
              recorded.push_back(packet_coder.checkpoint());
              last_checkpoint = packet_coder.position();
            }
          }
        }
        packet_coder.take(out, last);
        {
          std::lock_guard lock(mutex);
          coded.insert(coded.end(), out.begin(), out.end());
          for (LzmaCheckpoint& c : recorded) checkpoints.push_back(std::move(c));
        }
        out.clear();
        changed.notify_all();
        if (last) return;
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      failure = std::current_exception();
      changed.notify_all();
    }
  }

  void checkFailure() {
    if (failure) std::rethrow_exception(failure);
  }

  // Hands the filled stretch to the parse and starts the next one behind it.
  void dispatch(bool more) {
    ParseTask* task = filling.get();
    in_flight.push_back(std::move(filling));
    {
      std::lock_guard lock(parse_mutex);
      parse_queue.push_back(task);
    }
    parse_changed.notify_all();
    if (more) filling = newTask(task);
    // The parse keeps every thread busy, and a few stretches at most wait for the coder.
    submitParsed(in_flight.size() > parse_threads + 1 ? in_flight.size() - parse_threads - 1 : 0);
  }

  // Hands the parsed stretches at the front to the coder, in order; waits until at least `count`
  // have gone.
  void submitParsed(std::size_t count) {
    while (!in_flight.empty()) {
      ParseTask& task = *in_flight.front();
      {
        std::unique_lock lock(parse_mutex);
        if (count == 0 && !task.done) return;
        parse_changed.wait(lock, [&] { return task.done || parse_failure; });
        if (parse_failure) std::rethrow_exception(parse_failure);
      }
      // The literals before the stretch's first match take the byte at the last distance of
      // the stretches before.
      uint64_t pos = task.base + task.window;
      const std::size_t known = std::min(task.first_match, task.packets.size());
      for (std::size_t i = 0; i < known; ++i) {
        Packet& packet = task.packets[i];
        if (packet.kind == Packet::Literal) {
          packet.match_byte = rep_known && pos > rep0 ? task.bytes[pos - task.base - rep0 - 1] : 0;
          ++pos;
        } else {
          pos += packet.length;
        }
      }
      if (task.first_match != SIZE_MAX) {
        rep_known = true;
        rep0 = task.last_rep0;
      }
      CodeBlock block{std::move(task.packets), std::move(task.section_ends)};
      in_flight.pop_front();
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return queue.size() < 2 || failure; });
        checkFailure();
        queue.push_back(std::move(block));
      }
      changed.notify_all();
      if (count > 0) --count;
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
    std::vector<unsigned char>& bytes = s.filling->bytes;
    const std::size_t n = std::min(count, s.filling->window + kStretch - bytes.size());
    bytes.insert(bytes.end(), data, data + n);
    data += n;
    count -= n;
    if (bytes.size() == s.filling->window + kStretch) s.dispatch(true);
  }
}

void LzmaStreamEncoder::finish() {
  State& s = *state_;
  if (s.filling && s.filling->bytes.size() > s.filling->window) s.dispatch(false);
  s.submitParsed(s.in_flight.size());
  {
    std::unique_lock lock(s.mutex);
    s.finishing = true;
    s.changed.notify_all();
  }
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
