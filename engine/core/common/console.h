#pragma once

#include <ostream>
#include <sstream>
#include <string_view>

namespace tarvik {

// The engine's one way to the console, beside the Logger that results and numeric circuits carry.
// Whatever the engine shows (a run's progress bar, a solver's trace asked for with verbose, a
// warning about a model edit) is written through here, each text whole under one lock, so texts
// from several threads never interleave. A run shows nothing beyond what its switches ask for
// (mute_pg_bar, verbose, the options' flags); what a caller must know about a result goes into
// that result's Logger.
enum class ConsoleStream { Out, Err };
void consoleWrite(std::string_view text, ConsoleStream stream = ConsoleStream::Out);

// Builds a text by stream insertion and writes it whole when the statement ends:
//   ConsoleText() << "error: " << e << '\n';
class ConsoleText {
 public:
  explicit ConsoleText(ConsoleStream stream = ConsoleStream::Out) : stream_(stream) {}
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;
  ~ConsoleText();

  template <typename T>
  ConsoleText& operator<<(const T& value) {
    text_ << value;
    return *this;
  }
  // std::endl and the other stream manipulators.
  ConsoleText& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    manipulator(text_);
    return *this;
  }

 private:
  ConsoleStream stream_;
  std::ostringstream text_;
};

}  // namespace tarvik
