#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvik {

// One line of a RAW file as the reader keeps it: trimmed, valid UTF-8, with its 1-based number in
// the file (every line counts, also skipped ones), so that errors can say where they stand.
struct PsseLine {
  std::size_t number = 0;
  std::string text;
};

// The values of one RAW line. Values are separated by a comma (with any blanks around it) or by a
// run of blanks or tabs, outside single or double quotes. An empty value keeps its position.
// Quotes are removed; a doubled quote inside a quoted text is one quote ('O''HARE'). An unquoted
// "/" ends the data of the line. Every value is trimmed. A quote left open fails with
// std::invalid_argument "unterminated quote (line N)".
std::vector<std::string> tokenizePsseLine(const std::string& text, std::size_t line_number);

// The line as UTF-8: valid UTF-8 is kept, anything else is read as Windows-1252.
std::string psseLineToUtf8(const std::string& bytes);

}  // namespace tarvik
