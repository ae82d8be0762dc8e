/*
 * Counts finished steps and redraws one terminal line, which starts with a carriage return so that
 * each drawing overwrites the last. Counting and drawing take the same process-wide lock in turn,
 * so another thread's step may already show in a drawing. A muted bar still counts.
 */
#include "common/progress_bar.h"
#include "common/console.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace tarvik {

namespace {
// Process-wide by nature: every bar draws on the one terminal of the process.
std::mutex progress_lock;
}

ProgressBar::ProgressBar(std::uint64_t total, std::string label, bool muted, int width,
                         char fill_character)
    : total(total),
      width(std::max(width, 0)),
      fill(static_cast<std::size_t>(std::max(width, 0)), fill_character),
      label(std::move(label)),
      muted(muted) {}

void ProgressBar::setLabel(std::string text) { label = std::move(text); }

// The inner block releases the lock before print takes it again; std::mutex is not recursive.
void ProgressBar::tick() {
  {
    std::lock_guard<std::mutex> lock(progress_lock);
    ++done;
  }
  print();
}

void ProgressBar::print() {
  if (muted) return;
  std::lock_guard<std::mutex> lock(progress_lock);
  // Zero steps would divide zero by zero.
  if (total == 0) return;
  // Single precision on purpose: 29 of 100 shows 29%, where double precision shows 28%.
  const float x = static_cast<float>(std::min(done, total)) / static_cast<float>(total);
  const int percent = static_cast<int>(x * 100.0f);
  // With 3 of 8 and width 20, x is 0.375: 37%, 7 filled cells, 13 spaces. Capping done at total
  // keeps the padding from going negative.
  const int filled = static_cast<int>(static_cast<float>(width) * x);
  char head[32];
  std::snprintf(head, sizeof(head), "\r%3d%% (", percent);
  std::string line(head);
  line.append(fill, 0, static_cast<std::size_t>(filled));
  line.append(static_cast<std::size_t>(width - filled), ' ');
  line.append(") ");
  line.append(label);
  consoleWrite(line);
}

void ProgressBar::finish() {
  if (muted) return;
  std::lock_guard<std::mutex> lock(progress_lock);
  consoleWrite("\n");
}

std::uint64_t ProgressBar::doneCount() const {
  std::lock_guard<std::mutex> lock(progress_lock);
  return done;
}

}  // namespace tarvik
