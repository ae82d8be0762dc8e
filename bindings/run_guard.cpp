#include "run_guard.h"

#include <pybind11/eval.h>
#include <pythread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "common/cancellation.h"
#include "model/assets.h"

namespace tarvik::bindings {

namespace {

// The runs in progress and the changes under way, under one lock. Whoever holds the lock never
// waits for the GIL while holding it, so a thread may take it with or without the GIL.
struct GuardState {
  std::mutex mutex;
  std::condition_variable changed;     // a change ended, a run ended, or the exit began
  std::list<ReadSet*> runs;            // what each run in progress reads
  int active_runs = 0;                 // runs between their start and their return to Python
  int changes = 0;                     // changes under way, on every thread
  bool exiting = false;                // the interpreter is exiting: runs stop, none starts
};

GuardState& guardState() {
  // Never destroyed: a thread of a run that outlives the interpreter still finds it.
  static GuardState* state = new GuardState();
  return *state;
}

// The changes under way on this thread (a change may call another one).
thread_local int changes_on_this_thread = 0;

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

[[noreturn]] void refuseChange() {
  throw std::runtime_error(
      "this object cannot be changed while a run is in progress that reads it; change it after the run returns, "
      "or change an independent copy (copy.deepcopy)");
}

// Whether a run in progress reads the address. The caller holds the lock.
bool readByARun(const GuardState& state, std::uintptr_t address) {
  for (ReadSet* reads : state.runs) {
    if (reads->holds(address)) return true;
  }
  return false;
}

// The address of the engine object a Python object wraps, or 0 when it wraps none.
std::uintptr_t engineAddress(py::handle object) {
  if (!py::detail::get_type_info(Py_TYPE(object.ptr()))) return 0;
  auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
  const py::detail::value_and_holder holder = instance->get_value_and_holder(nullptr, false);
  return holder ? reinterpret_cast<std::uintptr_t>(holder.value_ptr()) : 0;
}

// Whether a run reads the object, or an object it is a view of (a profile kept alive by its
// device, an options member by its options), up to a few levels. Under the GIL and the lock.
bool objectReadByARun(const GuardState& state, py::handle object, int depth = 0) {
  const std::uintptr_t address = engineAddress(object);
  if (address == 0) return false;
  if (readByARun(state, address)) return true;
  if (depth >= 4 || !reinterpret_cast<py::detail::instance*>(object.ptr())->has_patients) return false;
  std::vector<PyObject*> parents;
  py::detail::with_internals([&](py::detail::internals& internals) {
    const auto found = internals.patients.find(object.ptr());
    if (found != internals.patients.end()) parents = found->second;
  });
  for (PyObject* parent : parents) {
    if (objectReadByARun(state, parent, depth + 1)) return true;
  }
  return false;
}

// The engine circuit a Python object wraps, or nullptr.
Assets* circuitOf(py::handle object) {
  py::detail::make_caster<Assets> caster;
  if (!caster.load(object, false)) return nullptr;
  return &py::detail::cast_op<Assets&>(caster);
}

bool circuitReadByARun(const GuardState& state, const Assets& circuit) {
  ReadSet objects;
  objects.addCircuit(circuit);
  for (ReadSet* reads : state.runs) {
    if (reads->holdsAnyOf(objects)) return true;
  }
  return false;
}

// Counts a change under way for as long as it lives; made under the lock.
class ChangeUnderWay {
 public:
  explicit ChangeUnderWay(GuardState& state) : state_(state) {
    ++state_.changes;
    ++changes_on_this_thread;
  }
  ~ChangeUnderWay() {
    {
      const std::lock_guard<std::mutex> lock(state_.mutex);
      --state_.changes;
      --changes_on_this_thread;
    }
    state_.changed.notify_all();
  }
  ChangeUnderWay(const ChangeUnderWay&) = delete;
  ChangeUnderWay& operator=(const ChangeUnderWay&) = delete;

 private:
  GuardState& state_;
};

// A guarded member: function(*args, **kwargs) as a change of args[0] and, where
// whole_circuit, of every object of each circuit among the arguments (a change that reaches the
// objects a circuit holds, as resizing or processing its topology does).
py::object guardedChange(const py::function& function, const py::tuple& args, const py::dict& kwargs,
                         bool whole_circuit) {
  GuardState& state = guardState();
  std::unique_lock<std::mutex> lock(state.mutex);
  if (!state.runs.empty()) {
    if (args.size() > 0 && objectReadByARun(state, args[0])) refuseChange();
    if (whole_circuit) {
      const auto check = [&](py::handle argument) {
        if (const Assets* circuit = circuitOf(argument); circuit && circuitReadByARun(state, *circuit)) refuseChange();
      };
      for (py::handle argument : args) check(argument);
      for (auto item : kwargs) check(item.second);
    }
  }
  const ChangeUnderWay change(state);
  lock.unlock();
  return function(*args, **kwargs);
}

// At the interpreter's exit, before it finalizes: stops the runs still going on other threads and
// waits for each to return to Python, so that none is in the engine when the interpreter and the
// engine's static objects go. The runs stop at their next item; a run inside one item ends it.
void stopRunsAtExit() {
  GuardState& state = guardState();
  const py::gil_scoped_release released;
  std::unique_lock<std::mutex> lock(state.mutex);
  state.exiting = true;
  state.changed.notify_all();
  while (state.active_runs > 0) {
    // Asked again and again: a main-thread run that ends clears the request it finds.
    requestCancel();
    state.changed.wait_for(lock, std::chrono::milliseconds(20));
  }
}

// Wraps, in every class of the module but the results, each property setter and each method
// whose name says it changes the object.
constexpr const char* kGuardSource = R"(
def _guard_model_edits(module, change):
    import functools

