#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// One console line showing how many items of a long run are finished, redrawn in place:
//   " 25% (............                                      ) Power flow (4 steps @2 threads)"
// Every bar of the process counts and draws under one lock, so workers may tick the same bar
// from several threads and the line shown is always that of a complete count.
class ProgressBar {
 public:
  ProgressBar(std::uint64_t total, std::string label, bool muted, int width, char fill_character);

  void setLabel(std::string text);
  // One more item finished; redraws the line.
  void tick();
  // Redraws the line. A bar with nothing to do (total 0) draws nothing.
  void print();
  // Ends the line so that later output starts on a new one.
  void finish();

  std::uint64_t doneCount() const;

 private:
  std::uint64_t total;
  std::uint64_t done = 0;
  int width;
  std::string fill;  // made once, so drawing allocates nothing
  std::string label;
  bool muted;
};

}  // namespace tarvik
