/*
 * A failed check prints its message, then throws; the string overload delegates to the literal
 * one, so both fail alike.
 */
#include "common/assert.h"

#include <stdexcept>

#include "common/console.h"

namespace tarvik {

void assertTrue(bool condition, const char* message) {
  if (condition) return;
  ConsoleText() << message << '\n';
  throw std::runtime_error(message);
}

void assertTrue(bool condition, const std::string& message) {
  if (condition) return;
  assertTrue(false, message.c_str());
}

}  // namespace tarvik
