#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/cancellation.h"
#include "common/progress_bar.h"
#include "common/utils.h"
#include "run/parallel_for.h"

namespace tarvik {

namespace {

// The entry points of a parallel run, each running body(i) for i in [0, n) on up to `threads`
// threads.
using Runner = std::function<void(int n, const std::function<void(int)>& body, uint64_t threads)>;

std::vector<uint64_t> stepList(int n) { return getTimeIndices({}, static_cast<uint64_t>(n)); }

const std::vector<std::pair<std::string, Runner>>& runners() {
  static const std::vector<std::pair<std::string, Runner>> all = {
      {"parallelForPowerFlow", [](int n, const auto& body, uint64_t threads) { parallelForPowerFlow(0, n, body, threads); }},
      {"parallelForEachIndex", [](int n, const auto& body, uint64_t threads) { parallelForEachIndex(0, n, body, threads); }},
      {"runTimeStepLoop",
       [](int n, const auto& body, uint64_t threads) {
         ProgressBar bar(static_cast<uint64_t>(n), "steps", true, 50, '.');
         runTimeStepLoop(stepList(n), scheduleTimeSteps(n, threads),
                         bar, [&](const TimeStep& step) { body(static_cast<int>(step.row)); });
       }},
      {"runTimeStepBlocks",
       [](int n, const auto& body, uint64_t threads) {
         runTimeStepBlocks(stepList(n), scheduleTimeSteps(n, threads), [&](const NextTimeStepBlock& next) {
           StepBlock block;
           while (next(block))
             for (const uint64_t p : block.rows) body(static_cast<int>(p));
         });
       }},
  };
  return all;
}

}  // namespace

TEST(TimeIndices, EmptyMeansEveryStep) {
  EXPECT_EQ(getTimeIndices({}, 3), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(getTimeIndices({5, 2, 5}, 9), (std::vector<uint64_t>{5, 2, 5}));
}

// Each position once beside its own step, for any count of steps and threads, on never more
// workers than steps or threads asked for (0: the hardware thread count).
TEST(TimeStepBlocks, EachPositionBesideItsStepOnAtMostTheWorkersAskedFor) {
  struct Case {
    std::size_t steps;
    uint64_t n;
  };
  const auto hw = static_cast<std::size_t>(defaultThreadCount());
  const std::vector<Case> cases = {{10, 4}, {3, 8}, {8, 1}, {0, 3}, {7, 7}, {3 * hw, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + " steps on " + std::to_string(c.n));
    std::vector<uint64_t> steps(c.steps);
    for (std::size_t k = 0; k < c.steps; ++k) steps[k] = 100 + k;
    std::mutex mutex;
    std::vector<int> runs(c.steps, 0);
    std::set<std::thread::id> workers;
    runTimeStepBlocks(steps, scheduleTimeSteps(c.steps, c.n), [&](const NextTimeStepBlock& next) {
      StepBlock block;
      while (next(block)) {
        const std::lock_guard<std::mutex> lock(mutex);
        workers.insert(std::this_thread::get_id());
        ASSERT_EQ(block.items.size(), block.rows.size());
        for (std::size_t p = 0; p < block.rows.size(); ++p) {
          EXPECT_EQ(block.items[p], steps[block.rows[p]]);
          ++runs[block.rows[p]];
        }
      }
    });
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int r) { return r == 1; }));
    EXPECT_LE(workers.size(), std::max<std::size_t>(1, std::min<std::size_t>(threadCountOrDefault(c.n), c.steps)));
  }
}

TEST(ParallelFor, EveryIndexRunsOnceOnAtMostTheAskedThreads) {
  for (const uint64_t threads : {1u, 3u, 8u, 64u}) {
    for (const int n : {0, 1, 9, 16, 100}) {
      std::vector<std::atomic<int>> runs(n);
      std::mutex mutex;
      std::set<std::thread::id> ids;
      parallelForPowerFlow(
          0, n,
          [&](int i) {
            runs[i]++;
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
          },
          threads);
      for (int i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
      EXPECT_LE(ids.size(), threads);
      EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);  // never on the calling thread
    }
  }
}

TEST(ParallelFor, ConsecutiveIndicesInIncreasingOrderPerThread) {
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, int>> order;
  parallelForPowerFlow(
      3, 12,
      [&](int i) {
        std::lock_guard<std::mutex> lock(mutex);
        order.emplace_back(std::this_thread::get_id(), i);
      },
      4);
  std::map<std::thread::id, std::vector<int>> per_thread;
  for (const auto& [id, i] : order) per_thread[id].push_back(i);
  for (const auto& [id, indices] : per_thread) {
    for (std::size_t k = 1; k < indices.size(); ++k) EXPECT_EQ(indices[k], indices[k - 1] + 1);
  }
}

