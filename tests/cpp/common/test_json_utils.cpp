/*
 * Covers the JSON helpers from both sides: reading, with conversions, typed accessors, strict
 * parsing and error texts, and writing, with one writer that fills a file and one that builds a
 * document in memory. Reading tests feed small texts through parse or parseJsonText and compare
 * values or exact messages. Writing tests send the same call sequence to both writers through the
 * JsonWriter interface, because the two must agree on output, counts and refusals. A file writer
 * has to be closed, and a document writer's root completed, before its result can be used. The
 * last test joins the two sides by writing doubles and reading them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/json_utils.h"
#include "scoped_environment.h"

namespace tarvik {
namespace {

// Uses RapidJSON's own parser with default flags, not the strict reader under test. A syntax error
// fails the test but does not stop it, so the texts passed here must be well formed.
rapidjson::Document parse(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

// Writes without white space, so that two documents can be compared as plain strings.
std::string compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// The whole message must match, not just the type. An exception that is not a std::runtime_error
// passes through and fails the calling test.
void expectRuntimeError(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace

TEST(JsonUtils, ValueToString) {
  struct Case {
    std::string json, expected;
  };
  // Doubles get six decimals, while integers keep every digit: 18446744073709551615 would change
  // if it went through a double. Booleans become 1 and 0.
  const std::vector<Case> cases = {
      {"2.5", "2.500000"}, {"-7", "-7"}, {"true", "1"}, {"false", "0"}, {"\"txt\"", "txt"},
      {"18446744073709551615", "18446744073709551615"}, {"-9223372036854775808", "-9223372036854775808"},
      {"1e22", "10000000000000000000000.000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonValueToString(parse(c.json)), c.expected) << c.json;
  for (const char* bad : {"null", "{}", "[1]"})
    expectRuntimeError([&] { jsonValueToString(parse(bad)); }, "Unrecognized json type :(");
}

TEST(JsonUtils, ValueToUint64RefusesWhatDoesNotFit) {
  struct Case {
    std::string json;
    std::uint64_t expected;
  };
  // Fractions are cut off, so 3.9 gives 3. The value 9223372036854775808.0 is 2^63, too large for
  // a signed 64-bit integer but still valid as an unsigned one. Negative zero counts as 0, whereas
  // -0.5 is refused below although cutting it off would also give 0.
  const std::vector<Case> cases = {
      {"3.9", 3},
      {"false", 0},
      {"true", 1},
      {"42", 42},
      {"0.0", 0},
      {"-0.0", 0},
      {"9223372036854775808.0", 9223372036854775808ull},
      {"18446744073709551615", 18446744073709551615ull},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonValueToUint64(parse(c.json)), c.expected) << c.json;
  // Negative and too large numbers have no unsigned value: converting them would wrap or be UB.
  for (const char* bad : {"-1", "-9223372036854775808", "-0.5", "18446744073709551616.0", "1e300"})
    EXPECT_THROW(jsonValueToUint64(parse(bad)), std::runtime_error) << bad;
  // JSON text has no NaN or infinity under the default rules, so these values are built directly.
  EXPECT_THROW(jsonValueToUint64(rapidjson::Value(std::nan(""))), std::runtime_error);
  EXPECT_THROW(jsonValueToUint64(rapidjson::Value(HUGE_VAL)), std::runtime_error);
  for (const char* bad : {"\"12\"", "null", "[]", "{}"})
    expectRuntimeError([&] { jsonValueToUint64(parse(bad)); }, "Unrecognized json type :(");
}

TEST(JsonUtils, ArraysToVectorsAndIndexes) {
  // The largest unsigned integer has no exact double; both sides round it to 2^64, so they compare
  // equal.
  EXPECT_EQ(jsonArrayToVector(parse("[1, -2, 3.5, 18446744073709551615]")),
            (std::vector<double>{1.0, -2.0, 3.5, 18446744073709551615.0}));
  EXPECT_TRUE(jsonArrayToVector(parse("[]")).empty());
  EXPECT_THROW(jsonArrayToVector(parse("[1, \"2\"]")), std::runtime_error);
  EXPECT_THROW(jsonArrayToVector(parse("{}")), std::runtime_error);

  const auto doc = parse(R"([{"id":"b","n":1},{"id":"a","n":2},{"id":"b","n":3}])");
  const auto index = indexJsonArrayByKey(doc, "id");
  ASSERT_EQ(index.size(), 2u);
  // The index is ordered by key, not by position in the array, so "a" comes first although "b" was
  // read first.
  EXPECT_EQ(index.begin()->first, "a");
  EXPECT_EQ(index.at("b")->FindMember("n")->value.GetInt(), 1);  // the first "b" wins
  // The index points at the array's own elements, so the document must outlive it.
  EXPECT_EQ(index.at("b"), &doc[0]);
  // The failed check, what was expected and found, and the element.
  const std::pair<const char*, const char*> bad[] = {
      {R"([{"id":1}])", "IsString(): expected a text, found a number (at the element 0)"},
      {R"([{"x":"a"}])", "IsString(): the member \"id\" is missing (at the element 0)"},
      {R"([{"id":"a"},3])", "IsObject(): expected an object, found a number (at the element 1)"},
      {R"({"id":"a"})", "IsArray(): expected an array, found an object"}};
  // The position is part of the message only when an element is at fault; a root that is not an
  // array has none to report.
  for (const auto& [text, condition] : bad) {
    try {
      indexJsonArrayByKey(parse(text), "id");
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("rapidjson internal assertion failure: ") + condition) << text;
    }
  }
}

TEST(JsonUtils, CheckedAccessorsNameWhatWasExpectedAndFound) {
  const std::string rj = "rapidjson internal assertion failure: ";
  // A wrong kind of value is described by its kind alone. When a number is found where another
  // sort of number was wanted, the kind would explain nothing, so the message adds the value, as
  // in "a number -2".
  const struct {
    const char* text;
    std::function<void(const rapidjson::Value&)> read;
    std::string message;
  } cases[] = {
      {"[1]", [](const auto& v) { jsonObject(v); }, rj + "IsObject(): expected an object, found an array"},
      {"{}", [](const auto& v) { jsonArray(v); }, rj + "IsArray(): expected an array, found an object"},
      {"null", [](const auto& v) { jsonText(v); }, rj + "IsString(): expected a text, found null"},
      {"\"5\"", [](const auto& v) { jsonNumber(v); }, rj + "IsNumber(): expected a number, found a text"},
      {"1", [](const auto& v) { jsonBool(v); }, rj + "IsBool(): expected true or false, found a number"},
      {"-2", [](const auto& v) { if (!v.IsUint()) throwJsonTypeError("IsUint()", v); },
       rj + "IsUint(): expected an unsigned 32-bit integer, found a number -2"},
      {"0.25", [](const auto& v) { throwJsonTypeError("IsUint()", v); },
       rj + "IsUint(): expected an unsigned 32-bit integer, found a number 0.25"},
  };
  for (const auto& c : cases) {
    try {
      c.read(parse(c.text));
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
  const auto doc = parse(R"({"a":[1],"t":"x","n":2.5,"b":false})");
  // Equal addresses show that the accessor returns the value it was given, not a copy, so
  // references taken from it last as long as the document.
  EXPECT_EQ(&jsonObject(doc), &doc);
  EXPECT_EQ(&jsonArray(doc["a"]), &doc["a"]);
  EXPECT_EQ(jsonText(doc["t"]), "x");
  EXPECT_EQ(jsonNumber(doc["n"]), 2.5);
  EXPECT_FALSE(jsonBool(doc["b"]));
}

TEST(JsonUtils, FilesParseWithStrictRules) {
  test_support::TemporaryFolder folder;
  struct Case {
    std::string content;
    bool valid;
  };
  // White space around the root is allowed, but a second root, comments and trailing commas are
  // not. Exactly kMaxJsonDepth nested arrays are accepted and one more is refused, which pins the
  // limit from both sides.
  const std::vector<Case> cases = {
      {"\n\n {\"a\": 1} \r\n\t\n", true},
      {"{} {}", false},
      {"{} // note", false},
      {"/* note */ {}", false},
      {"[1,]", false},
      {"", false},
      {"{\"a\":", false},
      {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), true},
      {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), false},
      {std::string(200000, '[') + std::string(200000, ']'), false},  // well formed, too deep
      {std::string(200000, '['), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto path = (folder.path() / ("f" + std::to_string(i) + ".json")).string();
    test_support::writeTextFile(path, cases[i].content);
    // The yes-or-no check and the throwing reader must agree on every case, or a file could pass
    // the first and then fail to load.
    EXPECT_EQ(isValidJsonFile(path), cases[i].valid) << "case " << i;
    if (cases[i].valid)
      EXPECT_NO_THROW(readJsonFile(path)) << "case " << i;
    else
      EXPECT_THROW(readJsonFile(path), JsonParseError) << "case " << i;
  }
  const auto missing = (folder.path() / "missing.json").string();
  EXPECT_FALSE(isValidJsonFile(missing));
  // A file that cannot be opened also raises an error, whereas isValidJsonFile just answers false.
  EXPECT_THROW(readJsonFile(missing), std::runtime_error);
  EXPECT_FALSE(isValidJsonFile(folder.str()));  // a folder is no JSON file
}

