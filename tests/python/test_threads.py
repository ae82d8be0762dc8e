"""Runs beside other threads and processes: the interpreter exits or Ctrl-C arrives at any moment of
a run on any thread without a crash or a hang; a run refuses changes to what it reads (and only
to that), atomically; running out of memory raises MemoryError; the sigma analysis gives the same
bits whatever else runs and stops on Ctrl-C; resampleCircuit repeats itself for a seed; a
circuit's time_steps stays within its time axis."""

import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import tarvikpa as tv
from conftest import EXAMPLES, load_example
from power_flow_grids import three_bus_grid

MIMALLOC = next((p for p in ("/usr/lib/x86_64-linux-gnu/libmimalloc.so.2", "/usr/lib/libmimalloc.so.2")
                 if os.path.exists(p)), None)
MODULE_DIR = str(pathlib.Path(tv.__file__).resolve().parent)


def child_environment(preload=None):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([MODULE_DIR, str(EXAMPLES), str(pathlib.Path(__file__).parent)])
    env.pop("LD_PRELOAD", None)
    if preload:
        env["LD_PRELOAD"] = preload
    return env


def start_child(source, preload=None):
    return subprocess.Popen([sys.executable, "-c", textwrap.dedent(source)], env=child_environment(preload),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish_child(child, timeout=90.0):
    try:
        out, err = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        pytest.fail(f"the child hung; its error output:\n{err[-3000:]}")
    return child.returncode, out, err


# --- exit and Ctrl-C ---------------------------------------------------------------------------

# Each job runs for seconds unless stopped; the save cannot be stopped and takes about a second.
N_1 = """
grid = build_ieee14()
for line in grid.ac_lines:
    line.setAllRates(100.0)
    line.setAllContingencyrates(120.0)
add_line_outages(grid)
"""
JOBS = {
    "power flow": ("grid = build_ieee14()",
                   "tv.runPowerFlow(grid, time_indices=[0] * 400_000, n_threads=2, mute_pg_bar=True)"),
    "N-1 Full": (N_1, "tv.runContingencyAnalysis(grid, tv.ContingencyAnalysisOptions(mode=tv.ContingencyAnalysisMode.Full), "
                      "[0] * 4000, n_threads=2)"),
    "N-1 Linear": (N_1, "tv.runContingencyAnalysis(grid, tv.ContingencyAnalysisOptions("
                        "mode=tv.ContingencyAnalysisMode.Linear), [0] * 400_000, n_threads=2)"),
    "AC OPF": ("grid = build_ieee14()",
               "tv.runNonlinearOpf(grid, tv.NonlinearOpfOptions(), time_indices=[0] * 3000, n_threads=2, "
               "mute_pg_bar=True)"),
    "save": ("grid = build_ieee14(time_steps=8760)\nfor load in grid.loads:\n    load.P = load.P * np.linspace(0.5, 1.5, 8760)",
             "tv.saveFile(grid, os.path.join(tempfile.mkdtemp(), 'year.tarvik'))"),
}

CHILD = """
import os, signal, sys, tempfile, threading, time
import numpy as np
import tarvikpa as tv
from ieee14 import build_ieee14
from n_minus_1 import add_line_outages

{setup}

def job():
    {run}

def interrupt():
    os.kill(os.getpid(), signal.SIGINT)

mode, delay = "{mode}", {delay}
if mode == "main thread, Ctrl-C":
    threading.Timer(delay, interrupt).start()
    try:
        job()
    except KeyboardInterrupt:
        sys.exit(3)
    sys.exit(0)
worker = threading.Thread(target=job, daemon=True)
worker.start()
if mode == "other thread, Ctrl-C in join":
    threading.Timer(delay, interrupt).start()
    worker.join()
time.sleep(delay)
# the interpreter exits with the run going on
"""

MODES = ("other thread, exit", "other thread, Ctrl-C in join", "main thread, Ctrl-C")


def test_exit_and_ctrl_c_at_any_moment_of_any_run():
    cases = [(job, mode, delay) for job in JOBS for mode in MODES for delay in (0.0, 0.4)]
    outcomes = {}
    for first in range(0, len(cases), 10):  # ten children at a time
        batch = cases[first:first + 10]
        children = [start_child(CHILD.format(setup=JOBS[job][0], run=JOBS[job][1], mode=mode, delay=delay))
                    for job, mode, delay in batch]
        for case, child in zip(batch, children):
            outcomes[case] = finish_child(child)
    failures = []
    for (job, mode, delay), (code, _, err) in outcomes.items():
        crashed = any(text in err for text in ("Fatal Python error", "terminate called", "Aborted"))
        # 0: ended (or exited mid-run); 3: KeyboardInterrupt out of the run itself; -SIGINT: out of
        # join, which Python reports by ending itself with SIGINT once it has finalized
        if crashed or code not in (0, 3, -signal.SIGINT):
            failures.append(f"{job} / {mode} / {delay} s: exit code {code}\n{err[-1500:]}")
    assert not failures, "\n\n".join(failures)


# --- the guard: atomic and per model -----------------------------------------------------------

STEPS = 200_000  # a power flow of the three-bus grid this long takes about a second


def long_run(grid, options=None):
    return tv.runPowerFlow(grid, options or tv.PowerFlowOptions(), time_indices=[0] * STEPS, n_threads=1,
                           mute_pg_bar=True)


class RunOnAnotherThread:
    """A long power flow of the grid on a thread of its own, and a wait for it to be reading."""

    def __init__(self, grid, options=None, probe=None):
        self.outcome = {}
        self.thread = threading.Thread(target=lambda: self.outcome.setdefault("results", long_run(grid, options)))
        self.probe = probe or grid.loads[0]

    def __enter__(self):
        self.thread.start()
        end = time.monotonic() + 20.0
        while time.monotonic() < end:
            try:
                self.probe.setPAt(0, self.probe.getPAt(0))
            except RuntimeError:
                return self
            time.sleep(0.002)
        pytest.fail("no run seen in progress")

    def __exit__(self, *exc):
        self.thread.join()


def refused(change):
    """Whether the change was refused as a change of what a run reads; a change that went through
    is not undone."""
    try:
        change()
    except RuntimeError as error:
        assert "while a run is in progress" in str(error)
        return True
    return False


def test_a_run_refuses_changes_to_its_circuit_its_objects_and_their_profiles_only():
    grid = three_bus_grid()
    shared = grid.copy()  # the same objects in other lists
    options = tv.PowerFlowOptions()
    other = three_bus_grid()
    other_options = tv.PowerFlowOptions()
    load = grid.loads[0]
    with RunOnAnotherThread(grid, options) as run:
        node_profile = load.calc_node  # the load's own profile
        cases = {
            # what the run reads
            "a device's property": (lambda: setattr(load, "P", np.array([61.0])), True),
            "a node's name": (lambda: setattr(grid.calculation_nodes[0], "name", "renamed"), True),
            "the circuit's list": (lambda: grid.addLoad(tv.Load(name="x")), True),
            "the circuit's base": (lambda: setattr(grid, "Sbase", 10.0), True),
            "a device's profile": (lambda: node_profile.__setitem__(0, grid.calculation_nodes[0]), True),
            "the profile's storage": (lambda: node_profile.sparse_array.fill(None), True),
            "the options in use": (lambda: setattr(options, "use_contingency_ratings", True), True),
            "a held object through another circuit": (lambda: shared.loads[0].setPAt(0, 1.0), True),
            "resizing another circuit holding its objects": (lambda: setattr(shared, "time_array",
                                                                             np.array([0, 3600], np.uint64)), True),
            "resampling the circuit": (lambda: tv.resampleCircuit(grid, 1), True),
            # what it does not read
            "another circuit's lists": (lambda: shared.addLoad(tv.Load(name="y", calc_node=shared.calculation_nodes[2])),
                                        False),
            "an unrelated circuit": (lambda: other.loads[0].setPAt(0, 70.0), False),
            "unrelated options": (lambda: setattr(other_options, "use_contingency_ratings", True), False),
            "a new grid": (lambda: three_bus_grid(time_steps=2).loads[0].setAllP(5.0), False),
        }
        answers = {name: refused(change) for name, (change, _) in cases.items()}
        # a run of the unrelated circuit goes on beside it
        beside = tv.runPowerFlow(other, other_options, mute_pg_bar=True)
        still_running = run.thread.is_alive()
    assert still_running, "the run ended before every change was tried; make it longer"
    assert answers == {name: expected for name, (_, expected) in cases.items()}
    assert beside.convergedAt(0)
    results = run.outcome["results"]
    assert results.voltage.shape == (STEPS, 3) and results.convergedAt(STEPS - 1)
    np.testing.assert_array_equal(load.P, [60.0])  # no refused change got through
    assert not options.use_contingency_ratings
    load.P = np.array([61.0])  # and everything is free again after the run
    tv.resampleCircuit(three_bus_grid(time_steps=4), 2)


class SlowValues:
    """Values whose conversion takes a while with the GIL released, as a numpy array does that is
    computed lazily: a change is under way for that long."""

    def __init__(self, values, entered, delay=0.3):
        self.values, self.entered, self.delay = values, entered, delay

    def __array__(self, dtype=None, copy=None):
        self.entered.set()
        time.sleep(self.delay)
        return np.asarray(self.values, dtype=dtype)


def test_a_run_that_starts_while_a_change_is_under_way_reads_the_changed_model():
    steps = 24
    grid = three_bus_grid(time_steps=steps)
    load = grid.loads[0]
    entered = threading.Event()
    done = {}

    def change():
        load.P = SlowValues(np.full(steps, 30.0), entered)
        done["at"] = time.monotonic()

    changer = threading.Thread(target=change)
    changer.start()
    assert entered.wait(10.0)
    results = tv.runPowerFlow(grid, time_indices=list(range(steps)), n_threads=1, mute_pg_bar=True)
    returned = time.monotonic()
    changer.join()
    assert done["at"] <= returned
    after = tv.runPowerFlow(grid, mute_pg_bar=True)
    # every step read the changed load: no step read the model of before
    for t in range(steps):
        np.testing.assert_array_equal(results.voltage[t], after.voltage[0])


def test_runs_and_changes_on_many_threads_never_mix_two_states():
    steps = 24
    grid = three_bus_grid(time_steps=steps)
    load = grid.loads[0]
    states = (np.full(steps, 40.0), np.full(steps, 80.0))
    stop = threading.Event()
    counts = {"accepted": 0, "refused": 0}

    def changer(k):
        while not stop.is_set():
            try:
                load.P = states[k % 2]
                counts["accepted"] += 1
            except RuntimeError:
                counts["refused"] += 1
            k += 1

    mixed = []

    def runner():
        for _ in range(60):
            results = tv.runPowerFlow(grid, time_indices=list(range(steps)), n_threads=1, mute_pg_bar=True)
            if not np.all(results.voltage == results.voltage[0]):
                mixed.append(results.voltage)

    changers = [threading.Thread(target=changer, args=(k,)) for k in range(3)]
    runners = [threading.Thread(target=runner) for _ in range(3)]
    for thread in changers + runners:
        thread.start()
    for thread in runners:
        thread.join()
    stop.set()
    for thread in changers:
        thread.join()
    assert not mixed
    assert counts["accepted"] > 0 and counts["refused"] > 0


# --- memory ------------------------------------------------------------------------------------

OUT_OF_MEMORY = """
import resource
import tarvikpa as tv
steps = tv.DoubleProfile(1 << 30, 1.0).sparse_array  # stored as one default value
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
try:
    steps.data  # every value: 8 GiB
except MemoryError:
    print("MemoryError")
"""


@pytest.mark.parametrize("preload", [None, MIMALLOC], ids=["system allocator", "mimalloc preloaded"])
def test_running_out_of_memory_raises_memory_error(preload):
    if preload is None and MIMALLOC is None:
        pytest.skip("mimalloc is not installed")
    code, out, err = finish_child(start_child(OUT_OF_MEMORY, preload))
    assert code == 0 and out.strip() == "MemoryError", err[-2000:]


ISOLATED_BUSES = """
import resource
import numpy as np
import tarvikpa as tv
n = {n}
grid = tv.HybridCircuit(name="isolated")
for i in range(n):
    node = tv.CalculationNode(name=str(i), nominal_voltage=10.0, slack=True)
    grid.addCalculationNode(node)
    grid.addGenerator(tv.Generator(name=str(i), calc_node=node, Vset=1.0))
    grid.addLoad(tv.Load(name=str(i), calc_node=node, P=1.0, Q=0.5))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
results = tv.runPowerFlow(grid, mute_pg_bar=True)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
assert results.convergedAt(0)
print((after - before) * 1024)
"""


def test_the_power_flow_of_many_islands_takes_memory_in_proportion_to_their_size():
    n = 6000
    code, out, err = finish_child(start_child(ISOLATED_BUSES.format(n=n), MIMALLOC))
    assert code == 0, err[-2000:]
    grown = int(out.split()[-1])
    # a few KB per one-bus island for its compiled data and results; each compiled island once
    # stayed until the step's end, some 31.5 KB each whatever its size (3.7 GB for 100,000)
    assert grown < n * 10_000, f"{grown / n:.0f} bytes per one-bus island"


# --- sigma -------------------------------------------------------------------------------------

def sigma_grid(steps):
    grid = load_example("ieee14").build_ieee14(time_steps=steps)
    for load in grid.loads:
        load.P = load.P * np.linspace(0.6, 1.4, steps)
    return grid


def test_the_engines_blas_runs_on_the_calling_thread():
    import ctypes
    try:
        blas = ctypes.CDLL("libopenblas.so.0", mode=os.RTLD_NOLOAD)
    except OSError:
        pytest.skip("the module is not linked with OpenBLAS")
    assert blas.openblas_get_num_threads() == 1


def test_sigma_gives_the_same_bits_whatever_else_runs():
    steps = 40
    grid = sigma_grid(steps)
    options = tv.PowerFlowOptions(max_iter=40)
    alone = tv.runSigmaAnalysis(grid, options, list(range(steps)))
    busy = three_bus_grid()
    stop = threading.Event()

    def other_work():
        while not stop.is_set():
            tv.runPowerFlow(busy, time_indices=[0] * 20_000, n_threads=4, mute_pg_bar=True)

    others = [threading.Thread(target=other_work) for _ in range(2)]
    for thread in others:
        thread.start()
    try:
        beside = [tv.runSigmaAnalysis(grid, options, list(range(steps))) for _ in range(3)]
    finally:
        stop.set()
        for thread in others:
            thread.join()
    for results in beside:
        for name in ("sigma_re", "sigma_im", "distances"):
            assert np.array_equal(getattr(results, name), getattr(alone, name), equal_nan=True), name


def test_ctrl_c_stops_the_sigma_analysis_between_steps():
    steps = 3000
    grid = sigma_grid(steps)
    options = tv.PowerFlowOptions(max_iter=40)
    sent = {}

    def interrupt():
        sent["at"] = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.3, interrupt)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        tv.runSigmaAnalysis(grid, options, list(range(steps)))
    stopped = time.monotonic()
    timer.join()
    assert stopped - sent["at"] < 0.5


