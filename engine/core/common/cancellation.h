#pragma once

#include <stdexcept>

namespace tarvik {

// A stop request for the long runs in progress, made from outside the engine (the Python module
// makes one when Ctrl-C arrives during a run). Drivers call throwIfCancelled() between their
// items (time steps, outages, optimisation iterations, continuation points), on whichever thread
// runs the item; a run that finds the request fails with RunCancelled before writing anything the
// caller holds, so its circuit and files stay as they were. The request is process-wide: every
// run in progress stops. It is cleared by whoever made it.
class RunCancelled : public std::runtime_error {
 public:
  RunCancelled() : std::runtime_error("the run was cancelled") {}
};

// Async-signal-safe: a signal handler may call it.
void requestCancel() noexcept;
void clearCancel() noexcept;
bool cancelRequested() noexcept;
void throwIfCancelled();

}  // namespace tarvik