// An empty result means that the text was accepted. Only JsonParseError is turned into text; other
// exceptions reach the test.
std::string parseErrorOf(const std::string& text, bool non_finite_tokens) {
  try {
    parseJsonText(text, non_finite_tokens, "The text");
  } catch (const JsonParseError& e) {
    return e.what();
  }
  return "";
}

TEST(JsonUtils, ParseErrorsNameTheSourceLineColumnAndProblem) {
  // Nested one level beyond the limit even without the object that encloses it below. That object
  // takes level 1, so the 512th bracket opens level 513, which is why the error is placed at
  // column 512.
  const std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  const struct {
    std::string text;
    bool non_finite_tokens;
    std::string message;
  } cases[] = {
      {"{\n  \"a\": [1,\n  2,,]}", false,
       "The text is not valid JSON: Invalid value at line 3, column 5"},
      {"{\"a\":\n" + deep + "}", true,
       "The text is not valid JSON: values nested deeper than 512 levels at line 2, column 512"},
      {"[1e400]", false, "The text is not valid JSON: Number too big to be stored in double at line 1, column 2"},
      {"[Infinity]", false, "The text is not valid JSON: Invalid value at line 1, column 2"},
      {"[1e400, \"1e400\"]", true, ""},
      {"[1,\n2\n", true, "The text is not valid JSON: Missing a comma or ']' after an array element at line 3, column 1"},
      {std::string("[1,\0 2]", 7), true, "The text is not valid JSON: a NUL byte at line 1, column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseErrorOf(c.text, c.non_finite_tokens), c.message) << c.text;
}

TEST(JsonUtils, ModelNumbersReadAlikeWhicheverWayTheyAreWritten) {
  // Beyond the range of a double a number is the infinity it rounds to, as the token says.
  const auto d = parseJsonText(
      "[Infinity, 1e400, -Infinity, -1e400, 1e-400, " + std::string(309, '9') + ", 1.7976931348623157e308, "
      "\"1e400\", 0.1, 123456789012345678901234567890]",
      true, "t");
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(d[0].GetDouble(), inf);
  EXPECT_EQ(d[1].GetDouble(), inf);
  EXPECT_EQ(d[2].GetDouble(), -inf);
  EXPECT_EQ(d[3].GetDouble(), -inf);
  // Too small a number goes the other way and becomes zero, not an error.
  EXPECT_EQ(d[4].GetDouble(), 0.0);
  // 309 nines are almost 1e309, above the largest double of about 1.8e308, so plain digits
  // overflow just as an exponent does.
  EXPECT_EQ(d[5].GetDouble(), inf);
  EXPECT_EQ(d[6].GetDouble(), 1.7976931348623157e308);
  EXPECT_STREQ(d[7].GetString(), "1e400");  // texts are left alone
  EXPECT_EQ(d[8].GetDouble(), 0.1);
  EXPECT_EQ(d[9].GetDouble(), 123456789012345678901234567890.0);
  // A finite number too long for the reader's fast path keeps its value.
  const std::string long_finite = "1" + std::string(307, '0') + ".5";
  // The digits spell 1e307 plus a half, far below the precision of a double at that size, so the
  // exact result is 1e307.
  EXPECT_EQ(parseJsonText("[" + long_finite + "]", true, "t")[0].GetDouble(), 1e307);
}

TEST(JsonUtils, PrintJsonIsCompact) {
  ::testing::internal::CaptureStdout();
  printJson(parse(R"({ "a" : [1, 2.5, "x\"y"], "b": null })"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"a\":[1,2.5,\"x\\\"y\"],\"b\":null}\n");
}

