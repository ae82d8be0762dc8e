#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/cancellation.h"
#include "common/utils.h"
#include "run/retry_runner.h"
#include "run/run_frame.h"

namespace tarvik {

// The one check of the requested time steps, and what an empty request runs.
TEST(RequestedTimeSteps, EmptyMeansEveryStepOrNoneAndAnIndexBeyondTheCircuitFails) {
  struct Case {
    std::vector<uint64_t> request;
    EmptyRequest empty;
    std::vector<uint64_t> steps;
  };
  const std::vector<Case> cases = {
      {{}, EmptyRequest::AllSteps, {0, 1, 2}},
      {{}, EmptyRequest::NoSteps, {}},
      {{2, 0, 2}, EmptyRequest::AllSteps, {2, 0, 2}},
      {{1}, EmptyRequest::NoSteps, {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(requestedTimeSteps(c.request, 3, c.empty), c.steps);
  for (const EmptyRequest empty : {EmptyRequest::AllSteps, EmptyRequest::NoSteps}) {
    try {
      requestedTimeSteps({1, 5, 3}, 3, empty);
      ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "time index 5 out of range for a circuit of 3 time steps");
    }
  }
  EXPECT_THROW(requireTimeIndices({0}, 0), std::out_of_range);
  EXPECT_NO_THROW(requireTimeIndices({}, 0));
}

namespace {

// A worker's state that notes where it was made and freed.
struct NotedState {
  std::thread::id made_on = std::this_thread::get_id();
  std::vector<uint64_t> rows;
  bool finished = false;
  std::function<void(const NotedState&)> on_free;
  ~NotedState() {
    if (on_free) on_free(*this);
  }
};

}  // namespace

// Every item once at its row; each worker's state made once on the worker's own thread, used by
// that worker alone, finished after its last step and freed on the calling thread.
TEST(RunFrame, EveryItemOnceWithItsWorkersStateFreedOnTheCaller) {
  const std::vector<uint64_t> items{5, 2, 5, 7, 0, 1, 1, 9, 3, 4, 8, 6};
  for (const uint64_t threads : {1u, 0u, 3u, 64u}) {
    SCOPED_TRACE(threads);
    RunFrame frame(items, threads);
    std::mutex mutex;
    std::vector<uint64_t> seen(items.size(), 99);
    std::set<uint64_t> makes;
    std::vector<uint64_t> order;
    std::atomic<int> freed_elsewhere{0}, unfinished{0};
    const std::thread::id caller = std::this_thread::get_id();
    frame.run<NotedState>(
        [&](uint64_t worker) {
          const std::lock_guard<std::mutex> lock(mutex);
          EXPECT_TRUE(makes.insert(worker).second);
          auto state = std::make_unique<NotedState>();
          state->on_free = [&](const NotedState& s) {
            if (std::this_thread::get_id() != caller) ++freed_elsewhere;
            if (!s.finished) ++unfinished;
          };
          return state;
        },
        [&](NotedState& state, const RunStep& step) {
          EXPECT_EQ(state.made_on, std::this_thread::get_id());
          EXPECT_LT(step.worker, frame.workers());
          state.rows.push_back(step.row);
          const std::lock_guard<std::mutex> lock(mutex);
          seen[step.row] = step.item;
          order.push_back(step.row);
        },
        [](NotedState& state) { state.finished = true; });
    EXPECT_EQ(seen, items);
    EXPECT_EQ(order.size(), items.size());
    EXPECT_EQ(freed_elsewhere.load(), 0);
    EXPECT_EQ(unfinished.load(), 0);
    EXPECT_LE(makes.size(), frame.workers());
    if (frame.schedule().serial) EXPECT_EQ(order, positionsBelow(items.size()));
  }
}

// A run fails with the error of its lowest failed row, or of a worker whose state could not be
// made, whatever the threads (the loop it runs in stops a cancelled run: TimeStepLoop).
TEST(RunFrame, FailsWithTheLowestFailedRowOrState) {
  struct Case {
    uint64_t threads;
    bool state_fails;
    const char* error;
  };
  const std::vector<Case> cases = {{1, false, "row 9"}, {3, false, "row 9"}, {8, false, "row 9"},
                                   {1, true, "no state"}, {8, true, "no state"}};
  const std::vector<uint64_t> items(64, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threads);
    RunFrame frame(items, c.threads);
    EXPECT_THROW(
        {
          try {
            frame.run<int>(
                [&](uint64_t) {
                  if (c.state_fails) throw std::runtime_error("no state");
                  return std::make_unique<int>(0);
                },
                [](int&, const RunStep& step) {
                  if (step.row == 9 || step.row == 13 || step.row == 40)
                    throw std::runtime_error("row " + std::to_string(step.row));
                });
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
            throw;
          }
        },
        std::runtime_error);
  }
}

// The bar's label: the count of items and the thread count the driver shows, or a single thread;
// it ticks once per item and its line ends with the run.
TEST(RunFrame, ProgressLabelsAndTicks) {
  struct Case {
    TimeStepSchedule schedule;
    uint64_t shown;
    std::string label;
  };
  const std::vector<Case> cases = {
      {TimeStepSchedule{}, 7, "Power flow (4 steps, single thread)"},
      {TimeStepSchedule{.serial = false, .chunk_count = 2}, 5, "Power flow (4 steps @5 threads)"},
      // shown 0: the label as the driver gives it, on either schedule.
      {TimeStepSchedule{}, 0, "Contingency analysis"},
      {TimeStepSchedule{.serial = false, .chunk_count = 2}, 0, "Contingency analysis"},
  };
  for (const Case& c : cases) {
    RunFrame frame({0, 1, 2, 3}, c.schedule);
    ProgressBar& bar =
        c.shown == 0 ? frame.progress(c.label, false) : frame.progress("power flow", false, "Power flow", c.shown);
    EXPECT_EQ(&frame.progress("again", false, "Again", 1), &bar);
    EXPECT_EQ(&frame.progress("again", false), &bar);
    ::testing::internal::CaptureStdout();
    frame.run([](const RunStep&) {});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(bar.doneCount(), 4u);
    EXPECT_EQ(out.substr(out.rfind('\r')), "\r100% (" + std::string(50, '.') + ") " + c.label + "\n");
  }
}

// The rows' logs are joined in row order, with or without the repeated lines.
TEST(RunFrame, JoinsTheLogsInRowOrder) {
  for (const RunFrame::Lines lines : {RunFrame::Lines::All, RunFrame::Lines::DropRepeats}) {
    RunFrame frame(positionsBelow(3), 3);
    frame.run([&](const RunStep& step) {
      LogLine(frame.log(step.row), "") << "same";
      LogLine(frame.log(step.row), "row ") << step.row;
    });
    Logger log;
    log.lines.push_back("before");
    frame.joinLogs(log, lines);
    if (lines == RunFrame::Lines::All) {
      EXPECT_EQ(log.lines, (std::vector<std::string>{"before", "same", "row 0", "same", "row 1", "same", "row 2"}));
    } else {
      EXPECT_EQ(log.lines, (std::vector<std::string>{"before", "same", "row 0", "row 1", "row 2"}));
    }
  }
}

// With the retries shared, a worker whose item needs them has the other workers take its tries,
// also once they have run out of items of their own; a worker that fails, or a cancelled run,
// leaves none of the others waiting for it: the run ends with its error.
TEST(RunFrame, WorkersLendThemselvesToRetriesAndAFailedOneLeavesNoneWaiting) {
  struct Case {
    uint64_t threads;
    const char* ending;  // "": the run ends well; "error" or "cancel" at row 1
  };
  for (const Case c : {Case{1, ""}, Case{4, ""}, Case{4, "error"}, Case{4, "cancel"}}) {
    SCOPED_TRACE(std::to_string(c.threads) + c.ending);
    WorkerRetries retries;
    RunFrame frame(positionsBelow(24), c.threads);
    frame.shareRetries(retries);
    std::atomic<int> tries{0};
    std::atomic<int> taken_elsewhere{0};  // tries not run by the worker that posted them
    std::atomic<uint64_t> ended{0};       // workers past their last item
    const auto waitFor = [](const std::function<bool()>& done) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!done() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    const auto run = [&] {
      frame.run<int>(
          [](uint64_t) { return std::make_unique<int>(0); },
          [&](int&, const RunStep& step) {
            if (step.row == 1 && std::string(c.ending) == "error") throw std::runtime_error("row 1");
            if (step.row == 1 && std::string(c.ending) == "cancel") requestCancel();
            if (step.row != 23) return;
            // The last item, met once every other worker has ended (in a run that ends well).
            if (c.ending[0] == '\0') waitFor([&] { return ended.load() + 1 == frame.workers(); });
            const std::thread::id poster = std::this_thread::get_id();
            retries.run(6, [&](std::size_t k) {
              ++tries;
              if (std::this_thread::get_id() != poster) ++taken_elsewhere;
              // The first try lasts until another thread has taken one.
              if (k == 0 && frame.workers() > 1) waitFor([&] { return taken_elsewhere.load() > 0; });
            });
          },
          [&](int&) { ++ended; });
    };
    if (std::string(c.ending) == "error") {
      EXPECT_THROW(run(), std::runtime_error);
    } else if (std::string(c.ending) == "cancel") {
      EXPECT_THROW(run(), RunCancelled);
      clearCancel();
    } else {
      run();
      EXPECT_EQ(tries.load(), 6);
      EXPECT_EQ(taken_elsewhere.load() > 0, frame.workers() > 1);
    }
  }
}

}  // namespace tarvik
