#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// The value in fixed notation with exactly `decimals` digits after the point ("%.*f", C locale).
std::string doubleToString(double value, int decimals);

// prefix + i0 + separator + i1 + ...
std::string makeIndexedName(const std::string& prefix, const std::vector<std::uint64_t>& indices,
                            const std::string& separator);

// The joins build value lists and conditions of SQL statements: with `quote` every value becomes
// an SQL text literal ('O''Brien').
std::string joinStrings(const std::vector<std::string>& items, const std::string& separator,
                        bool quote);

// As joinStrings; an absent item is written as the bare word null.
std::string joinOptionalStrings(const std::vector<std::optional<std::string>>& items,
                                const std::string& separator, bool quote);

// key0 + key_value_separator + value0 + item_separator + key1 + ...; only values are quoted.
std::string joinKeyValues(const std::vector<std::string>& keys,
                          const std::vector<std::string>& values,
                          const std::string& key_value_separator,
                          const std::string& item_separator, bool quote);

// The non-empty pieces between delimiters.
std::vector<std::string> split(const std::string& text, const std::string& delimiter);

// White space is what the C-locale isspace accepts.
void ltrim(std::string& text);
void rtrim(std::string& text);
void trimInPlace(std::string& text);
std::string trim(std::string text);

// Every occurrence replaced; the search resumes after each inserted replacement.
std::string replaceAll(std::string text, const std::string& pattern,
                       const std::string& replacement);
void replaceAllInPlace(std::string& text, const std::string& pattern,
                       const std::string& replacement);

bool startsWith(const std::string& text, const char* prefix);
bool contains(const std::string& text, const std::string& part);
std::string toLower(std::string text);

// True only for "1", "true", "True" and "TRUE".
bool parseBool(const std::string& text);

// The number at the start of the trimmed text; whatever follows it is ignored ("12abc" gives 12).
// No number: std::invalid_argument; out of range: std::out_of_range. The integers must fit the
// signed 32-bit range.
double parseDouble(const std::string& text);
std::int32_t parseInt(const std::string& text);
std::int32_t parseLong(const std::string& text);
// As parseInt over the signed 64-bit range ("invalid stoll argument", "stoll argument out of
// range"): for times in seconds, which outgrow 32 bits in 2038.
std::int64_t parseInt64(const std::string& text);

}  // namespace tarvik
