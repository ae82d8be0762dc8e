#include "common/worker_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/utils.h"

namespace tarvik {

uint64_t threadCountOrDefault(uint64_t n) {
  return n == 0 ? static_cast<uint64_t>(defaultThreadCount()) : n;
}

namespace {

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

// The ids of the threads that run tasks of runTasks, each from its start to its end: a parallel run
// started from one of them runs its tasks one after the other on that thread (the machine is
// already busy with the outer run, and a pool thread waiting for the pool would never see it
// free). An id leaves before its thread ends, so a later thread that the system gives the same id
// is not taken for a worker.
class WorkerIds {
 public:
  void add(std::thread::id id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ids_.push_back(id);
  }
  void remove(std::thread::id id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it != ids_.end()) ids_.erase(it);
  }
  bool contains(std::thread::id id) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::thread::id> ids_;
};

// The calling thread counts among the workers while this lives.
class WorkerScope {
 public:
  explicit WorkerScope(WorkerIds& ids) : ids_(ids) { ids_.add(std::this_thread::get_id()); }
  ~WorkerScope() { ids_.remove(std::this_thread::get_id()); }
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;

 private:
  WorkerIds& ids_;
};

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
  // The threads running tasks: the pool's own and those of the runs that start threads of their
  // own (a child made by fork() starts with none, as its pool is a new one).
  WorkerIds& workers() { return workers_; }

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
    started_.store(generation_, std::memory_order_release);
    lock.unlock();
    start_.notify_all();
    lock.lock();
    finished_.wait(lock, [&] { return pending_ == 0; });
    task_ = nullptr;
    errors_ = nullptr;
  }

  // Wakes the threads waiting for a run and keeps them looking for one, without sleeping, for
  // `period`: a run that starts by then finds them running instead of waiting for the system
  // to schedule them (which on a virtual machine can take milliseconds).
  void wake(std::chrono::microseconds period) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++wake_count_;
      awake_until_ = std::chrono::steady_clock::now() + period;
    }
    start_.notify_all();
  }

 private:
  void serve(std::size_t index, std::uint64_t seen) {
    // Before the thread can see a run, so that every task it runs finds it listed.
    const WorkerScope scope(workers_);
    std::uint64_t seen_wake = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      start_.wait(lock, [&] { return stop_ || generation_ != seen || wake_count_ != seen_wake; });
      if (stop_) return;
      if (generation_ == seen) {
        seen_wake = wake_count_;
        const auto until = awake_until_;
        lock.unlock();
        while (started_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
        }
        lock.lock();
        continue;
      }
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
  WorkerIds workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable finished_;
  const Task* task_ = nullptr;
  std::vector<std::exception_ptr>* errors_ = nullptr;
  std::size_t count_ = 0;
  std::size_t pending_ = 0;
  std::uint64_t generation_ = 0;
  std::atomic<std::uint64_t> started_{0};  // generation_, for threads looking for a run unlocked
  std::uint64_t wake_count_ = 0;
  std::chrono::steady_clock::time_point awake_until_;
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

// Whether the calling thread runs tasks of a run (of the pool or of its own threads).
bool onWorkerThread() { return poolHolder().pool().workers().contains(std::this_thread::get_id()); }

// runTasks on threads of their own, started for this run and joined at its end; the pool lists
// them among its workers while they run.
void runOnNewThreads(std::size_t count, const Task& task, std::vector<std::exception_ptr>& errors) {
  WorkerIds& workers = poolHolder().pool().workers();
  const auto run = [&](std::size_t k) {
    const WorkerScope scope(workers);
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
  if (onWorkerThread()) {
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

// How long threads woken for a step keep looking for its tasks (without sleeping) before they
// wait again.
constexpr std::chrono::microseconds kWakePeriod{10000};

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

}  // namespace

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

StepThreads stepThreadsHere(uint64_t n) {
  return {.count = onWorkerThread() ? 1 : std::max<uint64_t>(threadCountOrDefault(n), 1)};
}

void wakeStepThreads(StepThreads threads) {
  // The pool serves up to the hardware thread count; more threads are started for a run anyway.
  if (threads.count > 1 && threads.count <= static_cast<uint64_t>(defaultThreadCount())) {
    poolHolder().pool().wake(kWakePeriod);
  }
}

void runStepTasks(int count, const std::function<void(int)>& task, int first, StepThreads threads) {
  if (threads.count > 1 && count > 1) {
    // Every task runs, so the lowest failing one is known whatever order they start in.
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
    parallelForEachIndex(
        0, count,
        [&](int p) {
          runTask(task, static_cast<std::size_t>((first + p) % count), errors);
        },
        threads.count);
    rethrowFirst(errors);
    return;
  }
  for (int k = 0; k < count; ++k) task(k);
}

}  // namespace tarvik
