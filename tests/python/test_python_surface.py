"""What a Python user meets beyond the numbers: branch ends in the results, independent copies,
paths of any kind, a quiet console unless output is asked for, runs that let other threads go on,
stop on Ctrl-C and refuse model edits while they read the model."""

import copy
import os
import pathlib
import signal
import threading
import time

import numpy as np
import pytest

import tarvikpa as tv
from power_flow_grids import three_bus_grid


def ends_by_name(results):
    """Bus positions of each branch's ends from the example's branch names "f-t" (bus k sits at
    position k - 1)."""
    pairs = [tuple(int(b) - 1 for b in name.split("-")) for name in results.branch_names]
    return np.array([f for f, _ in pairs]), np.array([t for _, t in pairs])


def faultable(grid):
    """The grid with sequence reactances on its generators, as a short circuit needs."""
    for unit in grid.generators:
        unit.x, unit.x0, unit.x2 = 0.2, 0.1, 0.2
    return grid


def test_power_flow_results_hold_each_branch_ends(ieee14):
    grid = ieee14.build_ieee14(time_steps=3)
    results = tv.runPowerFlow(grid, time_indices=[2, 0], mute_pg_bar=True)
    F, T = ends_by_name(results)
    assert len(F) == grid.getCalculationBranchNumber() == 20
    np.testing.assert_array_equal(results.F, F)
    np.testing.assert_array_equal(results.T, T)
    assert results.hvdc_F.size == results.hvdc_T.size == 0
    # a single compiled step gives the same ends
    single = tv.runSingleTimePowerFlow(tv.compileAt(grid, 0), tv.PowerFlowOptions())
    np.testing.assert_array_equal(single.F, F)
    np.testing.assert_array_equal(single.T, T)


def test_short_circuit_results_hold_each_branch_ends(ieee14):
    grid = faultable(ieee14.build_ieee14())
    pf = tv.runPowerFlow(grid, mute_pg_bar=True)
    sc = tv.runShortCircuit(grid, tv.ShortCircuitOptions(tv.ShortCircuitType.ThreePhase, 3, 0.0), pf, [], 1, True)
    F, T = ends_by_name(pf)
    np.testing.assert_array_equal(sc.F, F)
    np.testing.assert_array_equal(sc.T, T)


def test_deepcopy_gives_an_independent_circuit():
    grid = three_bus_grid(time_steps=2)
    twin = copy.deepcopy(grid)
    assert twin is not grid
    for get in ("loads", "generators", "ac_lines", "calculation_nodes"):
        old, new = getattr(grid, get), getattr(twin, get)
        assert [d.uuid for d in new] == [d.uuid for d in old]
        assert all(a is not b for a, b in zip(old, new))
    # the copy's lines join the copy's own nodes
    nodes = {id(n) for n in twin.calculation_nodes}
    assert all(id(line.calc_node_from[0]) in nodes and id(line.calc_node_to[0]) in nodes for line in twin.ac_lines)
    before = tv.runPowerFlow(grid, mute_pg_bar=True)
    np.testing.assert_allclose(tv.runPowerFlow(twin, mute_pg_bar=True).voltage, before.voltage, rtol=0, atol=1e-12)
    # doubling the copy's loads leaves the original alone
    for load in twin.loads:
        load.P = 2 * load.P
    assert [list(load.P) for load in grid.loads] == [[60.0, 60.0], [20.0, 20.0]]
    np.testing.assert_array_equal(tv.runPowerFlow(grid, mute_pg_bar=True).voltage, before.voltage)


def test_copy_still_shares_the_devices():
    grid = three_bus_grid()
    for shallow in (grid.copy(), copy.copy(grid)):
        assert all(a is b for a, b in zip(grid.loads, shallow.loads))
    assert "deepcopy" in tv.HybridCircuit.copy.__doc__


def test_session_import_underscore_is_import():
    assert tv.Session.import_ is getattr(tv.Session, "import")


def test_paths_may_be_any_path_like(work):
    grid = three_bus_grid()
    target = work / "grid.tarvik"
    tv.saveFile(grid, target)
    assert target.is_file()
    for given in (target, str(target), os.fsencode(target)):
        opened = tv.openFile(given)
        assert [n.name for n in opened.calculation_nodes] == ["bus 0", "bus 1", "bus 2"]
    handler = tv.FileHandler()
    handler.save(grid, work / "again.tarvik")
    assert handler.open(pathlib.PurePath(work / "again.tarvik")).getLoadNumber() == 2
    with pytest.raises(ValueError, match="null byte"):
        tv.openFile(str(target) + "\0.json")
    with pytest.raises(TypeError):
        tv.openFile(42)


# --- the console -------------------------------------------------------------------------------

