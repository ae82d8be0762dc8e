/*
 * Checks the JSON layer under the codecs: the exact text of numbers and strings in a file, their
 * way back into values, and the errors. Values are written through a file writer or an in-memory
 * writer, read with the parser, and compared as text and as numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../../common/scoped_environment.h"
#include "io/codec/model_json.h"

namespace tarvik {

using test_support::readTextFile;

// The number and text forms of the model files, byte for byte, and their way back.
TEST(ModelJson, NumbersAndTextsAreWrittenInTheFileForm) {
  test_support::TemporaryFolder folder;
  const std::string path = (folder.path() / "numbers.json").string();
  struct Case {
    double value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The pairs mark where the form changes: plain digits up to 1e20 and an exponent at 1e21, plain
  // decimals at 0.000001 and an exponent at 1.5e-7.
  const std::vector<Case> cases = {
      {0.1, "0.1"},        {1e20, "100000000000000000000.0"},
      {1e21, "1e21"},      {0.000001, "0.000001"},
      {1.5e-7, "1.5e-7"},  {-0.0, "-0.0"},
      {0.0, "0.0"},        {1.0, "1.0"},
      {123456.0, "123456.0"}, {std::nan(""), "NaN"},
      {inf, "Infinity"},   {-inf, "-Infinity"},
  };
  {
    JsonFileWriter writer(path, true);
    writer.startArray();
    for (const auto& c : cases) writer.writeDouble(c.value);
    // The explicit length counts 14 bytes; the last two are one UTF-8 character, which passes
    // through unescaped, as does the slash.
    writer.writeString(std::string("q\"b\\/\b\t\n\f\r\x01\x1f\xc3\xa9", 14));
    writer.writeUint64(18446744073709551615ull);
    writer.writeInt(-7);
    writer.endArray();
    // Closed before the file is read, so that everything written is in it.
    writer.close();
  }
  std::string expected = "[";
  for (const auto& c : cases) expected += std::string(c.text) + ",";
  expected += "\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u0001\\u001F\xc3\xa9\",18446744073709551615,-7]";
  EXPECT_EQ(readTextFile(path), expected);

  const rapidjson::Document back = readModelJsonFile(path);
  ASSERT_TRUE(back.IsArray());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const double v = back[static_cast<rapidjson::SizeType>(i)].GetDouble();
    // NaN is unequal to itself, so it needs its own check.
    if (std::isnan(cases[i].value)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_EQ(v, cases[i].value) << cases[i].text;
      // The comparison above takes -0.0 and 0.0 as equal; only the sign bit tells them apart.
      EXPECT_EQ(std::signbit(v), std::signbit(cases[i].value)) << cases[i].text;
    }
  }
  EXPECT_EQ(std::string(back[static_cast<rapidjson::SizeType>(cases.size())].GetString(),
                        back[static_cast<rapidjson::SizeType>(cases.size())].GetStringLength()),
            std::string("q\"b\\/\b\t\n\f\r\x01\x1f\xc3\xa9", 14));
  // The in-memory text form is the same as the file's.
  EXPECT_EQ(modelJsonText(back), expected);
}

TEST(ModelJson, PlainWritersStillRefuseNonFiniteNumbers) {
  JsonDocumentWriter writer;
  writer.startArray();
  EXPECT_THROW(writer.writeDouble(std::nan("")), std::runtime_error);
}

TEST(ModelJson, AFileThatDoesNotParseNamesTheFile) {
  test_support::TemporaryFolder folder;
  const std::string path = (folder.path() / "broken.json").string();
  // The temporary stream is closed at the end of this statement, so the cut-off text is on disk
  // before the read.
  std::ofstream(path) << "{\"uuid\":";
  try {
    readModelJsonFile(path);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

}  // namespace tarvik

namespace tarvik {

// Every double comes back bit for bit (the default parse may miss the last unit).
TEST(ModelJson, DoublesReadBackExactly) {
  // The fixed seed gives the same sequence on each run.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> uniform(0.0, 130.0);
  JsonDocumentWriter writer(true);
  writer.startArray();
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) {
    // Odd positions give values below 130, even ones tiny values: at most 2.6e-7 for i = 2 and
    // about 0.0026 near the end, so both plain and exponent forms occur.
    values.push_back(i % 2 ? uniform(random) : uniform(random) * 1e-9 * i);
    writer.writeDouble(values.back());
  }
  writer.endArray();
  const rapidjson::Document back = parseModelJson(modelJsonText(writer.takeDocument()));
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(back[static_cast<rapidjson::SizeType>(i)].GetDouble(), values[i]) << i;
}

}  // namespace tarvik
