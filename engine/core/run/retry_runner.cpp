#include "run/retry_runner.h"

#include <algorithm>

namespace tarvik {

bool WorkerRetries::runOne(Batch& batch) {
  const std::size_t k = batch.next.fetch_add(1);
  if (k >= batch.count) return false;
  std::exception_ptr error;
  try {
    (*batch.task)(k);
  } catch (...) {
    error = std::current_exception();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (error && !batch.error) batch.error = error;
    ++batch.done;
  }
  changed_.notify_all();
  return true;
}

std::shared_ptr<WorkerRetries::Batch> WorkerRetries::waitingBatch() const {
  for (const std::shared_ptr<Batch>& batch : batches_) {
    if (batch->next.load() < batch->count) return batch;
  }
  return nullptr;
}

void WorkerRetries::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  const auto batch = std::make_shared<Batch>();
  batch->count = count;
  batch->task = &task;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    batches_.push_back(batch);
    posted_.store(batches_.size());
  }
  changed_.notify_all();
  while (runOne(*batch)) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  batches_.erase(std::find(batches_.begin(), batches_.end(), batch));
  posted_.store(batches_.size());
  changed_.wait(lock, [&] { return batch->done == batch->count; });
  if (batch->error) std::rethrow_exception(batch->error);
}

void WorkerRetries::help() {
  while (posted_.load() != 0) {
    std::shared_ptr<Batch> batch;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      batch = waitingBatch();
    }
    if (!batch) return;
    runOne(*batch);
  }
}

void WorkerRetries::startWorker() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++active_;
}

// A worker that ends while others still run keeps taking their tries. One that starts after every
// worker before it has ended only loses their help, never waits for it.
void WorkerRetries::finishWorker() {
  std::unique_lock<std::mutex> lock(mutex_);
  --active_;
  changed_.notify_all();
  while (true) {
    changed_.wait(lock, [&] { return active_ == 0 || waitingBatch() != nullptr; });
    const std::shared_ptr<Batch> batch = waitingBatch();
    if (!batch) return;  // every worker has ended: nothing more can be posted
    lock.unlock();
    runOne(*batch);
    lock.lock();
  }
}

}  // namespace tarvik