TEST(JsonUtils, AssertionsInRapidJsonThrow) {
  // Misuse inside the library, including its formerly noexcept members, raises an exception
  // instead of ending the process.
  rapidjson::Value number(1);
  rapidjson::Value& alias = number;
  // Assigning a value to itself breaks a precondition of RapidJSON's assignment operator, one of
  // the members that used to be noexcept.
  EXPECT_THROW(number = alias, std::runtime_error);
  rapidjson::Document d = parse(R"({"a":1})");
  // Looking up an absent member through operator[] is an assertion in RapidJSON, not a null
  // result.
  EXPECT_THROW(d["missing"].GetInt(), std::runtime_error);
  EXPECT_THROW(d["a"].GetString(), std::runtime_error);
}

// ---- writers ------------------------------------------------------------------------------------

namespace {

// Runs one writing sequence on both writers and returns their texts.
struct WrittenTexts {
  std::string file, document;
};

// The callback runs twice, once for each writer, so it must not depend on state left by the first
// run. Expectations inside it are therefore checked on both writers.
WrittenTexts writeBoth(const std::function<void(JsonWriter&)>& write) {
  test_support::TemporaryFolder folder;
  const auto path = (folder.path() / "out.json").string();
  {
    JsonFileWriter writer(path);
    write(writer);
    // The text is complete in the file only after close(), and the file is read back further down.
    writer.close();
  }
  JsonDocumentWriter writer;
  write(writer);
  // Taking the document requires a finished root value.
  const rapidjson::Document document = writer.takeDocument();
  return {test_support::readTextFile(path), compact(document)};
}

}  // namespace

