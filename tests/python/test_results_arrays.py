"""Results hand out their arrays in place: every array property of every results class is a
read-only view of the results' storage, the same storage at every read, valid as long as any
view of it lives. Also the texts a run gives for a negative step position or thread count."""

import gc
import pickle
import pydoc

import numpy as np
import pytest

import tarvikpa as tv
from conftest import load_example

# Computed at each read from the stored arrays, not stored themselves: new arrays.
COMPUTED = {"Sbranch_max", "error", "optimal", "relaxed"}


def grid14():
    grid = load_example("ieee14").build_ieee14()
    for unit in grid.generators:
        unit.x, unit.x0, unit.x2 = 0.2, 0.1, 0.2
    for line in grid.ac_lines:
        line.setAllRates(100.0)
        line.setAllContingencyrates(120.0)
    line = grid.ac_lines[0]
    group = tv.ContingenciesGroup("", "", "first line out", grid.time_steps, "")
    grid.addContingenciesGroup(group)
    grid.addContingency(tv.Contingency("", "", "open", grid.time_steps, line.uuid, "active", 0.0, group))
    return grid


def every_results():
    grid = grid14()
    pf = tv.runPowerFlow(grid, mute_pg_bar=True)
    inputs = tv.ContinuationPowerFlowInputs()
    inputs.voltage = pf.voltage[0]
    inputs.Sbus_base = tv.getSbus(grid)[0]
    inputs.Sbus_target = 1.2 * tv.getSbus(grid)[0]
    cpf = tv.runContinuationPowerFlowAt(0, grid, inputs,
                                        tv.ContinuationPowerFlowOptions(step=0.1, verbose=False)).results[0]
    linear = tv.ContingencyAnalysisOptions(mode=tv.ContingencyAnalysisMode.Linear)
    return {
        "PowerFlowResults": pf,
        "ShortCircuitResults": tv.runShortCircuit(grid, tv.ShortCircuitOptions(), pf, [0], 1, True),
        "LinearAnalysisResults": tv.runLinearAnalysisAt(0, grid, tv.LinearAnalysisOptions()),
        "ContingencyAnalysisResults": tv.runContingencyAnalysis(grid, linear, [0]),
        "SigmaAnalysisResults": tv.runSigmaAnalysis(grid, tv.PowerFlowOptions(), [0]),
        "CpfFinalResults": cpf,
        "LinearOpfResults": tv.runLinearOpf(grid, tv.LinearOpfOptions(unit_commitment=False), time_indices=[0],
                                            mute_pg_bar=True),
        "NonlinearOpfResults": tv.runNonlinearOpf(grid, tv.NonlinearOpfOptions(), mute_pg_bar=True),
    }


@pytest.fixture(scope="module")
def results():
    return every_results()


def array_properties(obj):
    names = []
    for cls in type(obj).__mro__:
        for name, member in vars(cls).items():
            if isinstance(member, property) and name not in COMPUTED and name not in names:
                if isinstance(getattr(obj, name), np.ndarray):
                    names.append(name)
    return names


@pytest.mark.parametrize("kind", ["PowerFlowResults", "ShortCircuitResults", "LinearAnalysisResults",
                                  "ContingencyAnalysisResults", "SigmaAnalysisResults", "CpfFinalResults",
                                  "LinearOpfResults", "NonlinearOpfResults"])
def test_every_array_property_is_a_read_only_view(results, kind):
    r = results[kind]
    names = array_properties(r)
    assert len(names) >= 2, names
    for name in names:
        first, second = getattr(r, name), getattr(r, name)
        assert not first.flags.writeable, name
        with pytest.raises(ValueError, match="read-only"):
            first[...] = 0
        if first.size:
            assert np.shares_memory(first, second), name


def test_views_stay_valid_after_their_results_are_gone():
    made = every_results()
    kept = {kind: {name: getattr(r, name) for name in array_properties(r)} for kind, r in made.items()}
    expected = {kind: {name: a.copy() for name, a in arrays.items()} for kind, arrays in kept.items()}
    del made
    gc.collect()
    every_results()  # new results of the same sizes, which would reuse freed storage
    for kind, arrays in kept.items():
        for name, a in arrays.items():
            np.testing.assert_array_equal(a, expected[kind][name], err_msg=f"{kind}.{name}")


RUNS = [
    ("runPowerFlow", lambda g, **kw: tv.runPowerFlow(g, mute_pg_bar=True, **kw)),
    ("runNonlinearOpf", lambda g, **kw: tv.runNonlinearOpf(g, mute_pg_bar=True, **kw)),
]


@pytest.mark.parametrize("name, run", RUNS, ids=[r[0] for r in RUNS])
def test_a_negative_step_or_thread_count_is_named_with_its_range(name, run):
    grid = grid14()
    with pytest.raises(IndexError) as error:
        run(grid, time_indices=[0, -1])
    assert str(error.value) == (f"time_indices of {name}() holds -1 at position 1: step positions run from 0 to 0 "
                                "(the circuit has 1 time step)")
    with pytest.raises(ValueError) as error:
        run(grid, n_threads=-5)
    assert str(error.value) == f"n_threads of {name}() is -5: a thread count is 0 (every core) or more"


def test_a_negative_step_position_of_a_single_step_run_is_named():
    grid = grid14()
    with pytest.raises(IndexError, match=r"^t of runLinearAnalysisAt\(\) is -2: step positions run from 0 to 0 "
                                         r"\(the circuit has 1 time step\)$"):
        tv.runLinearAnalysisAt(-2, grid, tv.LinearAnalysisOptions())
    with pytest.raises(IndexError, match=r"^time_indices of runShortCircuit\(\) holds -3 at position 0: step "):
        tv.runShortCircuit(grid, tv.ShortCircuitOptions(), tv.runPowerFlow(grid, mute_pg_bar=True), [-3])
    # Arguments of the wrong kind still get the binding library's own answer.
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tv.runPowerFlow(grid, time_indices="0")


def test_a_device_of_other_time_steps_is_named_with_both_counts():
    grid = tv.HybridCircuit(name="grid", time_steps=24)
    with pytest.raises(RuntimeError) as error:
        grid.addLoad(tv.Load(name="L7", time_steps=10))
    assert str(error.value) == "different time steps when adding component :/ ('L7' has 10 time steps, 'grid' has 24)"
    load = tv.Load(name="L8", time_steps=24)
    with pytest.raises(RuntimeError) as error:
        load.calc_node = tv.CalculationNodeProfile(3, None)
    assert str(error.value) == ("different time steps when adding component :/ (3 values given to 'L8', which has "
                                "24 time steps)")


def test_help_shows_no_binding_internals():
    assert "README" in tv.__doc__ and "power grids" in tv.__doc__
    for obj in (tv.runPowerFlow, tv.PowerFlowResults.convergedAt, tv):
        text = pydoc.render_doc(obj, renderer=pydoc.plaintext)
        assert "function_record" not in text and "pybind11_detail" not in text
    assert "method of tarvikpa.function instance" in pydoc.render_doc(tv.runPowerFlow, renderer=pydoc.plaintext)
    # The renamed record type still lets functions travel by pickle (multiprocessing does so).
    assert pickle.loads(pickle.dumps(tv.runPowerFlow)) is tv.runPowerFlow
