#include "common/logger.h"

namespace tarvik {

LogLine::LogLine(Logger& owner, const char* prefix) : owner_(&owner.lines) {
  std::string buffer;
  buffer.reserve(1024);
  text_.str(std::move(buffer));
  if (prefix != nullptr) text_ << prefix;
}

LogLine::~LogLine() {
  try {
    owner_->push_back(text_.str());
  } catch (...) {
    // Ending a line never throws; a line that cannot be stored is lost.
  }
}

}  // namespace tarvik
