#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "run/retry_runner.h"

namespace tarvik {

namespace {

// Workers of a run, each holding a Worker (all of them before any body starts) and running body.
void runWorkers(WorkerRetries& retries, std::size_t workers, const std::function<void(std::size_t)>& body) {
  std::latch started(static_cast<std::ptrdiff_t>(workers));
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      const WorkerRetries::Worker lent(retries);
      started.arrive_and_wait();
      body(w);
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

TEST(WorkerRetries, EveryTryRunsOnceAndWorkersThatEndedTakeTheTriesOfOneStillRunning) {
  WorkerRetries retries;
  constexpr std::size_t kTries = 12;
  std::vector<std::atomic<int>> runs(kTries);
  std::mutex mutex;
  std::set<std::thread::id> takers;
  std::atomic<int> ended{0};
  const auto others_took_one = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return takers.size() > 1;
  };
  runWorkers(retries, 3, [&](std::size_t w) {
    if (w != 0) {  // workers 1 and 2 have no items of their own: they end at once
      ++ended;
      return;
    }
    // Worker 0 meets its hard item once the others have ended, as the last item of a run.
    while (ended.load() < 2) std::this_thread::yield();
    retries.run(kTries, [&](std::size_t k) {
      ++runs[k];
      {
        const std::lock_guard<std::mutex> lock(mutex);
        takers.insert(std::this_thread::get_id());
      }
      // The first try lasts until another thread has taken one (or long enough to fail).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (k == 0 && !others_took_one() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  });
  for (std::size_t k = 0; k < kTries; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
  EXPECT_TRUE(others_took_one()) << "the ended workers took none of the tries";
}

TEST(WorkerRetries, WorkersTakeEachOthersTriesBetweenTheirItemsAndRunOnAlone) {
  // Table: how many workers, how many items each, how many tries an item posts.
  struct Case {
    std::size_t workers, items, tries;
  };
  for (const Case c : {Case{1, 5, 4}, Case{4, 20, 7}, Case{8, 3, 1}, Case{6, 10, 0}}) {
    WorkerRetries retries;
    std::atomic<std::size_t> total{0};
    std::atomic<std::size_t> own_items{0};
    runWorkers(retries, c.workers, [&](std::size_t) {
      for (std::size_t item = 0; item < c.items; ++item) {
        retries.help();
        ++own_items;
        std::vector<int> seen(c.tries, 0);
        retries.run(c.tries, [&](std::size_t k) {
          ++seen[k];
          ++total;
        });
        for (std::size_t k = 0; k < c.tries; ++k) ASSERT_EQ(seen[k], 1);
      }
    });
    EXPECT_EQ(own_items.load(), c.workers * c.items);
    EXPECT_EQ(total.load(), c.workers * c.items * c.tries);
  }
  // Without any worker the caller runs every try itself.
  WorkerRetries alone;
  std::vector<int> seen(5, 0);
  alone.run(5, [&](std::size_t k) { ++seen[k]; });
  EXPECT_EQ(seen, std::vector<int>(5, 1));
}

TEST(WorkerRetries, AnErrorOfATryIsThrownOnceEveryTryHasReturned) {
  WorkerRetries retries;
  std::atomic<int> returned{0};
  std::atomic<bool> thrown{false};
  runWorkers(retries, 3, [&](std::size_t w) {
    if (w != 0) return;
    try {
      retries.run(6, [&](std::size_t k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++returned;
        if (k == 2) throw std::runtime_error("try 2 failed");
      });
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "try 2 failed");
      EXPECT_EQ(returned.load(), 6);
      thrown = true;
    }
  });
  EXPECT_TRUE(thrown.load());
}

}  // namespace tarvik
