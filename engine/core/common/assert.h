#pragma once

#include <string>

namespace tarvik {

// The one consistency check of the engine: a false condition prints the message and fails the
// current operation with std::runtime_error carrying the same text. The text form takes a literal,
// so a check that holds builds no string (the per-element setters call it on every write).
void assertTrue(bool condition, const char* message = "Tarvik assertion error");
void assertTrue(bool condition, const std::string& message);

}  // namespace tarvik
