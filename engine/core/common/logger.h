#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace tarvik {

// The plain text log carried by numeric circuits and results: lines in the order they were added.
class Logger {
 public:
  std::vector<std::string> lines;
};

// Builds one line by stream insertion and appends it to its log when the statement ends:
//   LogLine(log, "npv: ") << n;
class LogLine {
 public:
  LogLine(Logger& owner, const char* prefix);
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  ~LogLine();

  template <typename T>
  LogLine& operator<<(const T& value) {
    text_ << value;
    return *this;
  }

 private:
  std::vector<std::string>* owner_;
  std::ostringstream text_;
};

}  // namespace tarvik
