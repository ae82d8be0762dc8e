#include <gtest/gtest.h>

#include <lzma.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../common/scoped_environment.h"
#include "../numeric/model_fixtures.h"
#include "import/psse_test_support.h"
#include "io/import/psse_conversion.h"
#include "io/lzma_encoder.h"
#include "io/lzma_test_inputs.h"
#include "io/model_container.h"
#include "io/model_folder.h"
#include "io/zip_archive.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using test_support::generatedInput;
using test_support::noisyNumbers;

// Compresses in pieces of the given sizes, taken in turn.
std::string compressInPieces(const std::string& data, const std::vector<std::size_t>& pieces) {
  LzmaStreamEncoder encoder;
  unsigned char properties[LzmaStreamEncoder::kPropertiesSize];
  encoder.properties(properties);
  std::string out(reinterpret_cast<const char*>(properties), sizeof properties);
  for (std::size_t at = 0, k = 0; at < data.size(); k = (k + 1) % pieces.size()) {
    const std::size_t n = std::min(pieces[k], data.size() - at);
    encoder.write(reinterpret_cast<const unsigned char*>(data.data()) + at, n);
    at += n;
    const auto& coded = encoder.output();
    out.append(coded.begin(), coded.end());
  }
  encoder.finish();
  const auto& coded = encoder.output();
  out.append(coded.begin(), coded.end());
  return out;
}

std::string compress(const std::string& data, std::size_t piece) { return compressInPieces(data, {piece}); }

// liblzma's raw decoder, which must meet the end marker exactly where the data ends.
std::string decompress(const std::string& packed, std::size_t size) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  const auto* p = reinterpret_cast<const uint8_t*>(packed.data());
  EXPECT_EQ(lzma_properties_decode(&filters[0], nullptr, p, 5), LZMA_OK);
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_decoder(&stream, filters), LZMA_OK);
  std::free(filters[0].options);
  std::string out(size + 64, '\0');
  stream.next_in = p + 5;
  stream.avail_in = packed.size() - 5;
  stream.next_out = reinterpret_cast<uint8_t*>(out.data());
  stream.avail_out = out.size();
  const lzma_ret code = lzma_code(&stream, LZMA_FINISH);
  EXPECT_EQ(code, LZMA_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(out.size() - stream.avail_out);
  lzma_end(&stream);
  return out;
}

