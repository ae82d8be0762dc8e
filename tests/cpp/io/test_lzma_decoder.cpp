#include <gtest/gtest.h>

#include <lzma.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "io/lzma_decoder.h"
#include "io/lzma_encoder.h"
#include "io/lzma_test_inputs.h"

namespace tarvik {
namespace {

using test_support::generatedInput;

constexpr uint32_t kDictionary = 2u << 20;

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Encoded {
  Bytes stream;  // without the properties
  std::vector<LzmaCheckpoint> checkpoints;
};

Encoded encodeOurs(const Bytes& data, uint64_t interval, std::size_t piece = 300'000) {
  Encoded e;
  LzmaStreamEncoder encoder(interval);
  EXPECT_EQ(encoder.dictionary(), kDictionary);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    encoder.write(data.data() + at, std::min(piece, data.size() - at));
    const auto& coded = encoder.output();
    e.stream.insert(e.stream.end(), coded.begin(), coded.end());
  }
  encoder.finish();
  const auto& coded = encoder.output();
  e.stream.insert(e.stream.end(), coded.begin(), coded.end());
  encoder.takeCheckpoints(e.checkpoints);
  return e;
}

lzma_options_lzma liblzmaOptions(uint32_t preset) {
  lzma_options_lzma options;
  EXPECT_FALSE(lzma_lzma_preset(&options, preset));
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  options.dict_size = kDictionary;
  return options;
}

// liblzma's own encoder: its streams use every kind of packet (repeats at the 2nd to 4th last
// distance, single-byte repeats), which ours never writes.
Bytes encodeLiblzma(const Bytes& data, uint32_t preset) {
  lzma_options_lzma options = liblzmaOptions(preset);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&stream, filters), LZMA_OK);
  Bytes out(data.size() + data.size() / 2 + 4096);
  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(out.size() - stream.avail_out);
  lzma_end(&stream);
  return out;
}

// Whether liblzma decodes the stream to exactly the data, with the end marker at its last byte.
bool liblzmaRestores(const Bytes& stream, const Bytes& data) {
  lzma_options_lzma options = liblzmaOptions(0);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream z = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_decoder(&z, filters), LZMA_OK);
  Bytes out(data.size() + 1024);
  z.next_in = stream.data();
  z.avail_in = stream.size();
  z.next_out = out.data();
  z.avail_out = out.size();
  const lzma_ret code = lzma_code(&z, LZMA_FINISH);
  const bool ok = code == LZMA_STREAM_END && z.avail_in == 0 && out.size() - z.avail_out == data.size() &&
                  std::equal(data.begin(), data.end(), out.begin());
  lzma_end(&z);
  return ok;
}

bool wholeStreamDecodes(const Bytes& stream, const Bytes& data) {
  LzmaStretch s;
  s.stream = stream.data();
  s.stream_size = stream.size();
  s.data = data.data();
  s.data_size = data.size();
  s.dictionary = kDictionary;
  return lzmaStretchDecodes(s);
}

// The stretch between two checkpoints (null: the stream's start or end).
bool stretchDecodes(const Bytes& stream, const Bytes& data, const LzmaCheckpoint* from, const LzmaCheckpoint* to) {
  const uint64_t start = from ? from->position : 0;
  const uint64_t begin = from ? from->coded - 4 : 0;
  const uint64_t end = to ? to->coded : stream.size();
  if (end > stream.size() || begin > end) return false;
  LzmaStretch s;
  s.from = from;
  s.to = to;
  s.stream = stream.data() + begin;
  s.stream_size = end - begin;
  s.data_start = start - std::min<uint64_t>(start, kDictionary);
  s.data = data.data() + s.data_start;
  s.data_size = (to ? to->position : data.size()) - s.data_start;
  s.dictionary = kDictionary;
  return lzmaStretchDecodes(s);
}

