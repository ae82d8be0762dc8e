/*
 * Runs the string helpers over tables of inputs and expected results: splitting, joining, number
 * formatting, trimming, replacing and parsing. Most tests loop over a list of cases. Parsing
 * failures are kept in a list of calls, so that the kind of exception and its exact message can
 * both be compared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"

namespace tarvik {

TEST(Text, SplitKeepsOnlyNonEmptyPieces) {
  struct Case {
    std::string text, delimiter;
    std::vector<std::string> pieces;
  };
  // Empty pieces are dropped wherever they arise: "a==b=" cuts into "a", "", "b", "" and keeps
  // two, and "===" keeps none.
  const std::vector<Case> cases = {
      {"=C:=C:\\x", "=", {"C:", "C:\\x"}},
      {"a==b=", "=", {"a", "b"}},
      {"", "=", {}},
      {"===", "=", {}},
      {"abc", "=", {"abc"}},
      {"PATH=/usr/bin", "=", {"PATH", "/usr/bin"}},
      {"a::b", "::", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.delimiter), c.pieces) << c.text;
}

TEST(Text, JoinsWriteSqlLiterals) {
  struct Case {
    std::string got, expected;
  };
  // With the last argument true, values are wrapped in single quotes and quotes inside them are
  // doubled. A missing value becomes a bare null with or without quoting, and in key and value
  // pairs the key stays unquoted.
  const std::vector<Case> cases = {
      {joinStrings({"x"}, ",", true), "'x'"},
      {joinStrings({"O'Brien", "y"}, ", ", true), "'O''Brien', 'y'"},
      {joinStrings({"a", "b", "c"}, "-", false), "a-b-c"},
      {joinOptionalStrings({std::nullopt, "a"}, ",", true), "null,'a'"},
      {joinOptionalStrings({"it's", std::nullopt}, ",", false), "it's,null"},
      {joinKeyValues({"a", "b"}, {"1", "2"}, "=", " AND ", true), "a='1' AND b='2'"},
      {joinKeyValues({"k"}, {"v"}, ": ", "; ", false), "k: v"},
      {makeIndexedName("batt_p_", {3, 12}, "_"), "batt_p_3_12"},
      {makeIndexedName("g", {18446744073709551615ull}, "_"), "g18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  // Two keys with one value are refused instead of dropping the second key.
  EXPECT_THROW(joinKeyValues({"a", "b"}, {"1"}, "=", ",", true), std::invalid_argument);
}

TEST(Text, DoubleToStringIsFixedWithTheGivenDecimals) {
  struct Case {
    double value;
    int decimals;
    std::string expected;
  };
  // -0.125 and 2.5 are exact in binary and lie halfway, so they round to the even digit: -0.12 and
  // 2. A negative number of decimals falls back to six.
  const std::vector<Case> cases = {
      {3.14159, 2, "3.14"},  {0.0, 2, "0.00"},     {2.5, 2, "2.50"},
      {1.5, 6, "1.500000"},  {-0.125, 2, "-0.12"}, {2.5, 0, "2"},
      {1e20, 1, "100000000000000000000.0"},        {7.0, -1, "7.000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(doubleToString(c.value, c.decimals), c.expected);
  // The longest finite result: sign 1, digits 309, point 1 and decimals 2 make 313 characters. A
  // short fixed buffer would cut it.
  EXPECT_EQ(doubleToString(-1.7976931348623157e308, 2).size(), 313u);
}

TEST(Text, TrimReplaceAndTests) {
  std::string text = " \t\n\v\f\rab c \r\n";
  // The one-sided trims change their argument, so each gets its own copy.
  std::string left = text, right = text;
  ltrim(left);
  rtrim(right);
  EXPECT_EQ(left, "ab c \r\n");
  EXPECT_EQ(right, " \t\n\v\f\rab c");
  EXPECT_EQ(trim(text), "ab c");
  trimInPlace(text);
  EXPECT_EQ(text, "ab c");
  EXPECT_EQ(trim("   "), "");

  // Inserted text is not searched again. Otherwise replacing "a" by "aa" would never end.
  EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(replaceAll("a.b.c", ".", ""), "abc");
  // An empty search text leaves the input as it is.
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  std::string in_place = "x--y--";
  replaceAllInPlace(in_place, "--", "-");
  EXPECT_EQ(in_place, "x-y-");

  EXPECT_TRUE(startsWith("Generator 1", "Gen"));
  EXPECT_FALSE(startsWith("Ge", "Gen"));
  EXPECT_TRUE(contains("abc", ""));
  EXPECT_TRUE(contains("abc", "bc"));
  EXPECT_FALSE(contains("abc", "cb"));
  EXPECT_EQ(toLower("AbC-\xC3\x89"), "abc-\xC3\x89");  // only ASCII letters change
}

// Unlike the number parsers, this one does not trim, so " true" is false. Text that is not
// recognised gives false and raises no error.
TEST(Text, ParseBoolAcceptsOnlyTheFourTrueTexts) {
  for (const char* text : {"1", "true", "True", "TRUE"}) EXPECT_TRUE(parseBool(text)) << text;
  for (const char* text : {"0", "false", "False", "FALSE", " true", "true ", "", "yes", "tRue"})
    EXPECT_FALSE(parseBool(text)) << text;
}

TEST(Text, ParseNumbersTakeTheLeadingNumberOfTheTrimmedText) {
  EXPECT_EQ(parseDouble(" 2.5 "), 2.5);
  // Reading stops at the first character that cannot continue the number, and the rest is ignored
  // without an error.
  EXPECT_EQ(parseDouble("12abc"), 12.0);
  EXPECT_EQ(parseDouble("\t-1e3\n"), -1000.0);
  EXPECT_GT(parseDouble("1e-320"), 0.0);  // a subnormal value is a value, not an overflow
  EXPECT_EQ(parseInt("12abc"), 12);
  EXPECT_EQ(parseInt(" +42 "), 42);
  // Both ends of the 32-bit range are accepted; the failure list below goes one step past each.
  EXPECT_EQ(parseInt("-2147483648"), INT_MIN);
  EXPECT_EQ(parseInt("2147483647"), INT_MAX);
  EXPECT_EQ(parseLong("  -7xyz"), -7);
  EXPECT_EQ(parseInt64("4102444800"), 4102444800);  // 2100-01-01, past the 32-bit range
  EXPECT_EQ(parseInt64("-9223372036854775808"), INT64_MIN);

  struct Failure {
    std::function<void()> call;
    bool out_of_range;  // otherwise invalid argument
    std::string message;
  };
  // The messages name the standard conversion functions. parseLong refuses 3000000000, so it keeps
  // to the 32-bit range even where long is wider; parseInt64 is the one for larger values.
  const std::vector<Failure> failures = {
      {[] { parseDouble("abc"); }, false, "invalid stod argument"},
      {[] { parseDouble("  "); }, false, "invalid stod argument"},
      {[] { parseDouble("1e400"); }, true, "stod argument out of range"},
      {[] { parseDouble("-1e400"); }, true, "stod argument out of range"},
      {[] { parseInt("x1"); }, false, "invalid stoi argument"},
      {[] { parseInt(""); }, false, "invalid stoi argument"},
      {[] { parseInt("3000000000"); }, true, "stoi argument out of range"},
      {[] { parseInt("2147483648"); }, true, "stoi argument out of range"},
      {[] { parseInt("-2147483649"); }, true, "stoi argument out of range"},
      {[] { parseInt("99999999999999999999999"); }, true, "stoi argument out of range"},
      {[] { parseLong("-"); }, false, "invalid stol argument"},
      {[] { parseLong("3000000000"); }, true, "stol argument out of range"},
      {[] { parseInt64("z"); }, false, "invalid stoll argument"},
      {[] { parseInt64("9223372036854775808"); }, true, "stoll argument out of range"},
  };
  for (std::size_t i = 0; i < failures.size(); ++i) {
    const auto& f = failures[i];
    try {
      f.call();
      ADD_FAILURE() << "case " << i << " did not throw";
    } catch (const std::logic_error& e) {  // the base of both kinds
      // The cast succeeds for an out-of-range error and gives null for an invalid argument, which
      // tells the two kinds apart.
      EXPECT_EQ(dynamic_cast<const std::out_of_range*>(&e) != nullptr, f.out_of_range) << i;
      EXPECT_EQ(std::string(e.what()), f.message);
    }
  }
}

}  // namespace tarvik
