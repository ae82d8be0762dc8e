#include "common/assert.h"

#include <cstdio>
#include <stdexcept>

namespace tarvik {

void assertTrue(bool condition, const std::string& message) {
  if (condition) return;
  std::fputs(message.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  throw std::runtime_error(message);
}

}  // namespace tarvik
