#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvik {

// Runs the tries of an island's retry order that do not depend on each other side by side, on
// threads the caller's run lends: run(count, task) calls task(k) once for every k below count,
// some of them perhaps on other threads, and returns once every call has returned; the first
// error of a call is thrown then. Each call writes only what belongs to its own k.
class RetryRunner {
 public:
  virtual ~RetryRunner() = default;
  virtual void run(std::size_t count, const std::function<void(std::size_t)>& task) = 0;
};

// The workers of one parallel run lending themselves to each other's retry orders. A worker whose
// solve needs the retry order posts its tries (run), takes them itself until none is left to take,
// and waits for those others took. Every worker takes posted tries before each item of its own
// (help), and, once its items are done, keeps taking them until every worker is done (Worker's
// end), so a hard item met late in the run does not leave one thread working alone on all its tries.
class WorkerRetries final : public RetryRunner {
 public:
  // Each worker of the run holds a Worker while it runs.
  WorkerRetries() = default;

  void run(std::size_t count, const std::function<void(std::size_t)>& task) override;

  // Runs the tries other workers posted that nobody has taken yet.
  void help();

  // Held by a worker while it runs its items; its end helps until every worker has ended.
  class Worker {
   public:
    explicit Worker(WorkerRetries& retries) : retries_(retries) { retries_.startWorker(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { retries_.finishWorker(); }

   private:
    WorkerRetries& retries_;
  };

 private:
  struct Batch {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* task = nullptr;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;  // under the mutex
    std::exception_ptr error;
  };

  // Runs one untaken try of `batch`; false when every one is taken.
  bool runOne(Batch& batch);
  // A batch with an untaken try, or null; under the mutex.
  std::shared_ptr<Batch> waitingBatch() const;
  void startWorker();
  void finishWorker();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Batch>> batches_;
  std::atomic<std::size_t> posted_{0};  // batches_.size(), read without the mutex
  std::size_t active_ = 0;  // workers holding a Worker, under the mutex
};

}  // namespace tarvik
