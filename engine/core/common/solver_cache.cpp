/*
 * Reports how many workspaces are kept and bounds that number.
 */
#include "common/solver_cache.h"

#include <algorithm>
#include <thread>

namespace tarvik {

std::size_t SolverCache::size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return kept_.size();
}

// hardware_concurrency may return 0, which gives a capacity of 2.
std::size_t SolverCache::capacity() { return std::max(1u, std::thread::hardware_concurrency()) + 1; }

}  // namespace tarvik