// The streams of the encoder's input table, and liblzma's of some of them, decode to their data;
// every change of a stream is then judged as liblzma judges it.
TEST(LzmaStretchDecodes, AgreesWithLiblzma) {
  static const std::size_t kSizes[] = {1, 2, 3, 7, 100, 1000, 4096, 20'000, 70'000};
  std::mt19937_64 random(11);
  int rejected = 0, accepted = 0;
  for (uint64_t seed = 0; seed < 120; ++seed) {
    const Bytes data = bytesOf(generatedInput(seed, kSizes[seed % std::size(kSizes)], seed % 3 == 0));
    std::vector<Bytes> streams{encodeOurs(data, 0).stream};
    if (seed % 4 == 0) streams.push_back(encodeLiblzma(data, seed % 8 == 0 ? 6 : 1));
    for (const Bytes& stream : streams) {
      ASSERT_TRUE(liblzmaRestores(stream, data)) << "seed " << seed;
      ASSERT_TRUE(wholeStreamDecodes(stream, data)) << "seed " << seed;
      for (int k = 0; k < 12; ++k) {
        Bytes changed = stream;
        switch (k % 4) {
          case 0:
          case 1:
            changed[random() % changed.size()] ^= static_cast<unsigned char>(1u << (random() % 8));
            break;
          case 2:
            changed.resize(changed.size() - 1 - random() % std::min<std::size_t>(changed.size(), 8));
            break;
          default:
            changed.push_back(static_cast<unsigned char>(random()));
            break;
        }
        const bool expected = liblzmaRestores(changed, data);
        ASSERT_EQ(wholeStreamDecodes(changed, data), expected) << "seed " << seed << ", change " << k;
        (expected ? accepted : rejected) += 1;
      }
      // Data that differs from what the stream holds is refused.
      if (!data.empty()) {
        Bytes other = data;
        other[random() % other.size()] ^= 0x01;
        EXPECT_FALSE(wholeStreamDecodes(stream, other));
        other = data;
        other.push_back('x');
        EXPECT_FALSE(wholeStreamDecodes(stream, other));
      }
    }
  }
  EXPECT_GT(rejected, 1000);
}