TEST(JsonWriters, BothWritersGiveTheSameCompactJsonAndCounts) {
  const auto texts = writeBoth([](JsonWriter& w) {
    w.startObject();
    w.writeInt("a", 1);
    w.key("b");
    w.startArray();
    EXPECT_EQ(w.endArray(), 0);
    // The count covers direct members only: "a" and "b" make 2, and whatever is inside "b" is not
    // included.
    EXPECT_EQ(w.endObject(), 2);
  });
  EXPECT_EQ(texts.file, R"({"a":1,"b":[]})");
  EXPECT_EQ(texts.document, texts.file);

  const auto all_kinds = writeBoth([](JsonWriter& w) {
    w.startObject();
    w.writeString("s", "quote\" and \\ and \n");
    w.writeBool("t", true);
    w.writeUint64("u", 18446744073709551615ull);
    w.writeDouble("d", 0.1);
    w.writeInt("i", -5);
    w.key("n");
    w.writeNull();
    w.key("list");
    w.startArray();
    w.writeUint64(7);
    w.writeString("x");
    w.startObject();
    EXPECT_EQ(w.endObject(), 0);
    EXPECT_EQ(w.endArray(), 3);
    // Seven members: s, t, u, d, i, n and list. The three elements of the list were already
    // counted by its own endArray.
    EXPECT_EQ(w.endObject(), 7);
  });
  EXPECT_EQ(all_kinds.file,
            R"({"s":"quote\" and \\ and \n","t":true,"u":18446744073709551615,"d":0.1,"i":-5,)"
            R"("n":null,"list":[7,"x",{}]})");
  EXPECT_EQ(all_kinds.document, all_kinds.file);

  // The root does not have to be an object or an array.
  const auto scalar_root = writeBoth([](JsonWriter& w) { w.writeDouble(2.5); });
  EXPECT_EQ(scalar_root.file, "2.5");
  EXPECT_EQ(scalar_root.document, "2.5");
}

