#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/logger.h"
#include "common/progress_bar.h"
#include "run/parallel_for.h"

namespace tarvik {

// std::out_of_range naming the first requested time index that is not below time_steps:
// "time index T out of range for a circuit of N time steps".
void requireTimeIndices(const std::vector<uint64_t>& time_indices, uint64_t time_steps);

// What a run asked for no time index in particular runs: every time step, or none.
enum class EmptyRequest { AllSteps, NoSteps };

// The time steps a run solves, after requireTimeIndices: time_indices as given (order and
// duplicates kept), or with an empty request every step 0..time_steps-1 (AllSteps) or none.
std::vector<uint64_t> requestedTimeSteps(const std::vector<uint64_t>& time_indices, uint64_t time_steps,
                                         EmptyRequest empty = EmptyRequest::AllSteps);

// 0, 1, ..., count - 1: the items of a run over positions (of groups of steps, say).
std::vector<uint64_t> positionsBelow(uint64_t count);

// One item of a run as its frame hands it to the driver's step: the item (a time index, or a group
// of steps), its row in the results (its position in the frame's list) and the number of the
// worker running it, below RunFrame::workers().
struct RunStep {
  uint64_t item = 0;
  uint64_t row = 0;
  uint64_t worker = 0;
};

// The frame every analysis runs its steps in: the list of items, the schedule over threads
// (runTimeStepLoop: blocks of consecutive rows per worker, serially all in order on the calling
// thread), a progress bar, one log per row, and what each worker keeps from step to step. Before
// each step the run stops with RunCancelled when it has been cancelled; after each step the bar
// ticks. A step error fails the run, once every worker has returned, with the error of the lowest
// failed row. The driver writes only its own per-step work.
class RunFrame {
 public:
  RunFrame(std::vector<uint64_t> items, const TimeStepSchedule& schedule, LoopBlas blas = LoopBlas::SingleThread);
  // Scheduled by scheduleTimeSteps for the thread count asked for (0: the hardware count).
  RunFrame(std::vector<uint64_t> items, uint64_t n_threads);

  const std::vector<uint64_t>& items() const { return items_; }
  uint64_t size() const { return items_.size(); }
  const TimeStepSchedule& schedule() const { return schedule_; }
  uint64_t workers() const { return timeStepWorkerCount(items_.size(), schedule_); }

  // The run's bar over its items, labelled "KIND (N steps, single thread)" when the run is serial,
  // otherwise "KIND (N steps @T threads)" with T = shown_threads. Made once; finished when the
  // run ends without an error.
  ProgressBar& progress(const std::string& name, bool mute, const std::string& kind, uint64_t shown_threads);
  // The run's bar labelled `label` as it stands; made once, finished as above.
  ProgressBar& progress(const std::string& label, bool mute);

  // The run's workers lend themselves to each other's retry orders (TimeStepLoopWork::retries).
  void shareRetries(WorkerRetries& retries) { retries_ = &retries; }

  // The log of one row, written only by the step of that row.
  Logger& log(uint64_t row) { return logs_[row]; }
  // Appends the rows' logs in row order; with DropRepeats a line already appended is left out.
  enum class Lines { All, DropRepeats };
  void joinLogs(Logger& into, Lines lines = Lines::All);

  // Runs step for every item.
  void run(const std::function<void(const RunStep&)>& step);

  // Runs step for every item with its worker's state: make(w) on the thread of worker w before
  // its first step, finish(state) after its last one. The states are freed on the calling thread
  // once every worker has returned (an allocator that gives memory back to the system some time
  // after it is freed, as mimalloc does, would otherwise do so from a pool thread at the start of
  // its next run, and fault the same pages in again).
  template <typename State>
  void run(const std::function<std::unique_ptr<State>(uint64_t worker)>& make,
           const std::function<void(State&, const RunStep&)>& step,
           const std::function<void(State&)>& finish = {}) {
    std::vector<std::unique_ptr<State>> states(workers());
    runWorkers({.begin = [&](uint64_t w) { states[w] = make(w); },
                .step = [&](const TimeStep& s) { step(*states[s.worker], toRunStep(s)); },
                .end = [&](uint64_t w) {
                  if (finish) finish(*states[w]);
                }});
  }

 private:
  static RunStep toRunStep(const TimeStep& s) { return {.item = s.time_index, .row = s.row, .worker = s.worker}; }
  void runWorkers(TimeStepLoopWork work);

  std::vector<uint64_t> items_;
  TimeStepSchedule schedule_;
  LoopBlas blas_;
  std::vector<Logger> logs_;
  std::unique_ptr<ProgressBar> bar_;
  WorkerRetries* retries_ = nullptr;
};

}  // namespace tarvik
