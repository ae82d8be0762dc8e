#include "common/assert.h"

#include <stdexcept>

#include "common/console.h"

namespace tarvik {

void assertTrue(bool condition, const std::string& message) {
  if (condition) return;
  ConsoleText() << message << '\n';
  throw std::runtime_error(message);
}

}  // namespace tarvik