TEST(ParallelFor, FailsWithTheLowestFailedIndexAfterEveryThreadEnded) {
  std::atomic<int> finished{0};
  try {
    parallelForPowerFlow(
        0, 16,
        [&](int i) {
          if (i == 9 || i == 13) throw std::runtime_error("step " + std::to_string(i));
          ++finished;
        },
        8);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "step 9");
  }
  // Eight threads of two: the threads of 9 and 13 stop at their error; the others run through.
  EXPECT_EQ(finished.load(), 14);
}

TEST(ParallelForEachIndex, EveryIndexRunsOnceOnAtMostTheAskedThreads) {
  for (const uint64_t threads : {0u, 1u, 3u, 8u, 64u}) {
    for (const int n : {0, 1, 9, 100}) {
      std::vector<std::atomic<int>> runs(n);
      std::mutex mutex;
      std::set<std::thread::id> ids;
      parallelForEachIndex(
          2, n + 2,
          [&](int i) {
            runs[i - 2]++;
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
          },
          threads);
      for (int i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
      EXPECT_LE(ids.size(), threads == 0 ? static_cast<uint64_t>(defaultThreadCount()) : threads);
      EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
    }
  }
}

TEST(ParallelForEachIndex, AThreadHeldUpLeavesTheRestToTheOthers) {
  // Index 0 waits until every other index ran: with a static cut its thread's share would wait with it.
  constexpr int n = 40;
  std::atomic<int> others{0};
  parallelForEachIndex(
      0, n,
      [&](int i) {
        if (i == 0) {
          while (others.load() < n - 1) std::this_thread::yield();
        } else {
          ++others;
        }
      },
      4);
  EXPECT_EQ(others.load(), n - 1);
}

TEST(ParallelForEachIndex, FailsWithTheLowestFailedIndex) {
  for (const uint64_t threads : {1u, 3u, 8u}) {
    std::atomic<int> finished{0};
    try {
      parallelForEachIndex(
          0, 64,
          [&](int i) {
            if (i == 9 || i == 13 || i == 40) throw std::runtime_error("step " + std::to_string(i));
            ++finished;
          },
          threads);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "step 9") << threads;
    }
    EXPECT_GE(finished.load(), 9) << threads;  // every index below the first failure ran
  }
}

// The analyses' loop: every row once with its own time index, serially in order on the calling
// thread, otherwise on workers numbered below timeStepWorkerCount, none of them run by two threads
// at once (so what a worker keeps at its number needs no lock); the bar ticks once per step.
TEST(TimeStepLoop, EveryRowOnceWithItsStepAndItsWorkersStateToItself) {
  const std::vector<uint64_t> steps{5, 2, 5, 7, 0, 1, 1, 9, 3, 4};
  const uint64_t hw = static_cast<uint64_t>(defaultThreadCount());
  for (const uint64_t threads : {1u, 0u, 3u, 64u}) {
    SCOPED_TRACE(threads);
    const TimeStepSchedule schedule = scheduleTimeSteps(steps.size(), threads);
    const uint64_t workers = timeStepWorkerCount(steps.size(), schedule);
    EXPECT_EQ(workers, schedule.serial ? 1u : std::min<uint64_t>(schedule.chunk_count, hw));
    ProgressBar bar(steps.size(), "steps", true, 50, '.');
    std::mutex mutex;
    std::vector<uint64_t> order;
    std::vector<uint64_t> rows(steps.size(), 99);
    std::set<std::thread::id> ids;
    std::vector<std::atomic<int>> busy(workers);
    std::atomic<bool> shared{false};
    runTimeStepLoop(steps, schedule, bar, [&](const TimeStep& step) {
      ASSERT_LT(step.worker, workers);
      if (busy[step.worker]++ != 0) shared = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      {
        const std::lock_guard<std::mutex> lock(mutex);
        order.push_back(step.row);
        rows[step.row] = step.time_index;
        ids.insert(std::this_thread::get_id());
      }
      --busy[step.worker];
    });
    EXPECT_FALSE(shared.load());
    EXPECT_EQ(rows, steps);
    EXPECT_EQ(bar.doneCount(), steps.size());
    std::vector<uint64_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint64_t> all(steps.size());
    std::iota(all.begin(), all.end(), uint64_t{0});
    EXPECT_EQ(sorted, all);
    if (schedule.serial) {
      EXPECT_EQ(order, all);
      EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
    } else {
      EXPECT_LE(ids.size(), workers);
      EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
    }
  }
  // Nothing to run: the body never runs.
  ProgressBar bar(0, "steps", true, 50, '.');
  runTimeStepLoop({}, scheduleTimeSteps(0, 0), bar, [](const TimeStep&) { FAIL(); });
}

