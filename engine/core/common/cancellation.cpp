#include "common/cancellation.h"

#include <atomic>

namespace tarvik {

namespace {
// Process-wide by nature: Ctrl-C reaches the process, not a run, and every run in flight stops.
// Lock-free, so that setting it from a signal handler is safe.
std::atomic<bool> cancel_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void requestCancel() noexcept { cancel_requested.store(true, std::memory_order_relaxed); }

void clearCancel() noexcept { cancel_requested.store(false, std::memory_order_relaxed); }

bool cancelRequested() noexcept { return cancel_requested.load(std::memory_order_relaxed); }

void throwIfCancelled() {
  if (cancelRequested()) throw RunCancelled();
}

}  // namespace tarvik
