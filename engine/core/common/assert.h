#pragma once

#include <string>

namespace tarvik {

// The one consistency check of the engine: a false condition prints the message and fails the
// current operation with std::runtime_error carrying the same text.
void assertTrue(bool condition, const std::string& message = "Tarvik assertion error");

}  // namespace tarvik