// A failing step fails the run with the error of the lowest failed row, whatever the threads; a
// cancelled run stops before its next step with RunCancelled.
TEST(TimeStepLoop, FailsWithTheLowestFailedRowAndStopsWhenCancelled) {
  const std::vector<uint64_t> steps(64, 3);
  for (const uint64_t threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    ProgressBar bar(steps.size(), "steps", true, 50, '.');
    try {
      runTimeStepLoop(steps, scheduleTimeSteps(steps.size(), threads), bar, [](const TimeStep& step) {
        if (step.row == 9 || step.row == 13 || step.row == 40) throw std::runtime_error("row " + std::to_string(step.row));
      });
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "row 9");
    }
    std::atomic<int> ran{0};
    EXPECT_THROW(runTimeStepLoop(steps, scheduleTimeSteps(steps.size(), threads), bar,
                                 [&](const TimeStep& step) {
                                   ++ran;
                                   if (step.row == 0) requestCancel();
                                 }),
                 RunCancelled);
    clearCancel();
    EXPECT_LT(ran.load(), 64);
  }
}

TEST(TimeStepSchedule, SerialOrChunkedByTheThreadRule) {
  struct Case {
    uint64_t steps, threads;
    bool serial;
    uint64_t chunks;
  };
  const uint64_t hw = static_cast<uint64_t>(defaultThreadCount());
  const std::vector<Case> cases = {
      {24, 1, true, 1}, {24, 64, true, 1}, {24, 24, true, 1}, {24, 3, false, 3},
      {1, 0, false, 1}, {3 * hw, 0, false, hw},
  };
  for (const Case& c : cases) {
    const TimeStepSchedule s = scheduleTimeSteps(c.steps, c.threads);
    EXPECT_EQ(s.serial, c.serial) << c.steps << " " << c.threads;
    EXPECT_EQ(s.chunk_count, c.chunks) << c.steps << " " << c.threads;
  }
}

// Every position runs once, in blocks of consecutive positions that each worker takes in
// increasing order; serially one block on the calling thread.
TEST(TimeStepBlocks, EveryPositionOnceInConsecutiveBlocksPerWorker) {
  std::vector<uint64_t> steps(100);
  for (std::size_t p = 0; p < steps.size(); ++p) steps[p] = (p * 7) % 13;
  for (const uint64_t threads : {1u, 0u, 3u, 8u, 200u}) {
    const TimeStepSchedule schedule = scheduleTimeSteps(steps.size(), threads);
    std::mutex mutex;
    std::vector<uint64_t> rows(steps.size(), 99);
    std::vector<int> runs(steps.size(), 0);
    std::map<std::thread::id, std::vector<uint64_t>> taken;  // first positions per worker
    runTimeStepBlocks(steps, schedule, [&](const NextTimeStepBlock& next) {
      StepBlock block;
      while (next(block)) {
        const std::lock_guard<std::mutex> lock(mutex);
        ASSERT_FALSE(block.rows.empty());
        for (std::size_t p = 0; p < block.rows.size(); ++p) {
          EXPECT_EQ(block.rows[p], block.rows[0] + p);
          rows[block.rows[p]] = block.items[p];
          ++runs[block.rows[p]];
        }
        taken[std::this_thread::get_id()].push_back(block.rows[0]);
      }
    });
    EXPECT_EQ(rows, steps) << threads;
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int r) { return r == 1; })) << threads;
    for (const auto& [id, firsts] : taken) EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end())) << threads;
    if (schedule.serial) {
      EXPECT_EQ(taken.size(), 1u);
      EXPECT_EQ(taken.count(std::this_thread::get_id()), 1u);
      EXPECT_EQ(taken.begin()->second.size(), 1u);
    } else if (schedule.chunk_count == 1) {  // one worker: on the calling thread
      EXPECT_EQ(taken.size(), 1u);
      EXPECT_EQ(taken.count(std::this_thread::get_id()), 1u);
    } else {
      EXPECT_LE(taken.size(), schedule.chunk_count) << threads;
      EXPECT_EQ(taken.count(std::this_thread::get_id()), 0u) << threads;
    }
  }
}

