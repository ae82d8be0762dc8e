#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/import/psse_text.h"

namespace tarvik {
namespace {

TEST(PsseTokenizer, LinesBecomeValues) {
  struct Case {
    std::string line;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"101,'BUS 101',138.0,1", {"101", "BUS 101", "138.0", "1"}},
      {"101,,138.0", {"101", "", "138.0"}},          // an empty value keeps its position
      {"101, ,138.0", {"101", "", "138.0"}},
      {"101 , 138.0 ,  2", {"101", "138.0", "2"}},   // blanks around a comma
      {"101   'BUS 1'\t138.0", {"101", "BUS 1", "138.0"}},  // blanks alone separate
      {"'A,B',2", {"A,B", "2"}},                     // quotes protect commas
      {"\"A B\",'C''D'", {"A B", "C'D"}},            // double quotes; a doubled quote
      {"1,'O''HARE ', 3", {"1", "O'HARE", "3"}},     // quoted text is trimmed
      {"1,'',3", {"1", "", "3"}},
      {"0.95 / rated", {"0.95"}},                    // an unquoted "/" ends the data
      {"1,'a/b',2/ c", {"1", "a/b", "2"}},
      {"0 /END OF BUS DATA", {"0"}},
      {"1,2,", {"1", "2", ""}},
      {",1", {"", "1"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenizePsseLine(c.line, 1), c.values) << c.line;
}

TEST(PsseTokenizer, AnOpenQuoteNamesItsLine) {
  for (const std::string line : {"1,'open", "1,\"open", "'26' Drop x  ',  87.0"}) {
    try {
      tokenizePsseLine(line, 57);
      ADD_FAILURE() << line;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "unterminated quote (line 57)");
    }
  }
}

TEST(PsseText, LinesThatAreNotUtf8AreReadAsWindows1252) {
  EXPECT_EQ(psseLineToUtf8("Z\xc3\xbcrich"), "Z\xc3\xbcrich");      // UTF-8 stays
  EXPECT_EQ(psseLineToUtf8("Z\xfcrich"), "Z\xc3\xbcrich");          // ü in Windows-1252
  EXPECT_EQ(psseLineToUtf8("\x80 \x9f"), "\xe2\x82\xac \xc5\xb8");  // € and Ÿ
  EXPECT_EQ(psseLineToUtf8("\xc3"), "\xc3\x83");                    // a cut sequence
  EXPECT_EQ(psseLineToUtf8("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xe2\x82\xac");  // a surrogate
}

}  // namespace
}  // namespace tarvik
