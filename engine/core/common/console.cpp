#include "common/console.h"

#include <cstdio>
#include <mutex>

namespace tarvik {

namespace {
// Process-wide by nature: standard output and error are the process's, whichever run writes.
std::mutex console_lock;
}

void consoleWrite(std::string_view text, ConsoleStream stream) {
  std::FILE* file = stream == ConsoleStream::Out ? stdout : stderr;
  const std::lock_guard<std::mutex> lock(console_lock);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

ConsoleText::~ConsoleText() {
  try {
    consoleWrite(text_.view(), stream_);
  } catch (...) {
    // Ending a line never throws; a text that cannot be shown is lost.
  }
}

}  // namespace tarvik
