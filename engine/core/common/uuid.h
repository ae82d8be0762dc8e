#pragma once

#include <string>

namespace tarvik {

// A new version-4 identifier: 32 lower-case hexadecimal digits, no dashes.
// Safe to call from several threads at once.
std::string generateUuid();

// The same identifier written in the 8-4-4-4-12 layout with dashes.
std::string generateUuid(bool with_dashes);

// True when the text has the shape of an identifier of generateUuid() (32 hexadecimal digits).
bool isUuidText(const std::string& text);

}  // namespace tarvik