    prefixes = ("set", "add", "delete", "fill", "resample", "resize", "apply", "revert", "update",
                "reorder", "expand", "process", "initialize", "Add", "associate")
    specials = ("__setitem__", "__delitem__")

    # Changes of a circuit that reach the objects it holds (resizing, resampling, applying changes);
    # adding and deleting change its lists only, its own properties only itself.
    def whole_circuit(cls, name):
        return issubclass(cls, module.Assets) and not name.startswith(("add", "delete"))

    def guarded(function, whole):
        @functools.wraps(function)
        def call(*args, **kwargs):
            return change(function, args, kwargs, whole)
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
                    whole = whole_circuit(cls, name) and name == "time_array"
                    setattr(cls, name, property(member.fget, guarded(member.fset, whole), member.fdel,
                                                member.__doc__))
            elif callable(member) and (name in specials or
                                       (not name.startswith("_") and name.startswith(prefixes))):
                # processInPlace(t, circuit) changes the circuit it is given
                setattr(cls, name, guarded(member, whole_circuit(cls, name) or name.endswith("InPlace")))
)";

}  // namespace

void ReadSet::addObject(const void* object, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(object);
  ranges_.emplace_back(begin, begin + std::max<std::size_t>(size, 1));
  sorted_ = false;
}

namespace {

// The bytes of a model object: from its most derived object's start, as many as its class has
// (a Device where the class is not one the module knows).
void addModelObject(ReadSet& reads, const Device& object) {
  const py::detail::type_info* info = py::detail::get_type_info(typeid(object));
  reads.addObject(dynamic_cast<const void*>(&object), info ? info->type_size : sizeof(Device));
}

}  // namespace

void ReadSet::expand() {
  for (const Assets* circuit : circuits_) {
    addModelObject(*this, *circuit);
    circuit->forEachHeldObject([this](const Device& object) { addModelObject(*this, object); });
  }
  circuits_.clear();
  if (sorted_) return;
  sorted_ = true;
  std::sort(ranges_.begin(), ranges_.end());
  std::size_t kept = 0;
  for (const auto& range : ranges_) {
    if (kept > 0 && range.first <= ranges_[kept - 1].second) {
      ranges_[kept - 1].second = std::max(ranges_[kept - 1].second, range.second);
    } else {
      ranges_[kept++] = range;
    }
  }
  ranges_.resize(kept);
}

bool ReadSet::holds(std::uintptr_t address) {
  expand();
  // The last range starting at or before the address.
  auto after = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                                [](std::uintptr_t a, const auto& range) { return a < range.first; });
  return after != ranges_.begin() && address < std::prev(after)->second;
}

bool ReadSet::holdsAnyOf(ReadSet& other) {
  other.expand();
  for (const auto& range : other.ranges_) {
    if (holds(range.first)) return true;
  }
  return false;
}

RunInProgress::RunInProgress(ReadSet reads) : reads_(std::move(reads)) {
  GuardState& state = guardState();
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.exiting) throw std::runtime_error("the interpreter is exiting: no run starts");
    ++state.active_runs;
  }
  bool refused = false;
  {
    // A change under way on another thread may wait for the GIL: wait for it without holding it.
    std::unique_lock<std::mutex> lock(state.mutex, std::defer_lock);
    std::optional<py::gil_scoped_release> released;
    if (!lock.try_lock() || state.changes > changes_on_this_thread) {
      if (lock.owns_lock()) lock.unlock();
      released.emplace();
      lock.lock();
      state.changed.wait(lock, [&] { return state.exiting || state.changes <= changes_on_this_thread; });
    }
    refused = state.exiting;
    if (!refused) state.runs.push_back(&reads_);
    lock.unlock();
  }  // the GIL is back before the run counts as gone, so the exit waits for it
  if (refused) {
    {
      const std::lock_guard<std::mutex> lock(state.mutex);
      --state.active_runs;
    }
    state.changed.notify_all();
    throw std::runtime_error("the interpreter is exiting: no run starts");
  }
}

RunInProgress::~RunInProgress() {
  GuardState& state = guardState();
  {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.runs.remove(&reads_);
    --state.active_runs;
  }
  state.changed.notify_all();
}

void RunInProgress::raiseIfExiting() {
  GuardState& state = guardState();
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (state.exiting) throw std::runtime_error("the run was stopped: the interpreter is exiting");
}

void changeCircuit(Assets& circuit, const std::function<void()>& change) {
  GuardState& state = guardState();
  std::unique_lock<std::mutex> lock(state.mutex);
  if (circuitReadByARun(state, circuit)) refuseChange();
  const ChangeUnderWay under_way(state);
  lock.unlock();
  change();
}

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
  scope["_guard_model_edits"](m, py::cpp_function(&guardedChange));
  py::module_::import("atexit").attr("register")(py::cpp_function(&stopRunsAtExit));
}

}  // namespace tarvik::bindings