// Decoded from checkpoint to checkpoint, a stream passes exactly when it passes as a whole; a
// changed byte fails the stretch that reads it, and a checkpoint that does not hold the coder's
// state fails the stretches on both sides of it.
TEST(LzmaStretchDecodes, CheckpointStretchesAgreeWithTheWholeStream) {
  const struct {
    const char* label;
    Bytes data;
  } cases[] = {
      {"generated bytes", bytesOf(generatedInput(2000, 6'500'000, false))},
      {"generated digits", bytesOf(generatedInput(2001, 5'200'000, true))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Encoded e = encodeOurs(c.data, 1 << 20, 777'777);
    ASSERT_GE(e.checkpoints.size(), 3u);
    const auto& cps = e.checkpoints;
    const auto allStretches = [&](const Bytes& stream, const std::vector<LzmaCheckpoint>& points) {
      bool all = true;
      for (std::size_t k = 0; k <= points.size(); ++k)
        all = stretchDecodes(stream, c.data, k == 0 ? nullptr : &points[k - 1], k == points.size() ? nullptr : &points[k]) && all;
      return all;
    };
    ASSERT_TRUE(wholeStreamDecodes(e.stream, c.data));
    ASSERT_TRUE(allStretches(e.stream, cps));
    for (std::size_t k = 0; k < cps.size(); ++k) {
      EXPECT_LT(k == 0 ? 0 : cps[k - 1].position, cps[k].position);
      EXPECT_LE(cps[k].coded, e.stream.size());
    }

    // A byte changed in the first stretch, in the middle of a middle one, at a checkpoint's own
    // bytes, and among the last bytes.
    const uint64_t middle = (cps[0].coded + cps[1].coded) / 2;
    for (const uint64_t at : {uint64_t{40}, middle, cps[1].coded - 2, cps[1].coded, uint64_t{e.stream.size() - 3},
                              uint64_t{e.stream.size() - 1}}) {
      SCOPED_TRACE(at);
      Bytes changed = e.stream;
      changed[at] ^= 0x04;
      const bool liblzma = liblzmaRestores(changed, c.data);
      EXPECT_FALSE(liblzma);
      EXPECT_EQ(wholeStreamDecodes(changed, c.data), liblzma);
      EXPECT_EQ(allStretches(changed, cps), liblzma);
      // A stretch that reads the byte fails: the one it lies in, or the next when it is one of the
      // four bytes the two share (a decoder has them in its code register at the checkpoint).
      std::size_t k = 0;
      while (k < cps.size() && cps[k].coded <= at) ++k;
      const auto stretch = [&](std::size_t j) {
        return stretchDecodes(changed, c.data, j == 0 ? nullptr : &cps[j - 1], j == cps.size() ? nullptr : &cps[j]);
      };
      if (k < cps.size() && at + 4 >= cps[k].coded) {
        EXPECT_FALSE(stretch(k) && stretch(k + 1));
      } else {
        EXPECT_FALSE(stretch(k));
      }
    }

    // Each part of a checkpoint counts.
    const std::function<void(LzmaCheckpoint&)> changes[] = {
        [](LzmaCheckpoint& p) { p.model.literal[0x300 * 6 + 1] ^= 1; },
        [](LzmaCheckpoint& p) { p.model.reps[3] += 1; },
        [](LzmaCheckpoint& p) { p.model.state ^= 1; },
        [](LzmaCheckpoint& p) { p.range -= 1; },
        [](LzmaCheckpoint& p) { p.low += 1; },
        [](LzmaCheckpoint& p) { p.coded += 1; },
        [](LzmaCheckpoint& p) { p.position += 1; },
    };
    for (std::size_t k = 0; k < std::size(changes); ++k) {
      SCOPED_TRACE(k);
      std::vector<LzmaCheckpoint> points = cps;
      changes[k](points[1]);
      EXPECT_FALSE(stretchDecodes(e.stream, c.data, &points[0], &points[1]));
      EXPECT_FALSE(allStretches(e.stream, points));
    }
  }
}

// The check of a stream while it is written, fed in pieces of every size in any interleaving.
bool parallelCheckPasses(const Bytes& data, const Bytes& stream, std::vector<LzmaCheckpoint> checkpoints,
                         unsigned threads, uint64_t seed) {
  LzmaParallelCheck check(kDictionary, threads);
  std::mt19937_64 random(seed);
  std::size_t data_at = 0, stream_at = 0, checkpoint_at = 0;
  while (data_at < data.size() || stream_at < stream.size() || checkpoint_at < checkpoints.size()) {
    switch (random() % 3) {
      case 0: {
        const std::size_t n = std::min<std::size_t>(data.size() - data_at, random() % 900'000);
        check.addData(data.data() + data_at, n);
        data_at += n;
        break;
      }
      case 1: {
        const std::size_t n = std::min<std::size_t>(stream.size() - stream_at, random() % 500'000);
        check.addStream(stream.data() + stream_at, n);
        stream_at += n;
        break;
      }
      default:
        if (checkpoint_at < checkpoints.size()) {
          std::vector<LzmaCheckpoint> some(checkpoints.begin() + static_cast<std::ptrdiff_t>(checkpoint_at),
                                           checkpoints.begin() + static_cast<std::ptrdiff_t>(checkpoint_at + 1));
          check.addCheckpoints(some);
          EXPECT_TRUE(some.empty());
          ++checkpoint_at;
        }
        break;
    }
  }
  return check.passed();
}

TEST(LzmaParallelCheck, PassesExactlyTheStreamsThatDecode) {
  const Bytes data = bytesOf(generatedInput(3000, 9'000'000, true));
  const Encoded e = encodeOurs(data, 1 << 20, 1 << 20);
  ASSERT_GE(e.checkpoints.size(), 5u);
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(parallelCheckPasses(data, e.stream, e.checkpoints, threads, threads));
    const uint64_t middle = (e.checkpoints[2].coded + e.checkpoints[3].coded) / 2;
    const struct {
      const char* label;
      std::function<void(Bytes& data, Bytes& stream, std::vector<LzmaCheckpoint>& points)> change;
    } cases[] = {
        {"a byte in a middle stretch", [&](Bytes&, Bytes& s, auto&) { s[middle] ^= 0x10; }},
        {"a byte among the last", [](Bytes&, Bytes& s, auto&) { s[s.size() - 2] ^= 0x01; }},
        {"the stream cut", [](Bytes&, Bytes& s, auto&) { s.resize(s.size() - 1); }},
        {"a byte after the end marker", [](Bytes&, Bytes& s, auto&) { s.push_back(0); }},
        {"a stream byte lost", [&](Bytes&, Bytes& s, auto&) { s.erase(s.begin() + static_cast<std::ptrdiff_t>(middle)); }},
        {"the data differs", [](Bytes& d, Bytes&, auto&) { d[d.size() / 2] ^= 0x01; }},
        {"the data is longer", [](Bytes& d, Bytes&, auto&) { d.push_back('0'); }},
        {"a checkpoint beyond the stream", [](Bytes&, Bytes& s, auto& p) { p.back().coded = s.size() + 1; }},
        {"checkpoints out of order", [](Bytes&, Bytes&, auto& p) { std::swap(p[1], p[2]); }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      Bytes changed_data = data, changed_stream = e.stream;
      std::vector<LzmaCheckpoint> points = e.checkpoints;
      c.change(changed_data, changed_stream, points);
      EXPECT_FALSE(parallelCheckPasses(changed_data, changed_stream, points, threads, 7));
    }
  }
}

}  // namespace
}  // namespace tarvik