# --- resampleCircuit's seed --------------------------------------------------------------------

RESAMPLE = """
import numpy as np
from power_flow_grids import three_bus_grid
import tarvikpa as tv
profile = 1.0 + 0.5 * np.sin(np.arange(240) * 0.37) + 0.1 * np.cos(np.arange(240) * 1.9)
grid = three_bus_grid(time_steps=240, load_profile=profile)
tv.resampleCircuit(grid, 9, seed={seed})
print(" ".join(str(int(t)) for t in grid.time_array))
"""


def resampled(seed, use_nodal_injections=False):
    profile = 1.0 + 0.5 * np.sin(np.arange(240) * 0.37) + 0.1 * np.cos(np.arange(240) * 1.9)
    grid = three_bus_grid(time_steps=240, load_profile=profile)
    tv.resampleCircuit(grid, 9, use_nodal_injections, seed=seed)
    assert grid.time_steps == 9
    return [int(t) for t in grid.time_array], grid.loads[0].P.tolist()


@pytest.mark.parametrize("nodal", [False, True], ids=["load powers", "nodal injections"])
def test_equal_seeds_give_equal_steps_in_one_process(nodal):
    first = resampled(7, nodal)
    assert resampled(7, nodal) == first
    # the seed is what decides: some other seed starts k-means elsewhere and ends elsewhere
    assert any(resampled(seed, nodal)[0] != first[0] for seed in range(8, 40))


