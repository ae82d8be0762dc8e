#include "power_flow/parallel_for.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>

namespace tarvik {

namespace {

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
  if (workers == 1) {
    // A single worker runs on the calling thread, which can then lend the pool to its steps.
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
