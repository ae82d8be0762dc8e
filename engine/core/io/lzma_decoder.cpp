#include "io/lzma_decoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

// The stream, as a decoder reads it: a range decoder over adaptive binary probabilities (11 bits,
// moved by 1/32 of the distance to the decoded bit). Per position, under the state machine of the
// last packets (12 states) and the position's low pb bits:
//   IsMatch = 0                      a literal: 8 bits under the top lc bits of the previous byte;
//                                    after a match, while it agrees with the byte at the last
//                                    distance, each bit also under that byte's bit
//   IsMatch = 1, IsRep = 0           a match: its length, then its distance (a 6-bit slot under
//                                    min(length - 2, 3), then a reverse tree below slot 14, else
//                                    direct bits and a 4-bit reverse "align" tree)
//   IsRep = 1, IsRepG0 = 0           at the last distance: one byte (IsRep0Long = 0) or a length
//   IsRepG0 = 1, IsRepG1, IsRepG2    at the 2nd, 3rd or 4th last distance, which moves to the front
// A length is 2..273: choice bits, then a 3-, 3- or 8-bit tree. A match at distance 2^32 ends the
// stream; the range decoder's code register is then zero and every stream byte has been read.
// This decoder takes a byte into its code register right after the bit that needs it (the
// encoder's order), so that its position in the stream at a packet boundary is the encoder's.

namespace tarvik {

namespace lzma {

void Model::reset() {
  std::fill(&is_match[0][0], &is_match[0][0] + sizeof is_match / sizeof(Prob), kProbInit);
  std::fill(is_rep, is_rep + kStates, kProbInit);
  std::fill(is_rep_g0, is_rep_g0 + kStates, kProbInit);
  std::fill(is_rep_g1, is_rep_g1 + kStates, kProbInit);
  std::fill(is_rep_g2, is_rep_g2 + kStates, kProbInit);
  std::fill(&is_rep0_long[0][0], &is_rep0_long[0][0] + sizeof is_rep0_long / sizeof(Prob), kProbInit);
  std::fill(&slot[0][0], &slot[0][0] + sizeof slot / sizeof(Prob), kProbInit);
  std::fill(special, special + sizeof special / sizeof(Prob), kProbInit);
  std::fill(align, align + 16, kProbInit);
  for (LengthModel* length : {&match_length, &rep_length}) {
    length->choice = length->choice2 = kProbInit;
    std::fill(&length->low[0][0], &length->low[0][0] + sizeof length->low / sizeof(Prob), kProbInit);
    std::fill(&length->mid[0][0], &length->mid[0][0] + sizeof length->mid / sizeof(Prob), kProbInit);
    std::fill(length->high, length->high + 256, kProbInit);
  }
  std::fill(literal, literal + sizeof literal / sizeof(Prob), kProbInit);
  state = 0;
  std::fill(reps, reps + 4, 0u);
}

}  // namespace lzma

namespace {

using namespace lzma;

uint32_t bigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

class RangeDecoder {
 public:
  RangeDecoder(const unsigned char* in, const unsigned char* end, uint32_t range, uint32_t code)
      : in_(in), end_(end), range_(range), code_(code) {}

  // Without branches on the bit, which noisy data makes unpredictable.
  unsigned bit(Prob& p) {
    const uint32_t prob = p;
    const uint32_t bound = (range_ >> 11) * prob;
    const unsigned b = code_ >= bound ? 1u : 0u;
    const uint32_t mask = 0u - b;
    code_ -= bound & mask;
    range_ = b ? range_ - bound : bound;
    p = static_cast<Prob>(b ? prob - (prob >> 5) : prob + ((2048u - prob) >> 5));
    normalize();
    return b;
  }

  uint32_t direct(unsigned count) {
    uint32_t value = 0;
    do {
      range_ >>= 1;
      code_ -= range_;
      const uint32_t t = 0u - (code_ >> 31);  // all ones when the bit is 0
      code_ += range_ & t;
      value = (value << 1) + (t + 1);
      normalize();
    } while (--count != 0);
    return value;
  }

  template <unsigned Bits>
  unsigned tree(Prob* probs) {
    unsigned m = 1;
    for (unsigned i = 0; i < Bits; ++i) m = (m << 1) | bit(probs[m]);
    return m - (1u << Bits);
  }

  unsigned reverseTree(Prob* probs, unsigned bits) {
    unsigned m = 1, symbol = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned b = bit(probs[m]);
      m = (m << 1) | b;
      symbol |= b << i;
    }
    return symbol;
  }

  unsigned length(LengthModel& model, unsigned pos_state) {
    if (bit(model.choice) == 0) return tree<3>(model.low[pos_state]);
    if (bit(model.choice2) == 0) return 8 + tree<3>(model.mid[pos_state]);
    return 16 + tree<8>(model.high);
  }