def test_equal_seeds_give_equal_steps_across_processes():
    children = [start_child(RESAMPLE.format(seed=s)) for s in (7, 7)]
    outputs = [finish_child(child) for child in children]
    for code, _, err in outputs:
        assert code == 0, err[-2000:]
    times = [out.split() for _, out, _ in outputs]
    assert times[0] == times[1] == [str(t) for t in resampled(7)[0]]


def test_resample_seed_is_a_keyword_and_unseeded_calls_still_work():
    grid = three_bus_grid(time_steps=12, load_profile=np.linspace(0.5, 1.5, 12))
    with pytest.raises(TypeError):
        tv.resampleCircuit(grid, 3, False, 7)
    for bad in (-1, 1.5):
        with pytest.raises(TypeError):
            tv.resampleCircuit(grid, 3, seed=bad)
    tv.resampleCircuit(grid, 3)
    assert grid.time_steps == 3 and len(grid.time_array) == 3


# --- time_steps --------------------------------------------------------------------------------

@pytest.mark.parametrize("value, accepted", [(24, True), (10, True), (0, True), (25, False), (2 ** 63, False),
                                             (2 ** 64 - 1, False)])
def test_a_circuits_time_steps_stay_within_its_time_axis(value, accepted):
    grid = three_bus_grid(time_steps=24)
    if accepted:
        grid.time_steps = value
        assert grid.time_steps == value
    else:
        with pytest.raises(ValueError, match="time_array"):
            grid.time_steps = value
        assert grid.time_steps == 24
    assert len(grid.time_array) == 24
    grid.time_steps = 24
    assert tv.runPowerFlow(grid, time_indices=list(range(24)), mute_pg_bar=True).convergedAt(23)