TEST(TimeStepBlocks, AWorkerHeldUpLeavesTheRestToTheOthers) {
  // The worker of position 0 waits until every other position ran: with a fixed share its part of
  // the list would wait with it.
  const std::vector<uint64_t> steps(64, 0);
  std::atomic<int> others{0};
  runTimeStepBlocks(steps, scheduleTimeSteps(steps.size(), 4), [&](const NextTimeStepBlock& next) {
    StepBlock block;
    while (next(block)) {
      for (const uint64_t p : block.rows) {
        if (p == 0) {
          while (others.load() < 64 - static_cast<int>(block.rows.size())) std::this_thread::yield();
        } else if (block.rows[0] != 0) {
          ++others;
        }
      }
    }
  });
  EXPECT_GE(others.load(), 64 - 16);
}

TEST(TimeStepBlocks, FailsWithTheErrorOfTheLowestFailedBlock) {
  const std::vector<uint64_t> steps(64, 0);
  for (const uint64_t threads : {1u, 3u, 8u}) {
    try {
      runTimeStepBlocks(steps, scheduleTimeSteps(steps.size(), threads), [&](const NextTimeStepBlock& next) {
        StepBlock block;
        while (next(block))
          for (const uint64_t p : block.rows)
            if (p == 9 || p == 13 || p == 40) throw std::runtime_error("step " + std::to_string(p));
      });
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "step 9") << threads;
    }
    // A worker that fails before taking a block fails the call as well.
    EXPECT_THROW(runTimeStepBlocks(steps, scheduleTimeSteps(steps.size(), threads),
                                   [&](const NextTimeStepBlock&) { throw std::runtime_error("no worker"); }),
                 std::runtime_error);
  }
}

}  // namespace tarvik

namespace tarvik {

// A run started from inside a body of another run runs its bodies one after the other on that
// body's thread: it never waits for the threads its caller holds, which would never come free.
TEST(ParallelRuns, ARunInsideABodyRunsOnThatBodysThread) {
  for (const auto& [outer_name, outer] : runners()) {
    for (const auto& inner_row : runners()) {
      const std::string& inner_name = inner_row.first;
      const Runner& inner = inner_row.second;
      std::mutex mutex;
      std::vector<int> runs(8 * 10, 0);
      int elsewhere = 0;
      outer(
          8,
          [&](int i) {
            const std::thread::id id = std::this_thread::get_id();
            inner(
                10,
                [&](int k) {
                  const std::lock_guard<std::mutex> lock(mutex);
                  ++runs[static_cast<std::size_t>(10 * i + k)];
                  if (std::this_thread::get_id() != id) ++elsewhere;
                },
                8);
          },
          4);
      const std::string name = outer_name + " in " + inner_name;
      EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int r) { return r == 1; })) << name;
      EXPECT_EQ(elsewhere, 0) << name;
    }
  }
}

TEST(ParallelRuns, AnErrorOfARunInsideABodyReachesTheCaller) {
  for (const auto& [name, outer] : runners()) {
    try {
      outer(
          8,
          [](int i) {
            parallelForEachIndex(
                0, 6,
                [&](int k) {
                  if (i == 5 && k == 3) throw std::runtime_error("inner 3 of 5");
                },
                4);
          },
          4);
      ADD_FAILURE() << "no error from " << name;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "inner 3 of 5") << name;
    }
  }
}

// Two callers at once: the bodies of each run wait until every body of both runs has started, so a
// run that waited for the threads the other run holds would never start (the deadline only ends
// the test instead of hanging it).
TEST(ParallelRuns, TwoCallersAtOnceBothRun) {
  constexpr int kThreads = 2;
  std::atomic<int> started{0};
  std::atomic<bool> late{false};
  const auto body = [&](int) {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (started.load() < 2 * kThreads) {
      if (std::chrono::steady_clock::now() > deadline) {
        late = true;
        return;
      }
      std::this_thread::yield();
    }
  };
  std::thread a([&] { parallelForEachIndex(0, kThreads, body, kThreads); });
  std::thread b([&] { parallelForEachIndex(0, kThreads, body, kThreads); });
  a.join();
  b.join();
  EXPECT_EQ(started.load(), 2 * kThreads);
  EXPECT_FALSE(late.load());
}

