#pragma once

// How Python calls a long run: the engine works with the GIL released, so other Python threads
// go on, and Ctrl-C stops it between its items (time steps, outages, optimisation iterations,
// continuation points) with KeyboardInterrupt. The run's arguments are converted before, under
// the GIL; the run writes nothing the caller holds until it returns.
//
// While a run is in progress, every change to an object it reads is refused with RuntimeError:
// the circuit it was given with every object the circuit holds (devices, nodes, records, and
// their profiles), a numeric circuit, an options object. The changes are the property setters
// and the set..., add..., delete... methods of the grid-model, profile, numeric and options
// classes, and resampleCircuit. The check and the change are one step under one lock, and a run
// takes the objects it reads only when no change is under way, so no run ever reads an object
// that another thread is changing. Objects no run reads stay free to change.
//
// When the interpreter exits (at its atexit stage), the runs still in progress on other threads
// are stopped between their items and awaited, so no engine thread outlives the interpreter or
// the engine's static objects; a run started after that is refused.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvik {
class Assets;
}

namespace tarvik::bindings {

namespace py = pybind11;

// The memory of the objects a run reads: each one's bytes, from its start to its end (a profile or
// an options member inside one is inside its range). A circuit counts with every object of its
// lists, taken only when a change is checked against it (most runs meet no change; the lists
// cannot change while the run lasts), under the guard's lock and the GIL.
class ReadSet {
 public:
  // A grid-model circuit: itself and every object of its lists.
  void addCircuit(const Assets& circuit) { circuits_.push_back(&circuit); }
  void addObject(const void* object, std::size_t size);

  // A run argument: a circuit with its objects, any other object by its own bytes; values
  // (numbers, flags) are copies and need nothing.
  template <typename T>
  void addArgument(const T& argument) {
    if constexpr (std::is_base_of_v<Assets, T>) {
      addCircuit(argument);
    } else if constexpr (std::is_class_v<T>) {
      addObject(&argument, sizeof(T));
    }
  }

  // Whether the address lies inside one of the ranges.
  bool holds(std::uintptr_t address);
  // Whether any object of other starts inside one of the ranges.
  bool holdsAnyOf(ReadSet& other);

 private:
  // Takes the objects of the circuits, sorts the ranges and joins the ones that overlap.
  void expand();

  std::vector<const Assets*> circuits_;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges_;  // [begin, end)
  bool sorted_ = true;
};

// A run in progress, for as long as it lives: made under the GIL, it waits for the changes under
// way on other threads to end, then makes every change to what the run reads fail until it is
// destroyed (under the GIL). Refused with RuntimeError once the interpreter is exiting.
class RunInProgress {
 public:
  explicit RunInProgress(ReadSet reads);
  ~RunInProgress();
  RunInProgress(const RunInProgress&) = delete;
  RunInProgress& operator=(const RunInProgress&) = delete;

  // Under the GIL: raises when the interpreter began to exit while the run went on (the run was
  // stopped for it).
  static void raiseIfExiting();

 private:
  ReadSet reads_;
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

// Calls run() with the GIL released and returns its value; while it runs, the objects in reads
// cannot be changed.
template <typename Run>
auto callReleased(ReadSet reads, Run&& run) -> std::invoke_result_t<Run&> {
  using Value = std::invoke_result_t<Run&>;
  RunInProgress counted(std::move(reads));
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
    if (error && runStopped(error)) RunInProgress::raiseIfExiting();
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
    if (error && runStopped(error)) RunInProgress::raiseIfExiting();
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
    ReadSet reads;
    (reads.addArgument(args), ...);
    return callReleased(std::move(reads), [&]() -> R { return F(std::forward<Args>(args)...); });
  }
};
template <auto F>
constexpr auto released() {
  return &Released<F>::call;
}

// Runs change() as a change of the objects given (a grid-model circuit counts with every object
// it holds): refused with RuntimeError while a run reads any of them; while it lasts, no run starts
// reading. For module functions that change a circuit (resampleCircuit).
void changeCircuit(Assets& circuit, const std::function<void()>& change);

// Wraps the mutators of the module's classes with the check above and stops the runs at exit;
// called last at module load.
void registerModelEditGuards(py::module_& m);

}  // namespace tarvik::bindings
