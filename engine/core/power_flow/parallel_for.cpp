#include "power_flow/parallel_for.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "common/utils.h"

namespace tarvik {

namespace {

uint64_t threadCountOrDefault(uint64_t n) {
  return n == 0 ? static_cast<uint64_t>(defaultThreadCount()) : n;
}

// Set on the threads that run tasks of runTasks: a parallel run started from one of them runs its
// tasks one after the other on that thread (the machine is already busy with the outer run, and a
// pool thread waiting for the pool would never see it free).
thread_local bool on_worker_thread = false;

using Task = std::function<void(std::size_t)>;

// Runs task(k) on the current thread, keeping its error in errors[k].
void runTask(const Task& task, std::size_t k, std::vector<std::exception_ptr>& errors) {
  try {
    task(k);
  } catch (...) {
    errors[k] = std::current_exception();
  }
}

// The error of the lowest task that failed, if any.
void rethrowFirst(const std::vector<std::exception_ptr>& errors) {
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// Threads kept from run to run, so that a run neither starts threads nor finds them cold: what a
// thread keeps for itself from one solve to the next (the Jacobian's pattern, the factorisation's
// ordering, its allocator's memory) is still there at the next run. Task k of a run goes to
// thread k. One run at a time.
class WorkerPool {
 public:
  WorkerPool() : owner_(getpid()) {}
  ~WorkerPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process that started the threads: a child made by fork() has none of them.
  pid_t owner() const { return owner_; }
  std::mutex& busy() { return busy_; }

  // Runs task(k) for every k in [0, count) on threads 0..count-1, starting the ones missing, and
  // returns when every task has returned. The caller holds busy().
  void run(std::size_t count, const Task& task, std::vector<std::exception_ptr>& errors) {
    while (threads_.size() < count) {
      // No run is going on, so the generation a new thread starts from is the current one.
      threads_.emplace_back(&WorkerPool::serve, this, threads_.size(), generation_);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    errors_ = &errors;
    count_ = count;
    pending_ = count;
    ++generation_;
    lock.unlock();
    start_.notify_all();
    lock.lock();
    finished_.wait(lock, [&] { return pending_ == 0; });
    task_ = nullptr;
    errors_ = nullptr;
  }

 private:
  void serve(std::size_t index, std::uint64_t seen) {
    on_worker_thread = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (index >= count_) continue;
      const Task& task = *task_;
      std::vector<std::exception_ptr>& errors = *errors_;
      lock.unlock();
      runTask(task, index, errors);
      lock.lock();
      if (--pending_ == 0) finished_.notify_one();
    }
  }

  const pid_t owner_;
  std::mutex busy_;  // held by the caller of a run
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable finished_;
  const Task* task_ = nullptr;
  std::vector<std::exception_ptr>* errors_ = nullptr;
  std::size_t count_ = 0;
  std::size_t pending_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The process's pool, made at its first run and stopped (its threads joined) when the library is
// unloaded. A child made by fork() leaves its parent's pool alone (its threads, mutexes and
// condition variables belong to the parent) and makes its own.
class PoolHolder {
 public:
  ~PoolHolder() {
    if (pool_ != nullptr && pool_->owner() != getpid()) static_cast<void>(pool_.release());
  }
  WorkerPool& pool() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pool_ != nullptr && pool_->owner() != getpid()) static_cast<void>(pool_.release());
    if (pool_ == nullptr) pool_ = std::make_unique<WorkerPool>();
    return *pool_;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<WorkerPool> pool_;
};

PoolHolder& poolHolder() {
  static PoolHolder holder;
  return holder;
}

// runTasks on threads of their own, started for this run and joined at its end.
void runOnNewThreads(std::size_t count, const Task& task, std::vector<std::exception_ptr>& errors) {
  const auto run = [&](std::size_t k) {
    on_worker_thread = true;
    runTask(task, k, errors);
  };
  std::vector<std::thread> threads;
  threads.reserve(count);
  try {
    for (std::size_t k = 0; k < count; ++k) threads.emplace_back(run, k);
  } catch (...) {
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
}

// Runs task(k) for every k in [0, count) at once, each on a thread of its own other than the
// calling one, and returns when every task has returned; then an error of a task fails the call
// with the error of the lowest task that failed. Inside a task of another run the tasks run one
// after the other on the calling thread. The pool's threads serve up to the hardware thread count
// when the pool is free; a larger run, or one started while another holds the pool, starts threads
// of its own.
void runTasks(std::size_t count, const Task& task) {
  std::vector<std::exception_ptr> errors(count);
  if (on_worker_thread) {
    for (std::size_t k = 0; k < count; ++k) runTask(task, k, errors);
  } else if (count <= static_cast<std::size_t>(defaultThreadCount())) {
    WorkerPool& pool = poolHolder().pool();
    std::unique_lock<std::mutex> busy(pool.busy(), std::try_to_lock);
    if (busy.owns_lock()) {
      pool.run(count, task, errors);
    } else {
      runOnNewThreads(count, task, errors);
    }
  } else {
    runOnNewThreads(count, task, errors);
  }
  rethrowFirst(errors);
}

// One worker's share: its index range and the first error it met, with the index that raised it.
struct WorkerRange {
  int start = 0;
  int stop = 0;
  std::exception_ptr error;
  int failed_index = 0;
};

void runRange(WorkerRange& range, const std::function<void(int)>& body) {
  for (int i = range.start; i < range.stop; ++i) {
    try {
      body(i);
    } catch (...) {
      range.error = std::current_exception();
      range.failed_index = i;
      return;
    }
  }
}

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

std::deque<TimeIndexChunk> splitTimeIndices(const std::vector<uint64_t>& steps, uint64_t n) {
  n = threadCountOrDefault(n);
  const uint64_t length = steps.size();
  uint64_t size = length / n;
  if (size == 0) {
    size = 1;
    n = length;
  }
  std::deque<TimeIndexChunk> chunks(n);
  for (uint64_t j = 0; j < n; ++j) {
    const uint64_t first = j * size;
    const uint64_t last = j + 1 == n ? length : first + size;
    TimeIndexChunk& chunk = chunks[j];
    chunk.time_indices.assign(steps.begin() + first, steps.begin() + last);
    chunk.positions.resize(last - first);
    std::iota(chunk.positions.begin(), chunk.positions.end(), first);
  }
  return chunks;
}

void parallelForPowerFlow(int begin, int end, const std::function<void(int)>& body, uint64_t n) {
  if (begin >= end) return;
  const uint64_t c = threadCountOrDefault(n);
  int d = static_cast<int>(std::floor(static_cast<double>(end - begin + 1) / static_cast<double>(c) + 0.5));
  d = std::max(d, 1);

  std::vector<WorkerRange> ranges;
  ranges.reserve(c + 1);
  for (int start = begin; start < end;) {
    // c - 1 threads of d indices, then one thread for whatever is left.
    const bool last = ranges.size() + 1 >= c;
    const int stop = last ? end : std::min(start + d, end);
    ranges.push_back({start, stop, nullptr, 0});
    start = stop;
  }

  runTasks(ranges.size(), [&](std::size_t k) { runRange(ranges[k], body); });

  // Ranges are ascending, so the first failed range holds the lowest failed index.
  for (const WorkerRange& range : ranges) {
    if (range.error) std::rethrow_exception(range.error);
  }
}

void parallelForEachIndex(int begin, int end, const std::function<void(int)>& body, uint64_t n) {
  if (begin >= end) return;
  const auto count = static_cast<uint64_t>(end - begin);
  const uint64_t c = std::min(threadCountOrDefault(n), count);

  std::atomic<int64_t> next{begin};
  std::mutex error_mutex;
  std::exception_ptr error;
  int failed_index = end;
  const auto work = [&] {
    for (int64_t k = next.fetch_add(1, std::memory_order_relaxed); k < end;
         k = next.fetch_add(1, std::memory_order_relaxed)) {
      const auto i = static_cast<int>(k);
      try {
        body(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(error_mutex);
        if (i < failed_index) {
          failed_index = i;
          error = std::current_exception();
        }
        return;
      }
    }
  };

  runTasks(c, [&](std::size_t) { work(); });
  // Indices are handed out in increasing order, so every index not run lies above every index
  // that was: the lowest failure seen is the lowest failing index.
  if (error) std::rethrow_exception(error);
}

TimeStepSchedule scheduleTimeSteps(uint64_t n_steps, uint64_t n_threads) {
  TimeStepSchedule schedule;
  if (n_threads == 1 || n_steps <= n_threads) return schedule;
  schedule.serial = false;
  schedule.chunk_count = std::min(threadCountOrDefault(n_threads), n_steps);
  return schedule;
}

void runTimeStepChunks(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                       const std::function<void(const TimeIndexChunk&)>& run_chunk) {
  const SingleBlasThread single_blas_thread;
  if (schedule.serial) {
    TimeIndexChunk all;
    all.time_indices = steps;
    all.positions = getTimeIndices({}, steps.size());
    run_chunk(all);
    return;
  }
  const std::deque<TimeIndexChunk> chunks = splitTimeIndices(steps, schedule.chunk_count);
  parallelForPowerFlow(
      0, static_cast<int>(chunks.size()), [&](int c) { run_chunk(chunks[static_cast<std::size_t>(c)]); }, 0);
}

void runTimeStepBlocks(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                       const std::function<void(const NextTimeStepBlock&)>& worker) {
  const SingleBlasThread single_blas_thread;
  const uint64_t n = steps.size();
  const uint64_t workers = schedule.serial ? 1 : std::min<uint64_t>(schedule.chunk_count, n);
  // A block is half a worker's share of the steps left, at most 16 steps: blocks shrink to one
  // step as the list runs out, so the workers end at about the same time.
  const uint64_t share = 2 * workers;
  std::atomic<uint64_t> next_first{0};
  const auto take = [&](TimeIndexChunk& block, uint64_t& first) {
    first = next_first.load(std::memory_order_relaxed);
    uint64_t size = 0;
    do {
      if (first >= n) return false;
      size = schedule.serial ? n - first : std::clamp<uint64_t>((n - first) / share, 1, 16);
    } while (!next_first.compare_exchange_weak(first, first + size, std::memory_order_relaxed));
    const uint64_t last = std::min(first + size, n);
    block.time_indices.assign(steps.begin() + static_cast<std::ptrdiff_t>(first),
                              steps.begin() + static_cast<std::ptrdiff_t>(last));
    block.positions.resize(last - first);
    std::iota(block.positions.begin(), block.positions.end(), first);
    return true;
  };
  if (schedule.serial) {
    uint64_t first = 0;
    worker([&](TimeIndexChunk& block) { return take(block, first); });
    return;
  }
  std::mutex error_mutex;
  std::exception_ptr error;
  uint64_t failed_first = n + 1;  // a worker that fails before its first block reports n
  parallelForEachIndex(
      0, static_cast<int>(workers),
      [&](int) {
        uint64_t first = n;  // of the block taken last
        try {
          worker([&](TimeIndexChunk& block) { return take(block, first); });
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

void runTimeSteps(const std::vector<uint64_t>& steps, const TimeStepSchedule& schedule,
                  const std::function<void(std::size_t)>& run_step) {
  const SingleBlasThread single_blas_thread;
  if (schedule.serial) {
    for (std::size_t p = 0; p < steps.size(); ++p) run_step(p);
    return;
  }
  parallelForEachIndex(
      0, static_cast<int>(steps.size()), [&](int p) { run_step(static_cast<std::size_t>(p)); }, schedule.chunk_count);
}

}  // namespace tarvik
