#pragma once

// How Python calls a long run: the engine works with the GIL released, so other Python threads
// go on, and Ctrl-C stops it between its items (time steps, outages, optimisation iterations,
// continuation points) with KeyboardInterrupt. The run's arguments are converted before, under
// the GIL; the run writes nothing the caller holds until it returns.
//
// While any run is in progress, every change to an object a run may read (a grid-model object, a
// profile, a numeric circuit, an options object: their property setters and their set..., add...,
// delete... methods) is refused with RuntimeError, so no run ever reads a model that another
// thread is changing. The refusal is process-wide, because one device may be held by several
// circuits.

#include <pybind11/pybind11.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarvik::bindings {

namespace py = pybind11;

// Counts the runs in progress for as long as it lives; made under the GIL.
class RunInProgress {
 public:
  RunInProgress();
  ~RunInProgress();
  RunInProgress(const RunInProgress&) = delete;
  RunInProgress& operator=(const RunInProgress&) = delete;
};

// While it lives on the main thread, Ctrl-C (SIGINT) also asks the engine to stop; Python's own
// handler still receives the signal. Elsewhere it does nothing (Python delivers Ctrl-C to the
// main thread only).
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Under the GIL, after the run: raises what Python's handler makes of a Ctrl-C that came during
  // the run (KeyboardInterrupt by default), or KeyboardInterrupt when the run was stopped.
  void raiseIfInterrupted(bool run_stopped);

 private:
  bool installed_ = false;
};

// Whether the run stopped on a cancellation; any other failure is rethrown as it is.
bool runStopped(const std::exception_ptr& error);

// Calls run() with the GIL released and returns its value.
template <typename Run>
auto callReleased(Run&& run) -> std::invoke_result_t<Run&> {
  using Value = std::invoke_result_t<Run&>;
  RunInProgress counted;
  InterruptWatch watch;
  std::exception_ptr error;
  if constexpr (std::is_void_v<Value>) {
    {
      py::gil_scoped_release released;
      try {
        run();
      } catch (...) {
        error = std::current_exception();
      }
    }
    watch.raiseIfInterrupted(error && runStopped(error));
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<Value> value;
    {
      py::gil_scoped_release released;
      try {
        value.emplace(run());
      } catch (...) {
        error = std::current_exception();
      }
    }
    watch.raiseIfInterrupted(error && runStopped(error));
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

// The function F with the GIL released around it, as a function of the same signature:
//   m.def("runPowerFlow", released<&runPowerFlow>(), ...);
template <auto F>
struct Released;
template <typename R, typename... Args, R (*F)(Args...)>
struct Released<F> {
  static R call(Args... args) {
    return callReleased([&]() -> R { return F(std::forward<Args>(args)...); });
  }
};
template <auto F>
constexpr auto released() {
  return &Released<F>::call;
}

// Wraps the mutators of the module's classes with the check above; called last at module load.
void registerModelEditGuards(py::module_& m);

}  // namespace tarvik::bindings