TEST(JsonWriters, WrittenValuesAreCopied) {
  JsonDocumentWriter writer;
  writer.startObject();
  {
    std::string key = "key that is longer than a short string";
    auto source = std::make_unique<rapidjson::Document>();
    source->Parse(R"({"nested":["a long text that does not fit a short string",1.5]})");
    // A reference to memory that is gone before the document is read.
    rapidjson::Value referenced(rapidjson::StringRef(key.c_str()));
    // The strings are too long for RapidJSON's inline storage, so a shallow copy would still point
    // into the source document.
    writer.writeValue(key, *source);
    writer.writeValue("ref", referenced);
    // Overwrites the characters in place, since the length stays the same. A writer that had kept
    // the reference would now show '#' signs under "ref".
    key.assign(key.size(), '#');
    // Frees the nested document while the writer is still open, so the output can come only from
    // the writer's own copies.
    source.reset();
  }
  EXPECT_EQ(writer.endObject(), 2);
  const auto document = writer.takeDocument();
  EXPECT_EQ(compact(document),
            R"({"key that is longer than a short string":)"
            R"({"nested":["a long text that does not fit a short string",1.5]},)"
            R"("ref":"key that is longer than a short string"})");
}

TEST(JsonWriters, MisuseIsRefusedAlikeOnBothWriters) {
  struct Case {
    std::function<void(JsonWriter&)> write;
    std::string message;
  };
  const std::string rj = "rapidjson internal assertion failure: ";
  // Closing the wrong kind of container, or one never opened, is caught by RapidJSON's own
  // assertions, which explains the messages that quote its source. Misplaced keys and values, a
  // second root and non-finite numbers get messages in plain words. Both writers must give the
  // same text for the same mistake.
  const std::vector<Case> cases = {
      {[](JsonWriter& w) { w.startObject(); w.endArray(); },
       rj + "level_stack_.template Top<Level>()->inArray"},
      {[](JsonWriter& w) { w.startArray(); w.endObject(); },
       rj + "!level_stack_.template Top<Level>()->inArray"},
      {[](JsonWriter& w) { w.endObject(); }, rj + "level_stack_.GetSize() >= sizeof(Level)"},
      {[](JsonWriter& w) { w.startObject(); w.writeInt(1); },
       "JSON writer: a value inside an object needs its key first"},
      {[](JsonWriter& w) { w.startArray(); w.key("a"); },
       "JSON writer: a key belongs inside an object, before its value"},
      {[](JsonWriter& w) { w.startObject(); w.key("a"); w.key("b"); },
       "JSON writer: a key belongs inside an object, before its value"},
      {[](JsonWriter& w) { w.startObject(); w.key("a"); w.endObject(); },
       "JSON writer: a key is left without its value"},
      {[](JsonWriter& w) { w.startObject(); w.endObject(); w.startObject(); },
       "JSON writer: the text already holds its root value"},
      {[](JsonWriter& w) { w.startArray(); w.writeDouble(std::nan("")); },
       "JSON cannot hold the number nan"},
      {[](JsonWriter& w) {
         w.startArray();
         w.writeDouble(-HUGE_VAL);
       },
       "JSON cannot hold the number -inf"},
  };
  test_support::TemporaryFolder folder;
  const auto path = (folder.path() / "out.json").string();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case needs new writers, because a failure can leave a writer unusable and would hide
    // the next message.
    JsonFileWriter file_writer(path);
    expectRuntimeError([&] { cases[i].write(file_writer); }, cases[i].message);
    JsonDocumentWriter document_writer;
    expectRuntimeError([&] { cases[i].write(document_writer); }, cases[i].message);
  }
}

