"""Bad input from Python: each case fails with a clear exception naming what is wrong, never a
crash and never a quiet success. Cases that could once crash the interpreter run in a fresh one."""

import math
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tarvikpa as tv
from power_flow_grids import three_bus_grid

MUTE = "mute_pg_bar=True"

# (id, code run against a three-bus grid `g`, exception type, words the message holds, isolated)
CASES = [
    ("helm series size", f"tv.runPowerFlow(g, tv.PowerFlowOptions(solver_type=tv.SolverType.HELM, "
     f"max_iter=2**63), {MUTE})", ValueError, ["HELM", "max_iter", "does not fit in memory"], True),
    ("topology processor size", "tv.TopologyProcessor(2**40)", ValueError, ["does not fit in memory"], True),
    ("bus block size", "tv.BusData(2**63)", ValueError, ["does not fit in memory"], True),
    ("time axis size", "tv.HybridCircuit(time_steps=2**62)", ValueError, ["does not fit in memory"], True),
    ("infinite reactance", "g.ac_lines[0].x = float('inf'); tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["line 0", "x is not finite"], False),
    ("NaN resistance", "g.ac_lines[1].r = np.array([np.nan]); tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["line 1", "r is not finite"], False),
    ("infinite load", "g.loads[0].P = np.array([np.inf]); tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["load 2", "P is not finite"], False),
    ("NaN voltage set point", "g.generators[1].Vset = np.array([np.nan]); tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["pv unit", "Vset is not finite"], False),
    ("negative Sbase", "g.Sbase = -100; tv.runPowerFlow(g, " + MUTE + ")", ValueError,
     ["Sbase", "positive finite"], False),
    ("NaN Sbase", "g.Sbase = float('nan'); tv.compileAt(g, 0)", ValueError, ["Sbase"], False),
    ("line design at 0 kV", "tv.AcLine(name='L', calc_node_from=tv.CalculationNode(nominal_voltage=0), "
     "calc_node_to=tv.CalculationNode(nominal_voltage=0)).fill_design_properties(0.1, 0.4, 10, 5, 1, 50, 100)",
     ValueError, ["L", "positive nominal voltage"], False),
    ("line design of negative length", "g.ac_lines[0].fill_design_properties(0.1, 0.4, 10, -5, 1, 50, 100)",
     ValueError, ["line 0", "length"], False),
    ("line design with NaN", "g.ac_lines[0].fill_design_properties(np.nan, 0.4, 10, 5, 1, 50, 100)",
     ValueError, ["line 0", "finite"], False),
    ("node added twice", "g.addCalculationNode(g.calculation_nodes[0])", ValueError,
     ["bus 0", "already in the grid"], False),
    ("line added twice", "g.addAcLine(g.ac_lines[2])", ValueError, ["line 2", "already in the grid"], False),
    ("load uuid taken", "g.addLoad(tv.Load(uuid=g.loads[1].uuid, name='copy', calc_node=g.calculation_nodes[0]))",
     ValueError, ["copy", "load 1", "already in the grid"], False),
    ("complex into a real profile", "g.loads[0].P = np.array([1 + 2j])", TypeError, ["complex"], False),
    ("None inside an object array", "g.loads[0].Q = np.array([None], dtype=object)", TypeError, ["None"], False),
    ("None inside a list", "g.ac_lines[0].rates = [None]", TypeError, ["None"], False),
    ("enum code without member", "tv.BusType(99)", ValueError, ["99", "BusType"], False),
    ("profile resample past the end", "tv.DoubleProfile(3, 1.0).resample(np.array([0, 5], dtype=np.uint64))",
     IndexError, ["5", "past the end"], False),
    # Values the equations divide by or compare with: refused when the circuit is compiled, naming
    # the device, the property and the value.
    ("NaN nominal voltage", "g.calculation_nodes[1].nominal_voltage = float('nan'); tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["Calculation node bus 1", "nominal_voltage", "nan"], False),
    ("infinite nominal voltage", "g.calculation_nodes[2].nominal_voltage = float('inf'); tv.compileAt(g, 0)",
     ValueError, ["bus 2", "nominal_voltage", "inf"], False),
    ("negative nominal voltage", "g.calculation_nodes[0].nominal_voltage = -110; tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["bus 0", "nominal_voltage", "-110"], False),
    ("negative rating", "g.ac_lines[1].rates = np.array([-100.0]); tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["line 1", "rates", "-100"], False),
    ("NaN contingency rating", "g.ac_lines[2].contingency_rates = np.array([np.nan]); tv.compileAt(g, 0)",
     ValueError, ["line 2", "contingency_rates", "nan"], False),
    ("transformer of negative voltage", "g.addTransformer2W(tv.Transformer2W(name='T', calc_node_from="
     "g.calculation_nodes[0], calc_node_to=g.calculation_nodes[2], Vhigh=-110, Vlow=110, x=0.1)); "
     "tv.runPowerFlow(g, " + MUTE + ")", ValueError, ["Transformer T", "virtual tap", "-1"], False),
    ("HVDC link without rating", "g.addHvdcLine(tv.HvdcLine(name='H', calc_node_from=g.calculation_nodes[0], "
     "calc_node_to=g.calculation_nodes[2], rate=0, P=10)); tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["HVDC line H", "rates", "0"], False),
    ("HVDC link of 0 p.u. set voltage", "g.addHvdcLine(tv.HvdcLine(name='H', calc_node_from=g.calculation_nodes[0], "
     "calc_node_to=g.calculation_nodes[2], Vt=0, P=10)); tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["HVDC line H", "Vt", "0"], False),
    ("HVDC link at a bus of 0 kV", "g.calculation_nodes[2].nominal_voltage = 0; "
     "g.addHvdcLine(tv.HvdcLine(name='H', calc_node_from=g.calculation_nodes[0], "
     "calc_node_to=g.calculation_nodes[2], P=10)); tv.runPowerFlow(g, " + MUTE + ")",
     ValueError, ["bus 2", "nominal_voltage", "HVDC line H"], False),
    ("line to a bus never added", "g.addAcLine(tv.AcLine(name='stray', calc_node_from=g.calculation_nodes[0], "
     "calc_node_to=tv.CalculationNode(name='nowhere', nominal_voltage=110))); tv.runPowerFlow(g, " + MUTE + ")",
     IndexError, ["AC Line stray", "calc_node_to", "nowhere", "not a calculation node of the grid"], False),
    ("load at a bus never added", "g.addLoad(tv.Load(name='stray', calc_node=tv.CalculationNode(name='nowhere'))); "
     "tv.compileAt(g, 0)", IndexError, ["Load stray", "calc_node", "nowhere"], False),
    ("Newton-Raphson without iterations", "tv.runPowerFlow(g, tv.PowerFlowOptions(max_iter=0), " + MUTE + ")",
     ValueError, ["max_iter", "Newton-Raphson"], False),
    # Values handed to an analysis directly.
    ("NaN injection for branch flows", "tv.runLinearAnalysisAt(0, g, tv.LinearAnalysisOptions())"
     ".getBranchFlows(np.array([0.1, np.nan, -0.1]))", ValueError, ["getBranchFlows", "entry 1", "NaN"], False),
    ("infinite injection for a flow series", "tv.runLinearAnalysisAt(0, g, tv.LinearAnalysisOptions())"
     ".getBranchFlowsTimeSeries(np.array([[0.0, 0.0], [0.0, np.inf], [0.0, 0.0]]))", ValueError,
     ["getBranchFlowsTimeSeries", "row 1, column 1", "infinite"], False),
    ("NaN flow before an outage", "tv.runLinearAnalysisAt(0, g, tv.LinearAnalysisOptions())"
     ".getMultipleFailureFlows(np.array([1.0, np.nan, 2.0]), np.array([0], dtype=np.uint64))", ValueError,
     ["getMultipleFailureFlows", "entry 1"], False),
    ("NaN in a row to predict", "s = tv.CircuitSampler(three_bus_grid(4, [1, 0.9, 0.8, 1.1])); s.train(); "
     "s.predict(np.array([[60.0, 20.0, 40.0], [np.nan, 20.0, 40.0]]))", ValueError,
     ["predict", "row 1, column 0", "NaN"], False),
    ("NaN load profile to train on", "h = three_bus_grid(3); h.loads[1].P = np.array([20.0, np.nan, 20.0]); "
     "tv.CircuitSampler(h).train()", ValueError, ["Load load 1", "P at step 1", "NaN"], False),
    ("NaN load profile to resample", "h = three_bus_grid(3); h.loads[0].P = np.array([60.0, 50.0, np.inf]); "
     "tv.resampleCircuit(h, 2)", ValueError, ["Load load 2", "P at step 2", "infinite"], False),
    ("NaN continuation target", "i = tv.ContinuationPowerFlowInputs(); i.voltage = np.ones(3, complex); "
     "i.Sbus_base = np.zeros(3, complex); i.Sbus_target = np.array([0, 0, complex(np.nan, 0)]); "
     "tv.runContinuationPowerFlowAt(0, g, i)", ValueError, ["Sbus_target", "bus 2", "not finite"], False),
    ("NaN continuation tolerance", "i = tv.ContinuationPowerFlowInputs(); i.voltage = np.ones(3, complex); "
     "i.Sbus_base = np.zeros(3, complex); i.Sbus_target = -np.ones(3, complex); "
     "tv.runContinuationPowerFlowAt(0, g, i, tv.ContinuationPowerFlowOptions(tol=float('nan')))", ValueError,
     ["tol", "finite"], False),
]

PRELUDE = """
import numpy as np
import tarvikpa as tv
from power_flow_grids import three_bus_grid
g = three_bus_grid()
"""


def run_isolated(code, error, words):
    """Runs the case in a fresh interpreter: a crash there fails this test instead of the run."""
    script = PRELUDE + textwrap.dedent(f"""
    try:
        {code}
    except {error.__name__} as e:
        print("RAISED", e)
    else:
        print("NO ERROR")
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          cwd=__import__("pathlib").Path(__file__).parent)
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr[-2000:]}"
    assert done.stdout.startswith("RAISED"), done.stdout + done.stderr
    return done.stdout


@pytest.mark.parametrize("name, code, error, words, isolated", CASES, ids=[c[0] for c in CASES])
def test_bad_input_gives_a_clear_error(name, code, error, words, isolated):
    if isolated:
        message = run_isolated(code, error, words)
    else:
        g = three_bus_grid()  # noqa: F841 (used by the code)
        with pytest.raises(error) as raised:
            exec(code, {"np": np, "tv": tv, "g": g, "three_bus_grid": three_bus_grid})
        message = str(raised.value)
    for word in words:
        assert word in message, message


def test_refused_additions_leave_the_lists_unchanged():
    g = three_bus_grid()
    nodes, lines = list(g.calculation_nodes), list(g.ac_lines)
    twin = tv.AcLine(name="twin", calc_node_from=nodes[0], calc_node_to=nodes[1])
    twin.uuid = lines[0].uuid
    for add, obj in ((g.addCalculationNode, nodes[1]), (g.addAcLine, lines[0]), (g.addAcLine, twin)):
        with pytest.raises(ValueError):
            add(obj)
    assert g.calculation_nodes == nodes and g.ac_lines == lines
    assert tv.runPowerFlow(g, mute_pg_bar=True).converged == [True]


def test_refused_profile_values_leave_the_profile_unchanged():
    g = three_bus_grid(time_steps=2)
    load = g.loads[0]
    for bad in (np.array([1 + 1j, 2]), [3.0, None], np.array([None, 1.0], dtype=object)):
        with pytest.raises(TypeError):
            load.P = bad
    np.testing.assert_array_equal(load.P, [60.0, 60.0])


def test_a_nan_mismatch_is_never_a_finite_error():
    assert math.isnan(tv.calcFxError(np.array([1e-12, np.nan])))
    assert math.isnan(tv.calcFxError(np.array([np.nan, 1e-12])))
    assert tv.calcFxError(np.array([1e-12, -np.inf])) == math.inf
    assert tv.calcFxError(np.array([], dtype=float)) == 0.0


def test_a_grid_without_hvdc_lines_runs_every_step():
    # The HVDC result rows of a grid without HVDC lines have no element and are left alone.
    r = tv.runPowerFlow(three_bus_grid(time_steps=3), time_indices=[], mute_pg_bar=True)
    assert r.converged == [True] * 3 and r.hvdc_Pf.shape == (3, 0)


def test_values_that_stand_for_nothing_given_still_run():
    # A bus of 0 kV (the PSS/E default) and a branch rating of 0 mean "not given": a grid of them
    # still runs as before, with no HVDC link to divide by the voltage.
    g = three_bus_grid()
    g.calculation_nodes[2].nominal_voltage = 0.0
    g.ac_lines[0].rates = np.array([0.0])
    r = tv.runPowerFlow(g, mute_pg_bar=True)
    assert r.converged == [True]
    reference = tv.runPowerFlow(three_bus_grid(), mute_pg_bar=True)
    np.testing.assert_allclose(r.voltage, reference.voltage, atol=1e-12)


def test_one_iteration_retries_without_helm():
    # HELM needs two terms; a retry it cannot make is skipped instead of failing the run.
    r = tv.runPowerFlow(three_bus_grid(), tv.PowerFlowOptions(max_iter=1), mute_pg_bar=True)
    assert len(r.converged) == 1
    with pytest.raises(ValueError, match="HELM"):
        tv.runPowerFlow(three_bus_grid(), tv.PowerFlowOptions(solver_type=tv.SolverType.HELM, max_iter=1),
                        mute_pg_bar=True)


def test_a_linear_opf_of_an_empty_grid_has_nothing_to_decide():
    r = tv.runLinearOpf(tv.HybridCircuit(time_steps=2), time_indices=[0, 1], mute_pg_bar=True)
    assert list(r.optimal) == [True, True] and not any(r.relaxed)
    assert r.nodal_shadow_prices.shape == (2, 0) and r.generator_power.shape == (2, 0)
