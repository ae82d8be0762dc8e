#include "power_flow/parallel_for.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

#include "common/utils.h"

namespace tarvik {

namespace {

uint64_t threadCountOrDefault(uint64_t n) {
  return n == 0 ? static_cast<uint64_t>(defaultThreadCount()) : n;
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
class SingleBlasThread {
 public:
  SingleBlasThread() {
    set_ = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    auto get = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    if (set_ == nullptr || get == nullptr) return;
    previous_ = get();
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

  std::vector<std::thread> threads;
  threads.reserve(ranges.size());
  try {
    for (WorkerRange& range : ranges) threads.emplace_back(runRange, std::ref(range), std::cref(body));
  } catch (...) {
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();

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

  std::vector<std::thread> threads;
  threads.reserve(c);
  try {
    for (uint64_t k = 0; k < c; ++k) threads.emplace_back(work);
  } catch (...) {
    next.store(end);  // the started threads take no new index
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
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
  // About four blocks per worker, at most 16 steps each.
  const uint64_t size = schedule.serial ? std::max<uint64_t>(n, 1) : std::clamp<uint64_t>(n / (4 * workers), 1, 16);
  std::atomic<uint64_t> next_first{0};
  const auto take = [&](TimeIndexChunk& block, uint64_t& first) {
    first = next_first.fetch_add(size, std::memory_order_relaxed);
    if (first >= n) return false;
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