TEST(JsonWriters, IncompleteOrFailedOutputIsNeverReportedAsWritten) {
  test_support::TemporaryFolder folder;
  const auto path = (folder.path() / "out.json").string();

  JsonDocumentWriter open_document;
  open_document.startObject();
  // The object is still open, so there is no complete document to hand over.
  EXPECT_THROW(open_document.takeDocument(), std::runtime_error);

  JsonFileWriter open_file(path);
  open_file.startArray();
  // The array was never ended, so closing must report that the file holds incomplete JSON.
  EXPECT_THROW(open_file.close(), std::runtime_error);
  EXPECT_NO_THROW(open_file.close());  // later calls do nothing
  EXPECT_THROW(open_file.writeUint64(1), std::runtime_error);  // nothing goes to a closed file

  // The parent folder does not exist, so the constructor itself fails instead of leaving the error
  // to the first write.
  EXPECT_THROW(JsonFileWriter((folder.path() / "no" / "such.json").string()), std::runtime_error);

  // A full device: the data does not reach the file, and close() says so.
  JsonFileWriter full("/dev/full");
  full.startArray();
  // /dev/full can be opened, but every write to it fails for lack of space. These strings come to
  // about 31,000 bytes, and the calls are not expected to throw: the error must be remembered
  // until close().
  for (int i = 0; i < 1000; ++i) full.writeString("some text to fill the buffer");
  full.endArray();
  EXPECT_THROW(full.close(), std::runtime_error);

  // A value holding a non-finite number fails the writer, which takes nothing more.
  rapidjson::Value bad(rapidjson::kArrayType);
  rapidjson::Document::AllocatorType allocator;
  bad.PushBack(rapidjson::Value(std::nan("")), allocator);
  JsonDocumentWriter document_writer;
  document_writer.startArray();
  // The bad number is nested inside an array, so the check has to reach the contents of a copied
  // value and not just its top level.
  EXPECT_THROW(document_writer.writeValue(bad), std::runtime_error);
  expectRuntimeError([&] { document_writer.endArray(); },
                     "JSON writer: unusable after an earlier failure");
}

}  // namespace tarvik

namespace tarvik {

// A model saved and reopened is the same model: every double written reads back as itself.
TEST(JsonFiles, DoublesReadBackBitForBit) {
  test_support::TemporaryFolder folder;
  const std::string path = (folder.path() / "numbers.json").string();
  // The fixed seed gives the same sequence on every run, so a failure can be reproduced.
  std::mt19937_64 engine(7);
  std::uniform_real_distribution<double> uniform(0.0, 100.0);
  // Chosen edge values, among them the smallest positive double, 5e-324, and the largest finite
  // one.
  std::vector<double> values = {24.942443906039555, 0.1, 1e21, 1.5e-7, 5e-324, 1.7976931348623157e308};
  // The exponent i % 40 - 20 runs from -20 to 19, so each power of ten is used for 500 of the
  // 20000 numbers.
  for (int i = 0; i < 20000; ++i) values.push_back(uniform(engine) * std::pow(10.0, i % 40 - 20));
  {
    JsonFileWriter writer(path);
    writer.startArray();
    for (double v : values) writer.writeDouble(v);
    writer.endArray();
    writer.close();
  }
  const rapidjson::Document document = readJsonFile(path);
  ASSERT_TRUE(document.IsArray());
  // Must hold before the loop, which uses one index for both sequences.
  ASSERT_EQ(document.Size(), values.size());
  std::size_t differing = 0;
  // Counts the differences, so that a broken conversion gives one failure with a total and not
  // thousands of separate ones.
  for (rapidjson::SizeType i = 0; i < document.Size(); ++i) differing += document[i].GetDouble() != values[i];
  EXPECT_EQ(differing, 0u);
}

}  // namespace tarvik
