/*
 * Checks and expands the requested steps, then runs them through the shared worker loop. A frame's
 * item list fixes the number of log slots and the bar's length. The bar and the retry sharing must
 * be set up before the run, which picks them up as it starts; the logs are joined afterwards.
 */
#include "run/run_frame.h"

#include <numeric>
#include <set>
#include <stdexcept>
#include <utility>

namespace tarvik {

void requireTimeIndices(const std::vector<uint64_t>& time_indices, uint64_t time_steps) {
  for (const uint64_t t : time_indices) {
    if (t >= time_steps) {
      throw std::out_of_range("time index " + std::to_string(t) + " out of range for a circuit of " +
                              std::to_string(time_steps) + " time steps");
    }
  }
}

std::vector<uint64_t> requestedTimeSteps(const std::vector<uint64_t>& time_indices, uint64_t time_steps,
                                         EmptyRequest empty) {
  requireTimeIndices(time_indices, time_steps);
  if (empty == EmptyRequest::NoSteps) return time_indices;
  return getTimeIndices(time_indices, time_steps);
}

std::vector<uint64_t> positionsBelow(uint64_t count) {
  std::vector<uint64_t> positions(count);
  std::iota(positions.begin(), positions.end(), uint64_t{0});
  return positions;
}

// logs_ is sized from items_, not from the moved-from parameter; this relies on items_ being
// declared first.
RunFrame::RunFrame(std::vector<uint64_t> items, const TimeStepSchedule& schedule, LoopBlas blas)
    : items_(std::move(items)), schedule_(schedule), blas_(blas), logs_(items_.size()) {}

RunFrame::RunFrame(std::vector<uint64_t> items, uint64_t n_threads)
    : RunFrame(std::move(items), TimeStepSchedule{}) {
  // Counted from items_ because the parameter has been moved from: 4 items on 4 threads stay
  // serial, 5 do not.
  schedule_ = scheduleTimeSteps(items_.size(), n_threads);
}

ProgressBar& RunFrame::progress(const std::string& name, bool mute, const std::string& kind,
                                uint64_t shown_threads) {
  // Later calls return the existing bar and ignore their arguments.
  if (!bar_) {
    const std::string count = std::to_string(size());
    bar_ = std::make_unique<ProgressBar>(size(), name, mute, 50, '.');
    bar_->setLabel(schedule_.serial ? kind + " (" + count + " steps, single thread)"
                                    : kind + " (" + count + " steps @" + std::to_string(shown_threads) + " threads)");
  }
  return *bar_;
}

ProgressBar& RunFrame::progress(const std::string& label, bool mute) {
  if (!bar_) bar_ = std::make_unique<ProgressBar>(size(), label, mute, 50, '.');
  return *bar_;
}

void RunFrame::joinLogs(Logger& into, Lines lines) {
  std::set<std::string> seen;
  for (Logger& log : logs_) {
    for (std::string& line : log.lines) {
      // The set copies the line before it is moved out, so the row logs are spent after one join.
      // It starts empty: lines already in the target do not count as repeats.
      if (lines == Lines::All || seen.insert(line).second) into.lines.push_back(std::move(line));
    }
  }
}

void RunFrame::run(const std::function<void(const RunStep&)>& step) {
  runWorkers({.step = [&](const TimeStep& s) { step(toRunStep(s)); }});
}

void RunFrame::runWorkers(TimeStepLoopWork work) {
  work.bar = bar_.get();
  work.blas = blas_;
  work.retries = retries_;
  runTimeStepLoopOfWorkers(items_, schedule_, work);
  // Skipped when the loop throws, so a failed run leaves the bar unfinished.
  if (bar_) bar_->finish();
}

}  // namespace tarvik
