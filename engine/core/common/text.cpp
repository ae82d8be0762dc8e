/*
 * Converts between numbers and text and provides the small string operations around that: joining,
 * splitting, trimming, replacing and comparing. The functions keep no state between calls except
 * the C locale object, which is created once. Number parsing trims first, reads the longest number
 * at the start and reports failures by exception. The joins share appendLiteral for quoting, and
 * the copying variants of trim and replace call the in-place ones.
 */
#include "common/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <locale.h>
#include <stdlib.h>

namespace tarvik {
namespace {

// Numbers in files always use the point, whatever locale the embedding program has set.
locale_t cLocale() {
  // Created on first use and kept for the life of the process, so parsing does not build a locale
  // for each number.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The C locale's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void appendLiteral(std::string& out, const std::string& value, bool quote) {
  if (!quote) {
    out += value;
    return;
  }
  out += '\'';
  for (char c : value) {
    // A quote inside the value is doubled so that it does not end the literal: a value of one
    // quote becomes four quotes.
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// Shared by parseInt, parseLong and parseInt64, which differ in their range and error wording.
template <typename Int>
Int parseInteger(const std::string& text, const char* invalid, const char* out_of_range) {
  const std::string trimmed = trim(text);
  const char* begin = trimmed.c_str();
  char* end = nullptr;
  // strtoll sets errno on failure but does not clear it on success, so an old ERANGE would make a
  // good number look out of range.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  // Nothing was read: the text is empty, all white space, or does not start with a number.
  if (end == begin) throw std::invalid_argument(invalid);
  // ERANGE covers values beyond long long; the comparisons cover the narrower type. 3000000000 is
  // read without error but does not fit 32 bits.
  if (errno == ERANGE || value < std::numeric_limits<Int>::min() ||
      value > std::numeric_limits<Int>::max())
    throw std::out_of_range(out_of_range);
  return static_cast<Int>(value);
}

}  // namespace

std::string doubleToString(double value, int decimals) {
  if (decimals < 0) decimals = 6;  // as a stream does with a negative precision
  // Fixed notation needs at most 309 integer digits, a sign and a point besides the decimals.
  std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
  // to_chars writes no terminating null and returns the end of the digits, which is where the text
  // is cut afterwards.
  const auto result = std::to_chars(out.data(), out.data() + out.size(), value,
                                    std::chars_format::fixed, decimals);
  out.resize(static_cast<std::size_t>(result.ptr - out.data()));
  return out;
}

std::string makeIndexedName(const std::string& prefix, const std::vector<std::uint64_t>& indices,
                            const std::string& separator) {
  std::string out = prefix;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) out += separator;
    out += std::to_string(indices[i]);
  }
  return out;
}

std::string joinStrings(const std::vector<std::string>& items, const std::string& separator,
                        bool quote) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before every item but the first, so an empty list gives an empty text and
    // a single item has no separator.
    if (i > 0) out += separator;
    appendLiteral(out, items[i], quote);
  }
  return out;
}

// The word null stays unquoted even with quote set, so an absent item differs from a present text
// 'null'. Without quote the two look alike.
std::string joinOptionalStrings(const std::vector<std::optional<std::string>>& items,
                                const std::string& separator, bool quote) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    if (items[i].has_value())
      appendLiteral(out, *items[i], quote);
    else
      out += "null";
  }
  return out;
}

std::string joinKeyValues(const std::vector<std::string>& keys,
                          const std::vector<std::string>& values,
                          const std::string& key_value_separator,
                          const std::string& item_separator, bool quote) {
  // Checked before the loop, which reads values at the index of each key. Keys a and b with values
  // 1 and 2, separators "=" and " AND " and quote set give a='1' AND b='2'.
  if (keys.size() != values.size())
    throw std::invalid_argument("joinKeyValues: " + std::to_string(keys.size()) + " keys but " +
                                std::to_string(values.size()) + " values");
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += item_separator;
    out += keys[i];
    out += key_value_separator;
    appendLiteral(out, values[i], quote);
  }
  return out;
}

std::vector<std::string> split(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> pieces;
  // An empty delimiter is found at every position and would never advance the search, so the text
  // is returned as one piece.
  if (delimiter.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t found = text.find(delimiter, position);
    if (found == std::string::npos) {
      pieces.push_back(text.substr(position));
      break;
    }
    // Two delimiters in a row leave nothing between them and add no piece: "a,,b," split at ","
    // gives "a" and "b".
    if (found > position) pieces.push_back(text.substr(position, found - position));
    position = found + delimiter.size();
  }
  return pieces;
}

void ltrim(std::string& text) {
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace));
}

void rtrim(std::string& text) {
  // base() turns the reverse position into the one just after the last character kept. If the text
  // is all white space, that is its beginning and everything is erased.
  text.erase(std::find_if_not(text.rbegin(), text.rend(), isSpace).base(), text.end());
}

void trimInPlace(std::string& text) {
  rtrim(text);
  ltrim(text);
}

std::string trim(std::string text) {
  trimInPlace(text);
  return text;
}

std::string replaceAll(std::string text, const std::string& pattern,
                       const std::string& replacement) {
  replaceAllInPlace(text, pattern, replacement);
  return text;
}

void replaceAllInPlace(std::string& text, const std::string& pattern,
                       const std::string& replacement) {
  if (pattern.empty()) return;  // an empty pattern occurs everywhere; nothing sensible to replace
  std::size_t position = 0;
  while ((position = text.find(pattern, position)) != std::string::npos) {
    text.replace(position, pattern.size(), replacement);
    // Stepping over the inserted text keeps a replacement that contains the pattern from being
    // matched again: replacing "a" by "aa" in "ba" gives "baa" and ends.
    position += replacement.size();
  }
}

bool startsWith(const std::string& text, const char* prefix) {
  // A null prefix counts as no condition and matches any text.
  if (prefix == nullptr) return true;
  // compare takes at most the characters the text has, so a text shorter than the prefix compares
  // unequal instead of failing.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string toLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool parseBool(const std::string& text) {
  return text == "1" || text == "true" || text == "True" || text == "TRUE";
}

double parseDouble(const std::string& text) {
  const std::string trimmed = trim(text);
  const char* begin = trimmed.c_str();
  char* end = nullptr;
  errno = 0;
  // With the C locale "1,5" gives 1, as reading stops at the comma, even where the program's
  // locale uses a decimal comma.
  const double value = strtod_l(begin, &end, cLocale());
  if (end == begin) throw std::invalid_argument("invalid stod argument");
  // Only overflow is out of range; a tiny value that underflows to a subnormal or zero is kept.
  if (errno == ERANGE && std::isinf(value)) throw std::out_of_range("stod argument out of range");
  return value;
}

std::int32_t parseInt(const std::string& text) {
  return parseInteger<std::int32_t>(text, "invalid stoi argument", "stoi argument out of range");
}

// Keeps to 32 bits on every platform, even where long is wider; only the error texts differ from
// parseInt.
std::int32_t parseLong(const std::string& text) {
  return parseInteger<std::int32_t>(text, "invalid stol argument", "stol argument out of range");
}

std::int64_t parseInt64(const std::string& text) {
  return parseInteger<std::int64_t>(text, "invalid stoll argument",
                                    "stoll argument out of range");
}

}  // namespace tarvik
