/*
 * Makes one line of a RAW file readable in two independent steps, which keep no state between
 * calls: the bytes become UTF-8, and the text is cut into values. The cutting goes byte by byte,
 * which suits UTF-8 because separators, quotes and "/" are ASCII and cannot occur inside a
 * multi-byte character.
 */
#include "io/import/psse_text.h"

#include <stdexcept>

#include "common/text.h"

namespace tarvik {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isQuote(char c) { return c == '\'' || c == '"'; }

// Windows-1252 code points of the bytes 0x80 to 0x9F; the bytes without a character become U+FFFD.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Writes at most three bytes, enough up to U+FFFF, which covers the table and the single bytes
// passed in. For example, 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isValidUtf8(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string psseLineToUtf8(const std::string& bytes) {
  // The choice holds for the whole line: one invalid byte makes every byte of the line count as
  // Windows-1252.
  if (isValidUtf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    // From 0xA0 on, Windows-1252 and Unicode share their code points, so only 0x80 to 0x9F need
    // the table.
    if (c < 0x80)
      out += b;
    else if (c < 0xA0)
      appendUtf8(out, kCp1252High[c - 0x80]);
    else
      appendUtf8(out, c);
  }
  return out;
}

// For example, 1,'A B',,2 /note gives "1", "A B", "" and "2".
std::vector<std::string> tokenizePsseLine(const std::string& text, std::size_t line_number) {
  std::vector<std::string> values;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && isBlank(text[i])) ++i;
  if (i == n) return values;
  while (true) {
    // One value: unquoted characters and quoted runs up to a separator.
    std::string value;
    bool ended_by_slash = false;
    // Quoted and unquoted runs that touch form one value: A' B'C gives "A BC".
    while (i < n && text[i] != ',' && !isBlank(text[i])) {
      const char c = text[i];
      if (isQuote(c)) {
        ++i;
        bool closed = false;
        while (i < n) {
          if (text[i] == c) {
            if (i + 1 < n && text[i + 1] == c) {  // a doubled quote is one quote
              value += c;
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          value += text[i++];
        }
        if (!closed)
          throw std::invalid_argument("unterminated quote (line " + std::to_string(line_number) +
                                      ")");
      } else if (c == '/') {
        ended_by_slash = true;
        break;
      } else {
        value += c;
        ++i;
      }
    }
    // This also files an empty value, as between two commas or when "/" follows a comma directly.
    values.push_back(trim(std::move(value)));
    if (ended_by_slash) break;
    // The separator: blanks, at most one comma, blanks.
    while (i < n && isBlank(text[i])) ++i;
    // Blanks at the end add no value, unlike a comma there.
    if (i == n) break;
    if (text[i] == ',') {
      ++i;
      while (i < n && isBlank(text[i])) ++i;
      if (i == n) {
        values.emplace_back();  // a comma at the end leaves one empty value after it
        break;
      }
    } else if (text[i] == '/') {
      // A "/" after blanks alone adds no value: "1 /x" gives just "1", while "1,/x" gives "1" and
      // an empty value.
      break;
    }
  }
  return values;
}

}  // namespace tarvik