// Threads are kept from run to run, so what a thread keeps for itself (the factorisation's ordering,
// for one) is there again at the next run.
TEST(ParallelRuns, TheSameThreadsServeRunAfterRun) {
  const int n = std::min(4, defaultThreadCount());
  const auto threadsOfARun = [&] {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    parallelForPowerFlow(
        0, n,
        [&](int) {
          const std::lock_guard<std::mutex> lock(mutex);
          ids.insert(std::this_thread::get_id());
        },
        static_cast<uint64_t>(n));
    return ids;
  };
  const std::set<std::thread::id> first = threadsOfARun();
  EXPECT_EQ(first.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(threadsOfARun(), first);
}

// One step asked of every thread is threaded with one chunk; its single worker runs on the calling
// thread, which can lend the pool to the step.
TEST(TimeStepBlocks, ASingleWorkerRunsOnTheCallingThread) {
  const TimeStepSchedule schedule = scheduleTimeSteps(1, 0);
  EXPECT_FALSE(schedule.serial);
  EXPECT_EQ(schedule.chunk_count, 1u);
  std::vector<std::thread::id> workers;
  runTimeStepBlocks({7}, schedule, [&](const NextTimeStepBlock& next) {
    StepBlock block;
    while (next(block)) EXPECT_EQ(block.items, std::vector<uint64_t>{7});
    workers.push_back(std::this_thread::get_id());
  });
  EXPECT_EQ(workers, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// The threads for the steps of the calling thread: the count asked for (0: the hardware count),
// and 1 on a worker of a parallel run, whose steps run beside others already.
TEST(StepThreads, TheCountAskedForAndOneOnAWorker) {
  EXPECT_EQ(StepThreads{}.count, 1u);
  EXPECT_EQ(stepThreadsHere(3).count, 3u);
  EXPECT_EQ(stepThreadsHere(0).count, static_cast<uint64_t>(defaultThreadCount()));
  std::atomic<uint64_t> on_worker{99};
  parallelForEachIndex(0, 1, [&](int) { on_worker = stepThreadsHere(4).count; }, 1);
  EXPECT_EQ(on_worker, 1u);
}

// A thread counts as a worker only while it runs a run's tasks: after a run on threads of its own
// (more than the hardware has), a new thread, which the system may give the id of one of them,
// is no worker, nor is the caller.
TEST(StepThreads, AThreadStartedAfterARunsOwnThreadsIsNoWorker) {
  const int n = defaultThreadCount() + 2;
  std::atomic<int> on_worker{0};
  for (int run = 0; run < 3; ++run) {
    parallelForEachIndex(
        0, n,
        [&](int) {
          if (stepThreadsHere(3).count == 1) ++on_worker;
        },
        static_cast<uint64_t>(n));
  }
  EXPECT_EQ(on_worker.load(), 3 * n);
  for (int k = 0; k < 2 * n; ++k) {
    uint64_t count = 0;
    std::thread([&] { count = stepThreadsHere(3).count; }).join();
    EXPECT_EQ(count, 3u) << "thread " << k;
  }
  EXPECT_EQ(stepThreadsHere(3).count, 3u);
}

// Step tasks run in order on the calling thread with one thread and side by side with more,
// started from any task; either way every task runs once and the lowest failing task's error is the
// one reported, even when a higher one fails first.
TEST(StepThreads, StepTasksRunOnceAndFailWithTheLowestFailedTask) {
  for (const uint64_t threads : {1u, 4u}) {
    for (const int first : {0, 7}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, from task " + std::to_string(first));
      const StepThreads given{threads};
      std::vector<std::atomic<int>> runs(12);
      std::mutex mutex;
      std::set<std::thread::id> ids;
      std::vector<int> order;
      runStepTasks(
          12,
          [&](int k) {
            ++runs[static_cast<std::size_t>(k)];
            const std::lock_guard<std::mutex> lock(mutex);
            ids.insert(std::this_thread::get_id());
            order.push_back(k);
          },
          first, given);
      EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& r) { return r == 1; }));
      if (threads == 1) {
        EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
      } else {
        EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
        EXPECT_LE(ids.size(), threads);
      }
      try {
        runStepTasks(
            12, [&](int k) { if (k == 9 || k == 5) throw std::runtime_error("task " + std::to_string(k)); }, first,
            given);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "task 5");
      }
    }
  }
}

// Threads woken for a step look for its tasks for a while and then wait again; a step whose tasks
// never come leaves the pool as it found it.
TEST(StepThreads, WokenThreadsServeTheNextRunWhenever) {
  for (const int pause_ms : {0, 30}) {
    SCOPED_TRACE(pause_ms);
    const StepThreads given{4};
    wakeStepThreads(given);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    std::vector<std::atomic<int>> runs(6);
    runStepTasks(6, [&](int k) { ++runs[static_cast<std::size_t>(k)]; }, 0, given);
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& r) { return r == 1; }));
  }
  wakeStepThreads(StepThreads{4});
}

}  // namespace tarvik
