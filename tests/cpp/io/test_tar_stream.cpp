/*
 * Writes small tar archives, checks their bytes against the tar layout of 512-byte records, and
 * reads them back through the same handle type. Most tests start from writeTar, which runs open,
 * header, data, finalize and close in that order. Damaged inputs are made by editing the bytes of
 * a good archive at fixed header offsets and writing them out again. Each outcome is a TarCode, so
 * the tests compare codes and catch no exceptions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/scoped_environment.h"
#include "io/tar_stream.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test_support::readTextFile;
using test_support::TemporaryFolder;
using test_support::writeTextFile;

// Writes the entries (name, data) into a tar at `path` and returns its bytes.
std::string writeTar(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // The checks are EXPECT and not ASSERT because an ASSERT returns without a value, which a
  // function returning a string cannot do.
  TarHandle handle;
  EXPECT_EQ(tarOpen(handle, path.string(), "w"), TarCode::TarOk);
  for (const auto& [name, data] : entries) {
    EXPECT_EQ(tarWriteFileHeader(handle, name, data.size()), TarCode::TarOk);
    // An entry without data is complete after its header, so no data call is made for it.
    if (!data.empty()) EXPECT_EQ(tarWriteData(handle, data.data(), data.size()), TarCode::TarOk);
  }
  // Adds the 1024 zero bytes that end the archive. It comes after the last entry, and the file is
  // read only after the close.
  EXPECT_EQ(tarFinalize(handle), TarCode::TarOk);
  EXPECT_EQ(tarClose(handle), TarCode::TarOk);
  return readTextFile(path);
}

TEST(TarStream, WorkedExampleHeaderIsByteExact) {
  TemporaryFolder folder;
  const std::string tar = writeTar(folder.path() / "a.tar", {{"a.json", "0123456789"}});
  // One header record, one record for the ten data bytes, and two zero records at the end.
  ASSERT_EQ(tar.size(), 512u + 512u + 1024u);
  EXPECT_EQ(tar.substr(0, 7), std::string("a.json\0", 7));
  // Numbers are octal text: this is mode 0664.
  EXPECT_EQ(tar.substr(100, 4), std::string("664\0", 4));
  EXPECT_EQ(tar.substr(108, 2), std::string("0\0", 2));
  EXPECT_EQ(tar.substr(116, 8), std::string(8, '\0'));  // group id
  // Ten bytes is 12 in octal.
  EXPECT_EQ(tar.substr(124, 3), std::string("12\0", 3));
  // The modification time is fixed at 0, so the same entries give the same bytes on each run.
  EXPECT_EQ(tar.substr(136, 2), std::string("0\0", 2));
  // Six octal digits, a NUL and a space.
  EXPECT_EQ(tar.substr(148, 8), std::string("002334\0 ", 8));
  EXPECT_EQ(tar[156], '0');
  EXPECT_EQ(tar.substr(257, 255), std::string(255, '\0'));  // no ustar magic
  EXPECT_EQ(tar.substr(512, 10), "0123456789");
  // The data ends at 522. Then come 502 zero bytes that fill its record and 1024 that end the
  // archive.
  EXPECT_EQ(tar.substr(522), std::string(502 + 1024, '\0'));
  // The name adds 585, the mode 160, the two zeros and the type 48 each, and the size 99, which
  // makes 988. The eight checksum bytes count as spaces, 8 * 32 = 256, and the total is 1244.
  EXPECT_EQ(tarChecksum(reinterpret_cast<const unsigned char*>(tar.data())), 1244u);  // octal 2334
  const std::string zero(512, '\0');
  // With nothing else in the record, the eight assumed spaces are the whole sum.
  EXPECT_EQ(tarChecksum(reinterpret_cast<const unsigned char*>(zero.data())), 256u);
}

TEST(TarStream, DataIsPaddedToWholeRecords) {
  TemporaryFolder folder;
  // Sizes on both sides of a record boundary: 0 needs no data record, 512 fills one exactly with
  // no padding, and 513 needs a second one.
  for (const auto& [size, total] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 512 + 1024}, {512, 1024 + 1024}, {513, 512 + 1024 + 1024}}) {
    const std::string tar = writeTar(folder.path() / "s.tar", {{"x", std::string(size, 'x')}});
    ASSERT_EQ(tar.size(), total) << size;
    // For 513 bytes this covers 2560 - 512 - 513 = 1535 zeros: 511 of padding and 1024 at the end.
    EXPECT_EQ(tar.substr(512 + size), std::string(total - 512 - size, '\0')) << size;
  }
  EXPECT_EQ(writeTar(folder.path() / "e.tar", {}), std::string(1024, '\0'));
}

TEST(TarStream, NamesUpTo99BytesAreWrittenAndLongerOnesRefused) {
  TemporaryFolder folder;
  // The name field has 100 bytes, so 99 is the longest name that leaves room for a NUL.
  const std::string name99(99, 'n');
  writeTar(folder.path() / "n.tar", {{name99, "d"}});
  TarHandle handle;
  ASSERT_EQ(tarOpen(handle, (folder.path() / "n.tar").string(), "r"), TarCode::TarOk);
  TarHeader header;
  ASSERT_EQ(tarReadHeader(handle, header), TarCode::TarOk);
  EXPECT_EQ(header.name, name99);
  EXPECT_EQ(header.size, 1u);
  // The octal text "664" is read back as a number, 436 in decimal.
  EXPECT_EQ(header.mode, 0664u);
  tarClose(handle);

  ASSERT_EQ(tarOpen(handle, (folder.path() / "long.tar").string(), "w"), TarCode::TarOk);
  EXPECT_EQ(tarWriteFileHeader(handle, std::string(100, 'n'), 1), TarCode::TarBadField);
  EXPECT_EQ(handle.pos, 0u);  // nothing written
  tarClose(handle);
}

TEST(TarStream, FindReadsTheFirstEntryOfANameAndReturnsToItsHeader) {
  TemporaryFolder folder;
  const fs::path path = folder.path() / "f.tar";
  // The name "a" occurs twice with different data, and "b" is longer than one record, so stepping
  // over it must count padding.
  writeTar(path, {{"a", "first"}, {"b", std::string(700, 'b')}, {"a", "second"}});
  TarHandle handle;
  ASSERT_EQ(tarOpen(handle, path.string(), "r"), TarCode::TarOk);
  TarHeader header;
  ASSERT_EQ(tarFind(handle, "a", &header), TarCode::TarOk);
  std::string data(header.size, '\0');
  ASSERT_EQ(tarReadData(handle, data.data(), data.size()), TarCode::TarOk);
  EXPECT_EQ(data, "first");
  ASSERT_EQ(tarFind(handle, "b", &header), TarCode::TarOk);
  // Just after a find, the position is that of the entry's header.
  const uint64_t header_at = handle.pos;
  std::string part(400, '\0');
  // Two reads share one entry: 300 and 400 make the full 700 bytes. The second continues where the
  // first stopped, and finishing the entry puts the handle back on its header.
  ASSERT_EQ(tarReadData(handle, part.data(), 300), TarCode::TarOk);
  ASSERT_EQ(tarReadData(handle, part.data(), 400), TarCode::TarOk);
  EXPECT_EQ(handle.pos, header_at);
  EXPECT_EQ(tarFind(handle, "missing", nullptr), TarCode::TarNotFound);
  tarClose(handle);
}

// Damaged archives give their code; no header is trusted to size anything.
TEST(TarStream, DamagedArchivesGiveTheirCodes) {
  TemporaryFolder folder;
  const fs::path good = folder.path() / "good.tar";
  // Entry b.json has its header at 1024 and its data at 1536. The end records start at 2048 and
  // the file is 3072 bytes long.
  const std::string tar = writeTar(good, {{"a.json", "0123456789"}, {"b.json", "x"}});
  struct Case {
    const char* label;
    std::string bytes;
    TarCode open_code;
    TarCode find_code;  // tarFind of "b.json" when the open succeeds
  };
  std::string bad_checksum = tar;
  bad_checksum[150] = '7';
  std::string null_checksum = tar;
  null_checksum[148] = '\0';
  std::string too_big = tar;  // b.json claims 4 KiB in a file that ends sooner
  // The size text 10000 is octal for 4096. From 1536 the data would run to 5632, beyond the 3072
  // bytes of the file.
  too_big.replace(1024 + 124, 5, "10000");
  too_big.replace(1024 + 148, 8, std::string(8, ' '));
  {
    // The checksum is made right again, so the size is the one thing wrong with this header. Six
    // digits are enough, as 512 bytes of 255 add up to 130560, or 377000 in octal. Seven bytes are
    // copied, which includes the NUL and leaves the space after it.
    unsigned sum = tarChecksum(reinterpret_cast<const unsigned char*>(too_big.data()) + 1024);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06o", sum);
    too_big.replace(1024 + 148, 7, std::string(digits, 7));
  }
  // Opening already checks the first header, so damage there gives the open code. Damage further
  // on shows up in the search: at 1536 bytes the header of b.json is present but its data is not,
  // while at 1024 bytes the header itself cannot be read. Missing end records do not matter once
  // the entry is found.
  const std::vector<Case> cases = {
      {"empty file", "", TarCode::TarReadFailed, TarCode::TarOk},
      {"shorter than a record", std::string(100, 'x'), TarCode::TarReadFailed, TarCode::TarOk},
      {"only end records", std::string(1024, '\0'), TarCode::TarNullRecord, TarCode::TarOk},
      {"bad checksum", bad_checksum, TarCode::TarBadChecksum, TarCode::TarOk},
      {"checksum field begins with NUL", null_checksum, TarCode::TarNullRecord, TarCode::TarOk},
      {"cut short before the end records", tar.substr(0, 2048), TarCode::TarOk, TarCode::TarOk},
      {"cut short inside an entry", tar.substr(0, 1536), TarCode::TarOk, TarCode::TarBadHeader},
      {"cut short before the second header", tar.substr(0, 1024), TarCode::TarOk, TarCode::TarReadFailed},
      {"size runs past the end", too_big, TarCode::TarOk, TarCode::TarBadHeader},
  };
  for (const auto& c : cases) {
    const fs::path path = folder.path() / "case.tar";
    writeTextFile(path, c.bytes);
    TarHandle handle;
    ASSERT_EQ(tarOpen(handle, path.string(), "r"), c.open_code) << c.label;
    // When the open is meant to fail, find_code is a filler and is not compared.
    if (c.open_code != TarCode::TarOk) continue;
    EXPECT_EQ(tarFind(handle, "b.json", nullptr), c.find_code) << c.label;
    tarClose(handle);
  }
  TarHandle handle;
  EXPECT_EQ(tarOpen(handle, (folder.path() / "missing.tar").string(), "r"), TarCode::TarOpenFailed);
}

// Another tool's 100-byte name field without a NUL reads as all 100 bytes.
TEST(TarStream, FullNameFieldWithoutNulIsReadWhole) {
  TemporaryFolder folder;
  const fs::path path = folder.path() / "full.tar";
  std::string tar = writeTar(path, {{"x", ""}});
  // Covers the whole field, including the byte where a NUL would end the name. The checksum is
  // then computed again, or the header would be refused before its name is read.
  tar.replace(0, 100, std::string(100, 'y'));
  tar.replace(148, 8, std::string(8, ' '));
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06o", tarChecksum(reinterpret_cast<const unsigned char*>(tar.data())));
  tar.replace(148, 7, std::string(digits, 7));
  writeTextFile(path, tar);
  TarHandle handle;
  ASSERT_EQ(tarOpen(handle, path.string(), "r"), TarCode::TarOk);
  TarHeader header;
  ASSERT_EQ(tarReadHeader(handle, header), TarCode::TarOk);
  EXPECT_EQ(header.name, std::string(100, 'y'));
  tarClose(handle);
}

}  // namespace
}  // namespace tarvik
