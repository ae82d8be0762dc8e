#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../common/scoped_environment.h"
#include "io/zip_files.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test_support::TemporaryFolder;

// A file of several writeback stretches, written in pieces of odd sizes, with bytes rewritten in
// place both in a stretch already handed to the disk and in the one still being written: what is
// read back is what was written last at every position.
TEST(OutputFile, BytesRewrittenInPlaceAcrossWritebackStretches) {
  TemporaryFolder work;
  const fs::path path = work.path() / "out.bin";
  std::string expected;
  {
    OutputFile out(FilePointer(std::fopen(path.c_str(), "wb")), path.string());
    std::size_t piece = 1;
    while (expected.size() < (std::size_t{20} << 20)) {
      piece = piece * 7 % 1'000'003 + 1;
      std::string bytes(piece, '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((expected.size() + i) * 131 >> 3);
      out.write(bytes);
      expected += bytes;
      ASSERT_EQ(out.offset(), expected.size());
    }
    const std::string early = "early header", late = "late header";
    out.writeAt(16, early);
    expected.replace(16, early.size(), early);
    const std::uint64_t near_end = expected.size() - 100;
    out.writeAt(near_end, late);
    expected.replace(near_end, late.size(), late);
    out.write(std::string("tail"));
    expected += "tail";
    EXPECT_EQ(out.offset(), expected.size());
    out.finish();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(back.size(), expected.size());
  EXPECT_TRUE(back == expected);
}

}  // namespace
}  // namespace tarvik
