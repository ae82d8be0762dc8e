#include "run/parallel_for.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>
#include <optional>

#include "common/cancellation.h"
#include "common/progress_bar.h"
#include "run/retry_runner.h"

namespace tarvik {

namespace {

// The most steps a worker takes at once from a series: small enough that the blocks left at the
// end of a run still spread over every worker.
constexpr uint64_t kLargestBlock = 16;

// The BLAS threads of one run: kept to one while the steps run, then restored. The solves of a
// step are small sparse ones, where a BLAS thread pool only spins; and on worker threads every
// worker would start a pool of its own. Found at run time, so any BLAS serves.
// Looked up once per process: a look-up walks every loaded library.
class SingleBlasThread {
 public:
  SingleBlasThread() {
    struct Blas {
      void (*set)(int) = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
      int (*get)() = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    };
    static const Blas blas;
    if (blas.set == nullptr || blas.get == nullptr) return;
    set_ = blas.set;
    previous_ = blas.get();
    if (previous_ > 1) set_(1);
  }
  ~SingleBlasThread() {
    if (set_ != nullptr && previous_ > 1) set_(previous_);
  }
  SingleBlasThread(const SingleBlasThread&) = delete;
  SingleBlasThread& operator=(const SingleBlasThread&) = delete;

 private:
  void (*set_)(int) = nullptr;
  int previous_ = 0;
};

}  // namespace

std::vector<uint64_t> getTimeIndices(const std::vector<uint64_t>& time_indices, uint64_t nt) {
  if (!time_indices.empty()) return time_indices;
  std::vector<uint64_t> all(nt);
  std::iota(all.begin(), all.end(), uint64_t{0});
  return all;
}

TimeStepSchedule scheduleTimeSteps(uint64_t n_steps, uint64_t n_threads) {
  TimeStepSchedule schedule;
  if (n_threads == 1 || n_steps <= n_threads) return schedule;
  schedule.serial = false;
  schedule.chunk_count = std::min(threadCountOrDefault(n_threads), n_steps);
  return schedule;
}

namespace {

// runTimeStepBlocks on the given number of workers (1: on the calling thread), worker(w, next)
// running as worker number w.
void runBlockWorkers(const std::vector<uint64_t>& steps, bool serial, uint64_t workers,
                     const std::function<void(uint64_t, const NextTimeStepBlock&)>& worker,
                     LoopBlas blas = LoopBlas::SingleThread) {
  std::optional<SingleBlasThread> single_blas_thread;
  if (blas == LoopBlas::SingleThread) single_blas_thread.emplace();
  const uint64_t n = steps.size();
  // A block is half a worker's share of the steps left, at most 16 steps: blocks shrink to one
  // step as the list runs out, so the workers end at about the same time.
  const uint64_t share = 2 * workers;
  std::atomic<uint64_t> next_first{0};
  const auto take = [&](StepBlock& block, uint64_t& first) {
    first = next_first.load(std::memory_order_relaxed);
    uint64_t size = 0;
    do {
      if (first >= n) return false;
      size = serial ? n - first : std::clamp<uint64_t>((n - first) / share, 1, kLargestBlock);
    } while (!next_first.compare_exchange_weak(first, first + size, std::memory_order_relaxed));
    const uint64_t last = std::min(first + size, n);
    block.items.assign(steps.begin() + static_cast<std::ptrdiff_t>(first),
                              steps.begin() + static_cast<std::ptrdiff_t>(last));
    block.rows.resize(last - first);
    std::iota(block.rows.begin(), block.rows.end(), first);
    return true;
  };
  if (workers == 1) {
    // A single worker runs on the calling thread, which can then lend the pool to its steps.
    uint64_t first = 0;
    worker(0, [&](StepBlock& block) { return take(block, first); });
    return;
  }
  std::mutex error_mutex;
  std::exception_ptr error;
  uint64_t failed_first = n + 1;  // a worker that fails before its first block reports n
  parallelForEachIndex(
      0, static_cast<int>(workers),
      [&](int w) {
        uint64_t first = n;  // of the block taken last
        try {
          worker(static_cast<uint64_t>(w), [&](StepBlock& block) { return take(block, first); });
        } catch (...) {
          const std::lock_guard<std::mutex> lock(error_mutex);
          if (first < failed_first) {
            failed_first = first;
            error = std::current_exception();
          }
        }
      },
      workers);
  // Blocks are taken in increasing order, so every block not run lies above every block that
  // was: the lowest failed block seen holds the lowest failing step.
  if (error) std::rethrow_exception(error);
}

}  // namespace

void runTimeStepBlocks(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                       const std::function<void(const NextTimeStepBlock&)>& worker) {
  const uint64_t workers = schedule.serial ? 1 : std::min<uint64_t>(schedule.chunk_count, steps.size());
  runBlockWorkers(steps, schedule.serial, workers, [&](uint64_t, const NextTimeStepBlock& next) { worker(next); });
}

uint64_t timeStepWorkerCount(uint64_t n_steps, const TimeStepSchedule& schedule) {
  if (schedule.serial) return 1;
  return std::max<uint64_t>(std::min({schedule.chunk_count, n_steps, threadCountOrDefault(0)}), 1);
}

void runTimeStepLoop(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule, ProgressBar& bar,
                     const std::function<void(const TimeStep&)>& step) {
  runTimeStepLoopOfWorkers(steps, schedule, {.step = step, .bar = &bar});
}

void runTimeStepLoopOfWorkers(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                              const TimeStepLoopWork& work) {
  if (steps.empty()) return;
  runBlockWorkers(
      steps, schedule.serial, timeStepWorkerCount(steps.size(), schedule),
      [&](uint64_t worker, const NextTimeStepBlock& next) {
        std::optional<WorkerRetries::Worker> lent;
        if (work.retries != nullptr) lent.emplace(*work.retries);
        if (work.begin) work.begin(worker);
        StepBlock block;
        while (next(block)) {
          for (std::size_t p = 0; p < block.items.size(); ++p) {
            throwIfCancelled();
            if (work.retries != nullptr) work.retries->help();
            work.step({.time_index = block.items[p], .row = block.rows[p], .worker = worker});
            if (work.bar != nullptr) work.bar->tick();
          }
        }
        if (work.end) work.end(worker);
      },
      work.blas);
}

}  // namespace tarvik
