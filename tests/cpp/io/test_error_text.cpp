#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "io/error_text.h"

namespace tarvik {
namespace {

// The text and the kind an exception has after rethrowInFile.
template <typename Error>
std::string inFile(const std::string& text, const std::string& path) {
  try {
    try {
      throw Error(text);
    } catch (...) {
      rethrowInFile(path);
    }
  } catch (const Error& e) {
    return e.what();
  } catch (...) {
    return "another kind";
  }
}

TEST(ErrorText, TheFileIsNamedOnceAfterTheReadersOwnWords) {
  const std::string path = "grids/north.raw";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"unterminated quote (line 5)", "unterminated quote (line 5) (in the file 'grids/north.raw')"},
      {"Json version not supported :/", "Json version not supported :/ (in the file 'grids/north.raw')"},
      // The places a reader added stay one list.
      {"bad (at member \"p\", the item \"L1\")", "bad (at member \"p\", the item \"L1\", in the file 'grids/north.raw')"},
      // A text that names the path already.
      {"PSSe file not found :( ->grids/north.raw", "PSSe file not found :( ->grids/north.raw"},
      {"", " (in the file 'grids/north.raw')"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inFile<std::runtime_error>(c.text, path), c.expected);
    EXPECT_EQ(inFile<std::out_of_range>(c.text, path), c.expected);
    EXPECT_EQ(inFile<std::invalid_argument>(c.text, path), c.expected);
  }
}

}  // namespace
}  // namespace tarvik