def quiet_runs(ieee14):
    """Each analysis run with its switches set to silence (mute_pg_bar, verbose off)."""
    grid = faultable(ieee14.build_ieee14(time_steps=2))
    pf = tv.runPowerFlow(grid, mute_pg_bar=True)
    inputs = tv.ContinuationPowerFlowInputs()
    nc = tv.compileAt(grid, 0)
    inputs.voltage = pf.voltage[0]
    inputs.Sbus_base = tv.getSbus(grid)[0]
    inputs.Sbus_target = 2 * tv.getSbus(grid)[0]
    return {
        "power flow": lambda: tv.runPowerFlow(grid, time_indices=[0, 1], mute_pg_bar=True),
        "linear opf": lambda: tv.runLinearOpf(grid, tv.LinearOpfOptions(unit_commitment=False), mute_pg_bar=True),
        "ac opf": lambda: tv.runNonlinearOpf(grid, tv.NonlinearOpfOptions(), mute_pg_bar=True),
        "contingencies": lambda: tv.runContingencyAnalysis(grid, tv.ContingencyAnalysisOptions(), []),
        "contingencies at": lambda: tv.runContingencyAnalysisAt(0, grid, tv.ContingencyAnalysisOptions(), False),
        "short circuit": lambda: tv.runShortCircuit(grid, tv.ShortCircuitOptions(tv.ShortCircuitType.ThreePhase, 3, 0.0),
                                                    pf, [0], 1, True),
        "continuation": lambda: tv.runContinuationPowerFlowAt(0, grid, inputs, tv.ContinuationPowerFlowOptions(
            verbose=False, stop_at=tv.CpfStopAt.Full)),
        "linear analysis": lambda: tv.runLinearAnalysisAt(0, grid, tv.LinearAnalysisOptions()),
    }


@pytest.mark.parametrize("name", ["power flow", "linear opf", "ac opf", "contingencies", "contingencies at",
                                  "short circuit", "continuation", "linear analysis"])
def test_runs_are_silent_when_their_switches_say_so(ieee14, capfd, name):
    run = quiet_runs(ieee14)[name]
    capfd.readouterr()
    run()
    out, err = capfd.readouterr()
    assert (out, err) == ("", "")


def test_switches_turn_the_output_on(ieee14, capfd):
    grid = ieee14.build_ieee14(time_steps=2)
    capfd.readouterr()
    tv.runPowerFlow(grid, time_indices=[0, 1], mute_pg_bar=False)
    assert "Power flow (2 steps" in capfd.readouterr().out
    tv.runContingencyAnalysis(grid, tv.ContingencyAnalysisOptions(pf_options=tv.PowerFlowOptions(verbose=True)), [])
    assert "Using SRAP: 0" in capfd.readouterr().out
    tv.runLinearOpf(grid, tv.LinearOpfOptions(unit_commitment=False, pf_options=tv.PowerFlowOptions(verbose=True)),
                    n_threads=1, mute_pg_bar=True)
    assert "HiGHS" in capfd.readouterr().out


def test_a_skipped_set_point_is_logged():
    grid = three_bus_grid()
    node = grid.calculation_nodes[1]
    grid.addGenerator(tv.Generator(name="second unit", calc_node=node, P=5.0, Vset=1.03))
    results = tv.runPowerFlow(grid, mute_pg_bar=True)
    assert any("conflicting voltage set-point" in line and "second unit" in line for line in results.logger)


# --- long runs ---------------------------------------------------------------------------------

STEPS = 300_000  # a power flow of the three-bus grid this long takes seconds


def long_run(grid, **kwargs):
    return tv.runPowerFlow(grid, time_indices=[0] * STEPS, n_threads=1, mute_pg_bar=True, **kwargs)


def wait_until_refused(load, deadline=10.0):
    """Waits until a run is in progress, seen as the refusal of a model edit."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            load.setPAt(0, 60.0)
        except RuntimeError as error:
            return error
        time.sleep(0.005)
    pytest.fail("no run seen in progress")


def test_a_run_lets_other_threads_go_on_and_refuses_model_edits():
    grid = three_bus_grid()
    load = grid.loads[0]
    outcome = {}
    worker = threading.Thread(target=lambda: outcome.setdefault("results", long_run(grid)))
    worker.start()
    error = wait_until_refused(load)
    assert "while a run is in progress" in str(error)
    # this thread runs Python code meanwhile
    ticks = 0
    while worker.is_alive() and ticks < 1000:
        ticks += 1
        time.sleep(0.0005)
    assert ticks > 10
    for edit in (lambda: setattr(load, "P", np.array([61.0])), lambda: grid.addLoad(tv.Load(name="x")),
                 lambda: setattr(grid.calculation_nodes[0], "name", "renamed")):
        if worker.is_alive():
            with pytest.raises(RuntimeError, match="while a run is in progress"):
                edit()
    worker.join()
    results = outcome["results"]
    assert results.voltage.shape == (STEPS, 3)
    assert all(results.convergedAt(k) for k in (0, STEPS // 2, STEPS - 1))
    np.testing.assert_array_equal(load.P, [60.0])  # no refused edit got through
    load.P = np.array([61.0])  # and edits work again after the run
    assert load.P[0] == 61.0


def test_ctrl_c_stops_a_run_within_a_second(work):
    grid = three_bus_grid()
    target = work / "grid.tarvik"
    tv.saveFile(grid, target)
    saved = target.read_bytes()
    sent = {}

    def interrupt():
        sent["at"] = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.3, interrupt)
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        long_run(grid)
    stopped = time.monotonic()
    timer.join()
    assert stopped - sent["at"] < 1.0
    assert stopped - started < 2.0
    # nothing changed, and the model can be edited and run again
    assert target.read_bytes() == saved
    np.testing.assert_array_equal(grid.loads[0].P, [60.0])
    assert tv.runPowerFlow(grid, mute_pg_bar=True).convergedAt(0)