TEST(LzmaStreamEncoder, AnyLzmaDecoderRestoresTheBytes) {
  std::mt19937 random(3);
  std::string random_bytes(3'000'000, '\0');
  for (char& c : random_bytes) c = static_cast<char>(random());
  // Far repeats: matches near the window's reach and across the blocks the encoder works on.
  std::string far = random_bytes.substr(0, 700'000);
  far += far + far.substr(0, 1000) + far;
  const struct {
    const char* label;
    std::string data;
    std::size_t piece;
  } cases[] = {
      {"empty", "", 1},
      {"one byte", "x", 1},
      {"one byte repeated", std::string(100'000, 'a'), 7},
      {"model text", noisyNumbers(400'000), 65536},
      {"random bytes", random_bytes, 1 << 20},
      {"far repeats", far, 333'333},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string packed = compress(c.data, c.piece);
    EXPECT_TRUE(decompress(packed, c.data.size()) == c.data);
  }
}

TEST(LzmaStreamEncoder, GeneratedInputsDecodeBitEqual) {
  // Small inputs, each parsed in one block, written in pieces from one byte to the whole.
  static const std::size_t kSizes[] = {1, 2, 3, 7, 100, 1000, 4096, 20'000, 70'000};
  static const std::vector<std::size_t> kPieces[] = {{1}, {2}, {3, 1, 7}, {512}, {4096}, {65536}, {1 << 22}};
  for (uint64_t seed = 0; seed < 300; ++seed) {
    const std::size_t size = kSizes[seed % std::size(kSizes)];
    const std::vector<std::size_t>& pieces = kPieces[(seed / std::size(kSizes)) % std::size(kPieces)];
    const std::string data = generatedInput(seed, size, seed % 3 == 0);
    const std::string packed = compressInPieces(data, pieces);
    ASSERT_TRUE(decompress(packed, data.size()) == data) << "seed " << seed << ", " << size << " bytes";
  }

  // Inputs over several of the encoder's blocks, with repeats at the farthest distance it takes and
  // just beyond it, written in pieces that fall across its block boundaries.
  std::mt19937 random(5);
  std::string prefix(1'200'000, '\0');
  for (char& c : prefix) c = static_cast<char>(random());
  const struct {
    const char* label;
    std::string data;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {"repeat at 2^20 - 1", prefix.substr(0, (1 << 20) - 1) + prefix.substr(0, 300'000), {1 << 20}},
      {"repeat at 2^20", prefix.substr(0, 1 << 20) + prefix.substr(0, 300'000), {(1 << 20) + 1, 77}},
      {"repeat at 2^20 + 1", prefix.substr(0, (1 << 20) + 1) + prefix.substr(0, 300'000), {4'000'000}},
      {"generated, random pieces", generatedInput(1000, 4'500'000, false), {1, 1'500'000, 13, 700'001, 65536}},
      {"generated digits", generatedInput(1001, 3'300'000, true), {(1 << 21) + 3, 999'999}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string packed = compressInPieces(c.data, c.pieces);
    ASSERT_TRUE(decompress(packed, c.data.size()) == c.data);
  }
}

// A save that fails part-way drops its encoder unfinished, with blocks still waiting for the parse
// and the coder: its threads stop, whatever is under way.
TEST(LzmaStreamEncoder, DroppedUnfinishedItStopsItsThreads) {
  const std::string text = noisyNumbers(700'000);  // several MB: blocks queued for both threads
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{1} << 20, text.size()}) {
    SCOPED_TRACE(size);
    LzmaStreamEncoder encoder(std::size_t{1} << 20);
    for (std::size_t at = 0; at < size; at += 65536) {
      encoder.write(reinterpret_cast<const unsigned char*>(text.data()) + at, std::min<std::size_t>(65536, size - at));
      if (at % (std::size_t{1} << 20) == 0) encoder.output();
    }
  }
}

TEST(LzmaStreamEncoder, ModelTextShrinks) {
  const std::string text = noisyNumbers(200'000);
  EXPECT_LT(compress(text, 1 << 16).size(), text.size() / 2);
}

// An entry whose size is told late is written as one whose size was known; a wrong or missing size
// fails and leaves no file.
TEST(ZipArchive, EntrySizeToldWhileTheBytesComeIn) {
  TemporaryFolder work;
  const std::string data = noisyNumbers(50'000);
  const auto handOver = [&](const EntrySink& sink, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += 4096) sink(data.data() + at, std::min<std::size_t>(4096, to - at));
  };
  const struct {
    const char* label;
    AnnouncingEntryProducer produce;
    bool ok;
  } cases[] = {
      {"first", [&](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
         announce(data.size());
         handOver(sink, 0, data.size());
       }, true},
      {"half way", [&](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
         handOver(sink, 0, data.size() / 2);
         announce(data.size());
         handOver(sink, data.size() / 2, data.size());
       }, true},
      {"after the last byte", [&](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
         handOver(sink, 0, data.size());
         announce(data.size());
       }, true},
      {"too small", [&](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
         handOver(sink, 0, data.size() / 2);
         announce(data.size() / 4);
       }, false},
      {"too large", [&](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
         announce(data.size() + 1);
         handOver(sink, 0, data.size());
       }, false},
      {"never", [&](const EntrySink& sink, const EntrySizeAnnouncer&) { handOver(sink, 0, data.size()); }, false},
      {"twice", [&](const EntrySink& sink, const EntrySizeAnnouncer& announce) {
         announce(data.size());
         handOver(sink, 0, data.size());
         announce(data.size());
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = work.path() / "a.zip";
    fs::remove(archive);
    if (c.ok) {
      storeZipEntry(archive.string(), c.produce, "data.tar");
      EXPECT_TRUE(readZipEntry(archive.string(), "data.tar", work.path().string()) == data);
    } else {
      EXPECT_THROW(storeZipEntry(archive.string(), c.produce, "data.tar"), std::runtime_error);
      EXPECT_FALSE(fs::exists(archive));
    }
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(work.path())) files += item.path() != archive;
    EXPECT_EQ(files, 0u);  // no partial file beside the target
  }
}

// The bytes of the entry "data.tar" of a container.
std::string tarOf(const fs::path& container, const fs::path& work) {
  const fs::path tar = work / "extracted.tar";
  extractZipEntry(container.string(), "data.tar", tar.string());
  std::ifstream in(tar, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           -0.0,
                           0.0,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           -1e-300,
                           0.1,
                           1.0 / 3.0,
                           123456789012345680.0};

HybridCircuit circuitWithProfiles(uint64_t kSteps = 40) {
  HybridCircuit grid = testing::ieee14Model(kSteps);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> uniform(-5.0, 5.0);
  for (std::size_t k = 0; k < grid.getLoads().size(); ++k) {
    Load& load = *grid.getLoads()[k];
    for (uint64_t t = 0; t < kSteps; ++t) {
      load.setPAt(t, t < std::size(kSpecial) ? kSpecial[(t + k) % std::size(kSpecial)] : uniform(random));
      load.setQAt(t, uniform(random) * std::pow(10.0, static_cast<double>(t % 40) - 20.0));
    }
  }
  return grid;
}

bool sameBits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Saves the circuit as a container and the long way (a model folder on disk, packed file by file
// in name order); both tars must be equal. Returns the two containers.
std::pair<fs::path, fs::path> saveBothWays(const HybridCircuit& grid, const fs::path& work) {
  const fs::path saved = work / "grid.tarvik";
  saveModelArchive(grid, saved.string());
  EXPECT_TRUE(saveModelToFolders(grid, {"grid"}, work / "folder"));
  const fs::path folder = work / "folder" / "grid";
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files.emplace_back(fs::relative(item.path(), folder).generic_string(), item.path());
  std::sort(files.begin(), files.end());
  const fs::path packed = work / "packed.tarvik";
  {
    TarArchiveWriter writer(packed.string(), (work / "packed.tar").string());
    for (const auto& [name, file] : files) writer.addFile(file.string(), name);
    writer.close();
  }
  EXPECT_TRUE(tarOf(saved, work) == tarOf(packed, work));
  return {saved, packed};
}

TEST(ModelContainer, SavedTarEqualsTheTarOfTheSavedModelFolder) {
  TemporaryFolder work;
  const HybridCircuit grid = circuitWithProfiles();
  const auto [saved, packed] = saveBothWays(grid, work.path());
  EXPECT_GT(tarOf(saved, work.path()).size(), 20'000u);

  // Both open, through the same reader, to the same profiles.
  for (const fs::path& container : {saved, packed}) {
    const HybridCircuit back = openModelArchive(container.string());
    ASSERT_EQ(back.getLoads().size(), grid.getLoads().size());
    for (std::size_t k = 0; k < grid.getLoads().size(); ++k)
      for (uint64_t t = 0; t < grid.getTimeSteps(); ++t) {
        const Load& a = *grid.getLoads()[k];
        const Load& b = *back.getLoads()[k];
        ASSERT_TRUE(sameBits(a.getPAt(t), b.getPAt(t))) << k << " " << t << " " << a.getPAt(t);
        ASSERT_TRUE(sameBits(a.getQAt(t), b.getQAt(t))) << k << " " << t << " " << a.getQAt(t);
      }
  }
}

// Imported grids hold most stored types (three-winding transformers, HVDC links, shunts, areas
// and zones); every document is written on worker threads and must come out as the file writer
// writes it.
TEST(ModelContainer, ImportedGridsGiveTheTarOfTheirModelFolder) {
  TARVIK_REQUIRE_PSSE_DATA();
  for (const char* name : {"ExampleVersion32.raw", "frankenstein_70.raw", "three_winding_test.raw",
                           "two-terminal-hvdc_test.raw", "vsc-hvdc_test.raw"}) {
    SCOPED_TRACE(name);
    TemporaryFolder work;
    const HybridCircuit grid = readPsseRaw((test_support::psseDataFolder() / name).string(), 1);
    saveBothWays(grid, work.path());
  }
}

std::string fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writer options that change the compressed stream of a save: `change` sees each piece with the
// stream position of its first byte.
ZipStoreOptions corruptedStream(std::function<void(std::vector<unsigned char>&, uint64_t at, bool last)> change) {
  ZipStoreOptions options;
  options.compressed_data = [at = uint64_t{0}, change](std::vector<unsigned char>& piece, bool last) mutable {
    const std::size_t size = piece.size();
    change(piece, at, last);
    at += size;
  };
  return options;
}

// A save whose compressed data does not decode to the tar it was given fails, naming the file, and
// leaves the old model in place and nothing beside it.
TEST(ModelContainer, SaveFailsWhenTheCompressedDataDoesNotReadBack) {
  TemporaryFolder work;
  const fs::path target = work.path() / "grid.tarvik";
  const HybridCircuit old_grid = circuitWithProfiles();
  saveModelArchive(old_grid, target.string());
  const std::string old_bytes = fileBytes(target);
  // Some 14 MB of tar: several pieces of compressed data and several stretches between the
  // encoder's checkpoints (a few MB each), some of them decoded before the last piece comes.
  const HybridCircuit grid = circuitWithProfiles(24000);
  static constexpr uint64_t kMiddle = 200'000;
  uint64_t compressed = 0;
  saveModelArchive(grid, target.string(), corruptedStream([&](std::vector<unsigned char>& piece, uint64_t, bool) {
                     compressed += piece.size();
                   }));
  {
    TemporaryFolder scratch;
    ASSERT_GT(tarOf(target, scratch.path()).size(), 13u << 20);
  }
  ASSERT_GT(compressed, 2 * kMiddle);
  saveModelArchive(old_grid, target.string());
  ASSERT_TRUE(fileBytes(target) == old_bytes);
  const auto flipAt = [](uint64_t position) {
    return [position](std::vector<unsigned char>& piece, uint64_t at, bool) {
      if (position >= at && position < at + piece.size()) piece[position - at] ^= 0x10;
    };
  };
  const struct {
    const char* label;
    std::function<void(std::vector<unsigned char>&, uint64_t, bool)> change;
  } cases[] = {
      // The range coder's first byte is always zero.
      {"first byte changed", flipAt(0)},
      {"a byte in the middle changed", flipAt(kMiddle)},
      {"a byte in a middle stretch changed", flipAt(compressed / 2)},
      {"a byte among the last changed", flipAt(compressed - 3)},
      {"the last byte changed", flipAt(compressed - 1)},
      {"stream cut in the middle",
       [](std::vector<unsigned char>& piece, uint64_t at, bool) {
         piece.resize(static_cast<std::size_t>(std::clamp<uint64_t>(kMiddle, at, at + piece.size()) - at));
       }},
      {"last bytes cut",
       [](std::vector<unsigned char>& piece, uint64_t, bool last) {
         if (last) piece.resize(piece.size() - std::min<std::size_t>(piece.size(), 5));
       }},
      {"a byte after the end marker",
       [](std::vector<unsigned char>& piece, uint64_t, bool last) {
         if (last) piece.push_back(0);
       }},
      {"a piece lost",
       [](std::vector<unsigned char>& piece, uint64_t at, bool) {
         if (at <= kMiddle && kMiddle < at + piece.size()) piece.clear();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      saveModelArchive(grid, target.string(), corruptedStream(c.change));
      ADD_FAILURE() << "the save succeeded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                target.string() + ": the compressed data did not decode to what was written; the file was not changed");
    }
    EXPECT_TRUE(fileBytes(target) == old_bytes);
    std::vector<fs::path> left;
    for (const auto& item : fs::directory_iterator(work.path())) left.push_back(item.path());
    EXPECT_EQ(left, std::vector<fs::path>{target});
  }
  EXPECT_EQ(openModelArchive(target.string()).getTimeSteps(), 40u);

  // An unchanged stream saves.
  saveModelArchive(grid, target.string());
  EXPECT_EQ(openModelArchive(target.string()).getTimeSteps(), 24000u);
}

TEST(ModelContainer, SavingTwiceGivesTheSameBytes) {
  TemporaryFolder work;
  const HybridCircuit grid = circuitWithProfiles();
  saveModelArchive(grid, (work.path() / "a.tarvik").string());
  saveModelArchive(grid, (work.path() / "b.tarvik").string());
  const auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_TRUE(bytes(work.path() / "a.tarvik") == bytes(work.path() / "b.tarvik"));
}

}  // namespace
}  // namespace tarvik