  // Whether the decoder needed a byte beyond the end of its input.
  bool overrun() const { return overrun_; }
  const unsigned char* position() const { return in_; }
  uint32_t range() const { return range_; }
  uint32_t code() const { return code_; }

 private:
  void normalize() {
    if (range_ < kTopValue) {
      range_ <<= 8;
      code_ <<= 8;
      if (in_ != end_) {
        code_ |= *in_++;
      } else {
        overrun_ = true;
      }
    }
  }

  const unsigned char* in_;
  const unsigned char* end_;
  uint32_t range_;
  uint32_t code_;
  bool overrun_ = false;
};

}  // namespace

bool lzmaStretchDecodes(const LzmaStretch& s) {
  const uint64_t start = s.from ? s.from->position : 0;
  const uint64_t end = s.data_start + s.data_size;
  if (s.data_start > start || end < start || (s.to && s.to->position != end)) return false;
  if (s.dictionary == 0) return false;
  // The model is large: kept off the stack of the threads this runs on.
  auto model_storage = std::make_unique<Model>();
  Model& m = *model_storage;
  uint32_t range = 0, code = 0;
  std::size_t skip = 0;
  if (s.from) {
    if (s.stream_size < 4) return false;
    m = s.from->model;
    range = s.from->range;
    code = bigEndian32(s.stream) - s.from->low;
    skip = 4;
  } else {
    // The range coder's first byte is always zero.
    if (s.stream_size < 5 || s.stream[0] != 0) return false;
    m.reset();
    range = 0xFFFFFFFFu;
    code = bigEndian32(s.stream + 1);
    skip = 5;
  }
  RangeDecoder rc(s.stream + skip, s.stream + s.stream_size, range, code);
  const unsigned char* data = s.data - s.data_start;  // indexed by stream position
  uint64_t pos = start;
  // Distances reach back at most to the dictionary's size and to the data given.
  const auto reachable = [&](uint32_t rep) {
    return rep < s.dictionary && uint64_t{rep} < pos - s.data_start;
  };
  uint32_t state = m.state;
  for (;;) {
    if (s.to && pos == end) break;
    const unsigned pos_state = static_cast<unsigned>(pos) & kPbMask;
    if (rc.bit(m.is_match[state][pos_state]) == 0) {
      if (pos == end) return false;
      Prob* probs = &m.literal[0x300u * (pos > 0 ? data[pos - 1] >> (8 - kLc) : 0u)];
      unsigned symbol = 1;
      if (state >= 7) {
        if (!reachable(m.reps[0])) return false;
        unsigned match_byte = data[pos - m.reps[0] - 1];
        do {
          const unsigned match_bit = (match_byte >> 7) & 1u;
          match_byte <<= 1;
          const unsigned b = rc.bit(probs[((1 + match_bit) << 8) + symbol]);
          symbol = (symbol << 1) | b;
          if (b != match_bit) break;
        } while (symbol < 0x100);
      }
      while (symbol < 0x100) symbol = (symbol << 1) | rc.bit(probs[symbol]);
      if (static_cast<unsigned char>(symbol) != data[pos]) return false;
      ++pos;
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
    } else {
      unsigned length;
      if (rc.bit(m.is_rep[state]) == 0) {
        length = rc.length(m.match_length, pos_state);
        state = state < 7 ? 7 : 10;
        const unsigned slot = rc.tree<6>(m.slot[std::min(length, 3u)]);
        uint32_t distance = slot;
        if (slot >= 4) {
          const unsigned footer = (slot >> 1) - 1;
          distance = (2u | (slot & 1u)) << footer;
          if (slot < kEndPosModelIndex) {
            distance += rc.reverseTree(m.special + distance - slot - 1, footer);
          } else {
            distance += rc.direct(footer - 4) << 4;
            distance += rc.reverseTree(m.align, 4);
          }
        }
        if (distance == 0xFFFFFFFFu) {
          // The end marker: valid only where the stream and the data end.
          return !s.to && pos == end && !rc.overrun() && rc.position() == s.stream + s.stream_size &&
                 rc.code() == 0;
        }
        m.reps[3] = m.reps[2];
        m.reps[2] = m.reps[1];
        m.reps[1] = m.reps[0];
        m.reps[0] = distance;
      } else if (rc.bit(m.is_rep_g0[state]) == 0) {
        if (rc.bit(m.is_rep0_long[state][pos_state]) == 0) {
          state = state < 7 ? 9 : 11;
          if (!reachable(m.reps[0]) || pos == end || data[pos] != data[pos - m.reps[0] - 1]) return false;
          ++pos;
          if (rc.overrun()) return false;
          continue;
        }
        length = rc.length(m.rep_length, pos_state);
        state = state < 7 ? 8 : 11;
      } else {
        uint32_t distance;
        if (rc.bit(m.is_rep_g1[state]) == 0) {
          distance = m.reps[1];
        } else {
          if (rc.bit(m.is_rep_g2[state]) == 0) {
            distance = m.reps[2];
          } else {
            distance = m.reps[3];
            m.reps[3] = m.reps[2];
          }
          m.reps[2] = m.reps[1];
        }
        m.reps[1] = m.reps[0];
        m.reps[0] = distance;
        length = rc.length(m.rep_length, pos_state);
        state = state < 7 ? 8 : 11;
      }
      length += kMinLength;
      const uint32_t rep = m.reps[0];
      if (!reachable(rep) || end - pos < length) return false;
      // Every byte before `pos` equals the data: the copy is right when each byte equals the one
      // rep + 1 before it, overlapping or not.
      if (std::memcmp(data + pos, data + pos - rep - 1, length) != 0) return false;
      pos += length;
    }
    if (rc.overrun()) return false;
  }
  m.state = state;
  const LzmaCheckpoint& to = *s.to;
  return !rc.overrun() && rc.position() == s.stream + s.stream_size && s.stream_size >= 4 &&
         rc.range() == to.range && rc.code() == bigEndian32(s.stream + s.stream_size - 4) - to.low &&
         m == to.model;
}

