/*
 * Checks the writing, comparing and applying of JSON patches, with documents given as text. Two
 * helpers parse and print JSON with NaN and Infinity allowed, and a third sends a diff through a
 * real file and reads it back. Separate tables cover the diff, the equality it relies on,
 * applying, and the failure messages. The last test joins both directions: a diff applied to the
 * old document must give the new one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_utils.h"
#include "common/scoped_environment.h"
#include "io/json_patch.h"

namespace tarvik {
namespace {

// A parse error is recorded with EXPECT because ASSERT can't be used in a function that returns a
// value. The test goes on after it, so a typo in a table shows up here first.
rapidjson::Document parseNanInf(const std::string& text) {
  rapidjson::Document d;
  d.Parse<rapidjson::kParseNanAndInfFlag>(text.data(), text.size());
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

// The write flag is the last template argument, so the encodings and allocator before it have to
// be spelled out. Without the flag the writer stops at a NaN or Infinity and the text is cut
// short.
std::string compactNanInf(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                    rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>
      writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// The patch from `before` to `after` as the file writer writes it, and its operation count.
std::pair<std::string, uint32_t> patchText(const std::string& before, const std::string& after) {
  // Has to outlive the read at the end: the return value is built before the locals are destroyed.
  test_support::TemporaryFolder folder;
  const std::string path = (folder.path() / "p.patch").string();
  JsonFileWriter writer(path, true);  // the model files' writer: NaN as a token
  const uint32_t count = writeJsonPatch(writer, parseNanInf(before), parseNanInf(after));
  // Closed before reading, so that the whole patch is in the file.
  writer.close();
  return {test_support::readTextFile(path), count};
}

TEST(JsonPatch, DiffWritesTheWorkedExampleByteForByte) {
  // P's type is equal in both documents, so only /P/data is replaced, and as a whole because its
  // length changed. The absent secondary_id is removed and the new Q is added last.
  const auto [text, count] = patchText(
      R"({"name":"A","secondary_id":"S","P":{"type":"dense","data":[1.0,2.0]}})",
      R"({"name":"B","P":{"type":"dense","data":[1.0,2.0,3.0]},"Q":{"type":"dense","data":[0.5]}})");
  EXPECT_EQ(text,
            R"([{"op":"replace","path":"/name","value":"B"},{"op":"remove","path":"/secondary_id"},)"
            R"({"op":"replace","path":"/P/data","value":[1.0,2.0,3.0]},)"
            R"({"op":"add","path":"/Q","value":{"type":"dense","data":[0.5]}}])");
  // Counts operations, not changed values: the longer data array is one of the four.
  EXPECT_EQ(count, 4u);
}

TEST(JsonPatch, DiffCases) {
  struct Case {
    const char* before;
    const char* after;
    const char* patch;
  };
  // A difference of 1e-15 gives no operation and one of 2e-14 does. Arrays of equal length are
  // compared item by item, giving /a/1, while a new length replaces the whole array. NaN is never
  // equal to itself, so it is written again each time. An empty path stands for the whole
  // document.
  const std::vector<Case> cases = {
      {R"({"a":1})", R"({"a":1})", "[]"},
      {R"({"a":0.1})", R"({"a":0.100000000000001})", "[]"},
      {R"({"a":0.1})", R"({"a":0.10000000000002})", R"([{"op":"replace","path":"/a","value":0.10000000000002}])"},
      {R"({"a":1})", R"({"a":1.0})", "[]"},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", "[]"},
      {R"({"a":NaN})", R"({"a":NaN})", R"([{"op":"replace","path":"/a","value":NaN}])"},
      {"null", R"({"a":1})", R"([{"op":"replace","path":"","value":{"a":1}}])"},
      {R"({"a":false})", R"({"a":true})", R"([{"op":"replace","path":"/a","value":true}])"},
      {R"({"a":1})", R"({"a":"1"})", R"([{"op":"replace","path":"/a","value":"1"}])"},
      {R"({"a":[1,2]})", R"({"a":[1,2,3]})", R"([{"op":"replace","path":"/a","value":[1,2,3]}])"},
      {R"({"a":[1,2,3]})", R"({"a":[1,5,3]})", R"([{"op":"replace","path":"/a/1","value":5}])"},
      {R"({"a/b~c":1})", R"({"a/b~c":2})", R"([{"op":"replace","path":"/a~1b~0c","value":2}])"},
      {R"({"x":1,"y":2})", R"({"z":3,"y":2})",
       R"([{"op":"remove","path":"/x"},{"op":"add","path":"/z","value":3}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(patchText(c.before, c.after).first, c.patch) << c.before << " -> " << c.after;
  // The tilde must be escaped before the slash. The other way round, the ~1 made from the slash
  // would be escaped again and give a~01b~0c.
  EXPECT_EQ(escapeJsonPointerToken("a/b~c"), "a~1b~0c");
  // Text that looks escaped already is still escaped, or the name ~1 would be read back as a
  // slash.
  EXPECT_EQ(escapeJsonPointerToken("~1"), "~01");
}

TEST(JsonPatch, EqualityRules) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // The tolerance is absolute: 1000000.0 and 1000000.00000001 differ by 1e-8 and are unequal,
  // though the relative difference is only 1e-14. Strings are compared over their full length,
  // past an embedded null. Member order doesn't matter but item order does, and equal member
  // counts are not enough: the names must match too.
  const std::vector<Case> cases = {
      {"1", "1.0", true},
      {"0.5", "0.500000000000005", true},  // within 1e-14
      {"0.5", "0.50000000000002", false},
      {"1000000.0", "1000000.00000001", false},  // absolute, not relative
      {"-1", "18446744073709551615", true},
      {"NaN", "NaN", false},
      {"0", "false", false},
      {"null", "false", false},
      {"false", "true", false},
      {R"("a\u0000b")", R"("a\u0000c")", false},
      {R"("ab")", R"("ab")", true},
      {"[1,2]", "[1,2.0]", true},
      {"[1,2]", "[2,1]", false},
      {R"({"a":1,"b":[true]})", R"({"b":[true],"a":1.0})", true},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"({"a":1,"c":2})", R"({"a":1,"b":2})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonValuesEqual(parseNanInf(c.a), parseNanInf(c.b)), c.equal) << c.a << " vs " << c.b;
    // Compared both ways round, because looking up one side's members in the other would miss
    // extra members on the other side.
    EXPECT_EQ(jsonValuesEqual(parseNanInf(c.b), parseNanInf(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(JsonPatch, ApplyCases) {
  struct Case {
    const char* document;
    const char* patch;
    const char* result;
  };
  // Adding to an existing member overwrites it in its place. An index equal to the size appends,
  // as "-" does. A null parent turns into an object for the key k and into an array for the key 0.
  // Removing a from a, b, c must leave b, c in that order, which rules out moving the last member
  // into the gap. A path starting with # is percent-decoded, and an unneeded from is ignored.
  const std::vector<Case> cases = {
      {R"({"a":1})", "[]", R"({"a":1})"},
      {R"({"a":1})", R"([{"op":"replace","path":"","value":null}])", "null"},
      {R"({"a":1})", R"([{"op":"add","path":"","value":[1]}])", "[1]"},
      {"null", R"([{"op":"add","path":"","value":{"b":2}},{"op":"replace","path":"/b","value":3}])", R"({"b":3})"},
      {R"({"a":1,"b":2})", R"([{"op":"add","path":"/a","value":5}])", R"({"a":5,"b":2})"},
      {R"({"a":1,"b":2})", R"([{"op":"add","path":"/c","value":5}])", R"({"a":1,"b":2,"c":5})"},
      {R"({"a":[1,2,3]})", R"([{"op":"add","path":"/a/3","value":4}])", R"({"a":[1,2,3,4]})"},
      {R"({"a":[1,2,3]})", R"([{"op":"add","path":"/a/-","value":4}])", R"({"a":[1,2,3,4]})"},
      {R"({"a":[1,2,3]})", R"([{"op":"add","path":"/a/1","value":9}])", R"({"a":[1,9,2,3]})"},
      {R"({"a":null})", R"([{"op":"add","path":"/a/k","value":1}])", R"({"a":{"k":1}})"},
      {R"({"a":null})", R"([{"op":"add","path":"/a/0","value":1}])", R"({"a":[1]})"},
      {R"({"a":[1,2,3]})", R"([{"op":"remove","path":"/a/1"}])", R"({"a":[1,3]})"},
      {R"({"a":1,"b":2,"c":3})", R"([{"op":"remove","path":"/a"}])", R"({"b":2,"c":3})"},
      {R"({"a/b":1})", R"([{"op":"replace","path":"/a~1b","value":2}])", R"({"a/b":2})"},
      {R"({"a b":1})", R"([{"op":"replace","path":"#/a%20b","value":2}])", R"({"a b":2})"},
      {R"({"a":1})", R"([{"op":"replace","path":"/a","value":Infinity,"from":"/x"}])", R"({"a":Infinity})"},
  };
  for (const auto& c : cases) {
    rapidjson::Document document = parseNanInf(c.document);
    {
      const rapidjson::Document patch = parseNanInf(c.patch);  // destroyed before the document is read
      // Added values must be copied into the document's own memory. One that still pointed into
      // the patch would be read after it was freed.
      applyJsonPatch(document, patch);
    }
    EXPECT_EQ(compactNanInf(document), c.result) << c.document << " + " << c.patch;
  }
}

TEST(JsonPatch, ApplyFailuresHaveTheirTextsAndKeepEarlierOperations) {
  struct Case {
    const char* document;
    const char* patch;
    const char* message;
  };
  // Some rows fix the order of the checks. With the op Add and the path a/b both wrong, the path
  // is reported, so it is checked before the op's name. A replace without a value reports a
  // missing key first, and the missing value only if the key exists. Index 4 fails on three items,
  // where 3 would append. Keys are quoted in their escaped form, as in /a~1b.
  const std::vector<Case> cases = {
      {"{}", "{}", "JSON patch must be an array of objects"},
      {"{}", "[1]", "JSON patch must be an array of objects"},
      {"{}", R"([{"path":"/a"}])", "operation must have member op"},
      {"{}", R"([{"op":1,"path":"/a"}])", "operation must have string member op"},
      {"{}", R"([{"op":"add","value":1}])", "operation 'add' must have member path"},
      {"{}", R"([{"op":"add","path":3,"value":1}])", "operation 'add' must have string member path"},
      {"{}", R"([{"op":"add","path":"/a"}])", "operation 'add' must have member value"},
      {R"({"a":1})", R"([{"op":"replace","path":"/a"}])", "operation 'replace' must have member value"},
      {"{}", R"([{"op":"Add","path":"/a","value":1}])", "operation valueAdd is invalid"},
      {"{}", R"([{"op":"delete","path":"/a"}])", "operation valuedelete is invalid"},
      {"{}", R"([{"op":"move","path":"/a","from":"/b"}])", "unsupported operation move"},
      {"{}", R"([{"op":"test","path":"/a","value":1}])", "unsupported operation test"},
      {"{}", R"([{"op":"Add","path":"a/b","value":1}])", "Patch path is invalid"},
      {"{}", R"([{"op":"add","path":"/a~2","value":1}])", "Patch path is invalid"},
      {"{}", R"([{"op":"remove","path":""}])", "cannot erase key ''; not found"},
      {"{}", R"([{"op":"remove","path":"/x"}])", "cannot erase key '/x'; not found"},
      {R"({"a":[1]})", R"([{"op":"remove","path":"/a/1"}])", "cannot erase key '/a/1'; not found"},
      {"{}", R"([{"op":"remove","path":"/a~1b"}])", "cannot erase key '/a~1b'; not found"},
      {"{}", R"([{"op":"replace","path":"/x"}])", "cannot replace key '/x'; not found"},
      {R"({"a":[1,2,3]})", R"([{"op":"add","path":"/a/4","value":1}])", "array index 4 is out of range, size is 3"},
      {R"({"a":[1,2,3]})", R"([{"op":"add","path":"/a/01","value":1}])", "invalid array index value '01'"},
      {R"({"a":[1,2,3]})", R"([{"op":"add","path":"/a/x","value":1}])", "invalid array index value 'x'"},
      {R"({"a":[1,2,3]})", R"([{"op":"add","path":"/a/","value":1}])", "invalid array index value ''"},
      {R"({"a":1})", R"([{"op":"add","path":"/a/b","value":1}])", "parent cannot be a primitive"},
      {"{}", R"([{"op":"add","path":"/a/b","value":1}])", "parent must exist when performing add operation"},
      {R"({"a":null})", R"([{"op":"add","path":"/a/4294967294","value":1}])", "array index 4294967294 is out of range, size is 0"},
  };
  for (const auto& c : cases) {
    rapidjson::Document document = parseNanInf(c.document);
    try {
      applyJsonPatch(document, parseNanInf(c.patch));
      ADD_FAILURE() << "no failure for " << c.patch;
    } catch (const std::runtime_error& e) {
      // The whole message must match, so rewording one in the code means changing it here.
      EXPECT_EQ(std::string(e.what()), c.message) << c.patch;
    }
  }
  rapidjson::Document document = parseNanInf(R"({"a":1})");
  // There is no rollback: the replace has already set a to 2 when the remove fails. A caller that
  // needs all or nothing has to apply the patch to a copy.
  EXPECT_THROW(applyJsonPatch(document, parseNanInf(R"([{"op":"replace","path":"/a","value":2},{"op":"remove","path":"/z"}])")),
               std::runtime_error);
  EXPECT_EQ(compactNanInf(document), R"({"a":2})");
}

// Applying the diff of two documents to the first gives a document equal to the second.
TEST(JsonPatch, DiffThenApplyRebuildsTheNewDocument) {
  // The pairs change values deep inside, swap one set of members for another and replace the root.
  // NaN can't be used here, since a document holding it never equals itself.
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {R"({"a":{"b":[1,{"c":2}],"d":"x"},"e":null})", R"({"a":{"b":[1,{"c":3,"f":[]}]},"e":false,"g":1})"},
      {R"({"p":{"type":"sparse","indptr":[3],"data":[0.0]}})", R"({"p":{"type":"dense","data":[1,1,1,0]}})"},
      {"[1,2,3]", R"({"x":1})"},
  };
  for (const auto& [before, after] : pairs) {
    const auto [text, count] = patchText(before, after);
    rapidjson::Document document = parseNanInf(before);
    applyJsonPatch(document, parseNanInf(text));
    // Compared as values, not as text: added members go to the end, so their order may differ from
    // the new document's.
    EXPECT_TRUE(jsonValuesEqual(document, parseNanInf(after))) << text;
    EXPECT_GT(count, 0u);
  }
}

}  // namespace
}  // namespace tarvik
