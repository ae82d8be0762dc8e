#include "run_guard.h"

#include <pybind11/eval.h>
#include <pythread.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "common/cancellation.h"

namespace tarvik::bindings {

namespace {

std::atomic<int> runs_in_progress{0};

unsigned long main_thread_ident = 0;  // set at module load
struct sigaction python_action;       // the handler replaced while a main-thread run lasts

// Asks the engine to stop, then hands the signal to the handler it replaced (Python's), so that
// Python sees it too and raises its KeyboardInterrupt after the run.
void onInterrupt(int signal_number, siginfo_t* info, void* context) {
  requestCancel();
  if ((python_action.sa_flags & SA_SIGINFO) != 0) {
    if (python_action.sa_sigaction != nullptr) python_action.sa_sigaction(signal_number, info, context);
  } else if (python_action.sa_handler != SIG_DFL && python_action.sa_handler != SIG_IGN) {
    python_action.sa_handler(signal_number);
  }
}

void refuseEditDuringRun() {
  if (runs_in_progress.load() > 0) {
    throw std::runtime_error(
        "the grid model cannot be changed while a run is in progress; change it after the run returns");
  }
}

// Wraps, in every class of the module but the results, each property setter and each method
// whose name says it changes the object.
constexpr const char* kGuardSource = R"(
def _guard_model_edits(module, check):
    import functools

    prefixes = ("set", "add", "delete", "fill", "resample", "resize", "apply", "revert", "update",
                "reorder", "expand", "process", "initialize", "Add", "associate")
    specials = ("__setitem__", "__delitem__")

    def guarded(function):
        @functools.wraps(function)
        def call(*args, **kwargs):
            check()
            return function(*args, **kwargs)
        return call

    for type_name in dir(module):
        cls = getattr(module, type_name)
        if not isinstance(cls, type) or type_name.endswith("Results"):
            continue
        for name, member in list(vars(cls).items()):
            if isinstance(member, (staticmethod, classmethod)):
                continue
            if type(member) is property:
                if member.fset is not None:
                    setattr(cls, name, property(member.fget, guarded(member.fset), member.fdel, member.__doc__))
            elif callable(member) and (name in specials or
                                       (not name.startswith("_") and name.startswith(prefixes))):
                setattr(cls, name, guarded(member))
)";

}  // namespace

RunInProgress::RunInProgress() { runs_in_progress.fetch_add(1); }
RunInProgress::~RunInProgress() { runs_in_progress.fetch_sub(1); }

InterruptWatch::InterruptWatch() {
  if (PyThread_get_thread_ident() != main_thread_ident) return;
  struct sigaction current;
  if (sigaction(SIGINT, nullptr, &current) != 0) return;
  // Ctrl-C ignored, or left to end the process: nothing to watch.
  if ((current.sa_flags & SA_SIGINFO) == 0 && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) return;
  python_action = current;
  clearCancel();
  struct sigaction watch;
  std::memset(&watch, 0, sizeof(watch));
  watch.sa_sigaction = onInterrupt;
  watch.sa_flags = SA_SIGINFO | (current.sa_flags & SA_ONSTACK);
  sigemptyset(&watch.sa_mask);
  installed_ = sigaction(SIGINT, &watch, nullptr) == 0;
}

InterruptWatch::~InterruptWatch() {
  if (!installed_) return;
  sigaction(SIGINT, &python_action, nullptr);
  clearCancel();
}

void InterruptWatch::raiseIfInterrupted(bool run_stopped) {
  if (installed_) {
    sigaction(SIGINT, &python_action, nullptr);
    installed_ = false;
    clearCancel();
  }
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  if (run_stopped) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
}

bool runStopped(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RunCancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

void registerModelEditGuards(py::module_& m) {
  main_thread_ident = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  py::exec(kGuardSource, scope);
  scope["_guard_model_edits"](m, py::cpp_function(&refuseEditDuringRun));
}

}  // namespace tarvik::bindings