namespace {

// Bytes kept in pieces that never move: a stretch's task refers to the pieces it needs while more
// bytes are added behind them.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;

struct Piece {
  uint64_t start = 0;
  std::shared_ptr<unsigned char[]> bytes;
};

class PieceLog {
 public:
  void add(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
      const std::size_t used = static_cast<std::size_t>(end_ % kPieceSize);
      if (used == 0) pieces_.push_back({end_, std::shared_ptr<unsigned char[]>(new unsigned char[kPieceSize])});
      const std::size_t n = std::min(count, kPieceSize - used);
      std::memcpy(pieces_.back().bytes.get() + used, bytes, n);
      bytes += n;
      count -= n;
      end_ += n;
    }
  }
  uint64_t end() const { return end_; }
  // The pieces that hold [begin, end).
  std::vector<Piece> covering(uint64_t begin, uint64_t end) const {
    std::vector<Piece> out;
    for (const Piece& piece : pieces_)
      if (piece.start < end && piece.start + kPieceSize > begin) out.push_back(piece);
    return out;
  }
  // Lets go of the pieces wholly before `keep`.
  void dropBefore(uint64_t keep) {
    while (!pieces_.empty() && pieces_.front().start + kPieceSize <= keep) pieces_.pop_front();
  }

 private:
  std::deque<Piece> pieces_;
  uint64_t end_ = 0;
};

// The bytes [begin, end) of the pieces, in one block.
std::vector<unsigned char> gather(const std::vector<Piece>& pieces, uint64_t begin, uint64_t end) {
  std::vector<unsigned char> out(static_cast<std::size_t>(end - begin));
  for (const Piece& piece : pieces) {
    const uint64_t from = std::max(begin, piece.start), to = std::min(end, piece.start + kPieceSize);
    if (from < to)
      std::memcpy(out.data() + (from - begin), piece.bytes.get() + (from - piece.start), static_cast<std::size_t>(to - from));
  }
  return out;
}

struct StretchTask {
  std::shared_ptr<const LzmaCheckpoint> from, to;
  std::vector<Piece> data;
  uint64_t data_begin = 0, data_end = 0;
  std::vector<Piece> stream;
  uint64_t stream_begin = 0, stream_end = 0;
};

}  // namespace

struct LzmaParallelCheck::Shared {
  uint32_t dictionary = 0;
  std::size_t max_outstanding = 0;
  // The feeding thread's own.
  PieceLog data;
  PieceLog stream;
  std::deque<std::shared_ptr<const LzmaCheckpoint>> waiting;  // stretch ends not yet dispatched
  std::shared_ptr<const LzmaCheckpoint> previous;              // the start of the next stretch
  bool closed = false;

  // Shared with the threads under `mutex`.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<StretchTask> tasks;
  std::size_t outstanding = 0;  // queued or running
  bool failed = false;
  bool stopping = false;
  std::exception_ptr error;
  std::vector<std::thread> threads;

  void work() {
    for (;;) {
      StretchTask task;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !tasks.empty() || stopping; });
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      bool ok = false;
      std::exception_ptr failure;
      try {
        const std::vector<unsigned char> bytes = gather(task.data, task.data_begin, task.data_end);
        const std::vector<unsigned char> coded = gather(task.stream, task.stream_begin, task.stream_end);
        task = {task.from, task.to, {}, task.data_begin, task.data_end, {}, 0, 0};
        LzmaStretch stretch;
        stretch.from = task.from.get();
        stretch.to = task.to.get();
        stretch.stream = coded.data();
        stretch.stream_size = coded.size();
        stretch.data = bytes.data();
        stretch.data_size = bytes.size();
        stretch.data_start = task.data_begin;
        stretch.dictionary = dictionary;
        ok = lzmaStretchDecodes(stretch);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        --outstanding;
        if (!ok) {
          failed = true;
          outstanding -= tasks.size();
          tasks.clear();
          if (failure && !error) error = failure;
        }
      }
      changed.notify_all();
    }
  }

  void fail() {
    {
      std::lock_guard lock(mutex);
      failed = true;
      outstanding -= tasks.size();
      tasks.clear();
    }
    changed.notify_all();
  }

  void dispatch(const std::shared_ptr<const LzmaCheckpoint>& to) {
    const uint64_t start = previous ? previous->position : 0;
    StretchTask task;
    task.from = previous;
    task.to = to;
    task.data_begin = start - std::min<uint64_t>(start, dictionary);
    task.data_end = to ? to->position : data.end();
    task.stream_begin = previous ? previous->coded - 4 : 0;
    task.stream_end = to ? to->coded : stream.end();
    if (task.stream_begin > task.stream_end || task.data_end > data.end() || task.stream_end > stream.end()) {
      fail();
      return;
    }
    task.data = data.covering(task.data_begin, task.data_end);
    task.stream = stream.covering(task.stream_begin, task.stream_end);
    {
      std::lock_guard lock(mutex);
      if (failed) return;
      tasks.push_back(std::move(task));
      ++outstanding;
    }
    changed.notify_all();
    if (to) {
      previous = to;
      data.dropBefore(to->position - std::min<uint64_t>(to->position, dictionary));
      stream.dropBefore(to->coded - 4);
    }
  }

  void dispatchReady() {
    while (!waiting.empty()) {
      const auto& to = waiting.front();
      if (data.end() < to->position || stream.end() < to->coded) break;
      dispatch(to);
      waiting.pop_front();
    }
    // Holds the feeding thread back while the checks are behind.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return outstanding < max_outstanding || failed; });
  }

  void rethrow() {
    std::lock_guard lock(mutex);
    if (error) std::rethrow_exception(error);
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads)
      if (thread.joinable()) thread.join();
  }
};

LzmaParallelCheck::LzmaParallelCheck(uint32_t dictionary, unsigned threads) : shared_(std::make_unique<Shared>()) {
  Shared& s = *shared_;
  s.dictionary = dictionary;
  threads = std::max(threads, 1u);
  s.max_outstanding = 2 * std::size_t{threads};
  try {
    for (unsigned k = 0; k < threads; ++k) s.threads.emplace_back([&s] { s.work(); });
  } catch (...) {
    s.stop();
    throw;
  }
}

LzmaParallelCheck::~LzmaParallelCheck() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->outstanding -= shared_->tasks.size();
    shared_->tasks.clear();
  }
  shared_->stop();
}

void LzmaParallelCheck::addData(const unsigned char* bytes, std::size_t count) {
  Shared& s = *shared_;
  if (s.closed || count == 0) return;
  s.data.add(bytes, count);
  s.dispatchReady();
}

void LzmaParallelCheck::addStream(const unsigned char* bytes, std::size_t count) {
  Shared& s = *shared_;
  if (s.closed || count == 0) return;
  s.stream.add(bytes, count);
  s.dispatchReady();
}

void LzmaParallelCheck::addCheckpoints(std::vector<LzmaCheckpoint>& checkpoints) {
  Shared& s = *shared_;
  for (LzmaCheckpoint& checkpoint : checkpoints) {
    const LzmaCheckpoint* last = !s.waiting.empty() ? s.waiting.back().get() : s.previous.get();
    // Each stretch holds at least one packet; a stream's first checkpoint lies past its first bytes.
    if (checkpoint.coded < 5 || (last && (checkpoint.position <= last->position || checkpoint.coded < last->coded))) {
      s.fail();
      break;
    }
    s.waiting.push_back(std::make_shared<const LzmaCheckpoint>(std::move(checkpoint)));
  }
  checkpoints.clear();
  s.dispatchReady();
}

bool LzmaParallelCheck::failed() {
  shared_->rethrow();
  std::lock_guard lock(shared_->mutex);
  return shared_->failed;
}

bool LzmaParallelCheck::passed() {
  Shared& s = *shared_;
  if (!s.closed) {
    s.closed = true;
    s.dispatchReady();
    // Every checkpoint's stretch must have had its bytes, and the last runs to the end marker.
    if (!s.waiting.empty()) s.fail();
    s.dispatch(nullptr);
  }
  {
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.outstanding == 0 || s.failed; });
  }
  s.rethrow();
  std::lock_guard lock(s.mutex);
  return !s.failed;
}

}  // namespace tarvik
