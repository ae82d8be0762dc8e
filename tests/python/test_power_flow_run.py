"""runPowerFlow and runSingleTimePowerFlow from Python: the time-step list, the thread count, the
start voltages, islands that cannot be solved and the argument checks."""

import numpy as np
import pytest

import tarvikpa as tv
from isolated import run_isolated
from power_flow_grids import three_bus_grid

TIGHT = tv.PowerFlowOptions(tolerance=1e-10)
PROFILE = 0.6 + 0.4 * np.sin(np.arange(24) / 24 * 2 * np.pi) ** 2


def test_default_runs_the_first_step_only():
    grid = three_bus_grid(time_steps=3, load_profile=[1.0, 1.5, 0.5])
    r = tv.runPowerFlow(grid, mute_pg_bar=True)
    assert r.voltage.shape == (1, 3) and r.Sf.shape == (1, 3)
    assert list(r.time_indices) == [0] and r.converged == [True]
    assert r.bus_names == ["bus 0", "bus 1", "bus 2"]
    assert r.branch_names == ["line 0", "line 1", "line 2"]
    assert r.hvdc_Pf.shape == (1, 0) and r.hvdc_names == []


def test_empty_list_runs_every_step_in_order():
    grid = three_bus_grid(time_steps=3, load_profile=[1.0, 1.5, 0.5])
    r = tv.runPowerFlow(grid, TIGHT, time_indices=[], mute_pg_bar=True)
    assert list(r.time_indices) == list(grid.time_array)
    np.testing.assert_allclose(r.Scalc[:, 2].real, [-60.0, -90.0, -30.0], atol=1e-6)


def test_requested_steps_keep_their_order_and_repeats():
    grid = three_bus_grid(time_steps=3, load_profile=[1.0, 1.5, 0.5])
    r = tv.runPowerFlow(grid, TIGHT, time_indices=(2, 0, 2), mute_pg_bar=True)
    assert list(r.time_indices) == [7200, 0, 7200]
    assert np.array_equal(r.voltage[0], r.voltage[2])
    assert not np.array_equal(r.voltage[0], r.voltage[1])
    np.testing.assert_allclose(r.Scalc[:, 2].real, [-30.0, -60.0, -30.0], atol=1e-6)


@pytest.mark.parametrize("indices", [[1.0], "ab", None])
def test_time_indices_that_do_not_load(indices):
    with pytest.raises(TypeError):
        tv.runPowerFlow(three_bus_grid(), tv.PowerFlowOptions(), indices)


def test_a_negative_time_index_is_named_with_the_range():
    with pytest.raises(IndexError, match=r"holds -1 at position 1: step positions run from 0 to 2 \(the circuit has 3"):
        tv.runPowerFlow(three_bus_grid(time_steps=3), tv.PowerFlowOptions(), [0, -1])


def test_time_index_beyond_the_circuit_fails_before_any_work(capfd):
    with pytest.raises(IndexError, match="time index 3"):
        tv.runPowerFlow(three_bus_grid(time_steps=3), time_indices=[0, 3])
    assert capfd.readouterr().out == ""  # not even the progress line


def test_thread_count_argument():
    grid = three_bus_grid()
    with pytest.raises(ValueError, match="n_threads of runPowerFlow"):
        tv.runPowerFlow(grid, n_threads=-1)
    with pytest.raises(TypeError):
        tv.runPowerFlow(grid, n_threads=1.5)
    assert tv.runPowerFlow(grid, n_threads=0, mute_pg_bar=True).converged == [True]


def test_options_none_is_refused():
    with pytest.raises((TypeError, RuntimeError)):
        tv.runPowerFlow(three_bus_grid(), None)


def test_results_do_not_depend_on_the_thread_count():
    grid = three_bus_grid(time_steps=24, load_profile=PROFILE)
    runs = [tv.runPowerFlow(grid, TIGHT, time_indices=[], n_threads=n, mute_pg_bar=True) for n in (1, 0, 3, 64)]
    first = runs[0]
    assert all(first.converged)
    for other in runs[1:]:
        for name in ("voltage", "Scalc", "Sf", "St", "Losses", "Loading", "error"):
            assert np.array_equal(getattr(first, name), getattr(other, name)), name
        assert [[s.norm_f for s in row] for row in first.stats] == [[s.norm_f for s in row] for row in other.stats]


def test_a_child_made_by_fork_runs_on_threads_of_its_own():
    # The worker threads of the parent do not exist in the child: a child that handed its steps to
    # them would wait forever.
    grid = three_bus_grid(time_steps=24, load_profile=PROFILE)
    parent = tv.runPowerFlow(grid, TIGHT, time_indices=[], n_threads=4, mute_pg_bar=True)
    child = run_isolated(lambda: tv.runPowerFlow(grid, TIGHT, time_indices=[], n_threads=4,
                                                 mute_pg_bar=True).voltage.tobytes() == parent.voltage.tobytes())
    assert child == ("ok", "True")


def test_progress_line_names_the_schedule(capfd):
    grid = three_bus_grid(time_steps=4)
    tv.runPowerFlow(grid, time_indices=[], n_threads=1)
    assert "Power flow (4 steps, single thread)" in capfd.readouterr().out
    tv.runPowerFlow(grid, time_indices=[], n_threads=2)
    out = capfd.readouterr().out
    assert "Power flow (4 steps @2 threads)" in out and out.startswith("\r") and out.endswith("\n")
    tv.runPowerFlow(grid, time_indices=[], n_threads=2, mute_pg_bar=True)
    assert capfd.readouterr().out == ""


def test_start_voltages():
    grid = three_bus_grid()
    with pytest.raises(RuntimeError, match="V0 size must match the number of calculation nodes"):
        tv.runPowerFlow(grid, V0=[1, 1], mute_pg_bar=True)
    # Ignored unless asked for: a flat start needs Newton iterations.
    flat = tv.runPowerFlow(grid, TIGHT, V0=[1, 1, 1], mute_pg_bar=True)
    assert flat.stats[0][0].iterations[0] > 1
    warm_options = tv.PowerFlowOptions(tolerance=1e-10, initialize_with_existing_solution=True)
    warm = tv.runPowerFlow(grid, warm_options, V0=flat.voltage[0], mute_pg_bar=True)
    assert warm.stats[0][0].iterations[0] == 0
    np.testing.assert_allclose(warm.voltage, flat.voltage, atol=1e-12)


def test_start_voltages_keep_the_set_points_of_voltage_controlled_buses():
    # The slack holds 1.02 and the PV unit 1.01; a flat V0 gives the angles only.
    grid = three_bus_grid()
    options = tv.PowerFlowOptions(tolerance=1e-10, initialize_with_existing_solution=True)
    warm = tv.runPowerFlow(grid, options, V0=[1, 1, 1], mute_pg_bar=True)
    assert warm.converged[0]
    np.testing.assert_allclose(np.abs(warm.voltage[0, :2]), [1.02, 1.01], atol=1e-10)
    cold = tv.runPowerFlow(grid, TIGHT, mute_pg_bar=True)
    np.testing.assert_allclose(warm.voltage, cold.voltage, atol=1e-9)


def test_an_island_without_a_source_is_de_energised_and_the_step_converges():
    r = tv.runPowerFlow(three_bus_grid(lone_load_bus=True), TIGHT, mute_pg_bar=True)
    assert r.converged == [True] and r.convergedAt(0)
    assert r.voltage[0, 3] == 0 and r.Scalc[0, 3] == 0
    assert abs(r.voltage[0, 2]) > 0.9  # the rest of the grid is solved
    assert [s.island_idx for s in r.stats[0]] == [0, 1]
    assert r.stats[0][1].converged == [True] and [int(s) for s in r.stats[0][1].solver] == [7]
    assert "No solver" in str(r.stats[0][1].getTable())
    assert r.getMaxErrorAt(0) < 1e-10
    assert int(r.bus_types[0][3]) == 0  # Disabled, a code Python cannot construct
    assert list(r.logger) == [
        "time step 0, island 1: island of 1 bus (bus 3) has no source: de-energised, unserved load 10 MW, 2 MVAr"]
    assert "disabled" in str(r.getBusesTableAt(0)).splitlines()[6]
    # The energised island is solved as it is without the lone bus.
    alone = tv.runPowerFlow(three_bus_grid(), TIGHT, mute_pg_bar=True)
    np.testing.assert_allclose(r.voltage[0, :3], alone.voltage[0], atol=1e-12)
    np.testing.assert_allclose(r.Sf[0], alone.Sf[0], atol=1e-9)


def test_a_step_without_active_buses_has_no_islands():
    grid = three_bus_grid(time_steps=2)
    for node in grid.calculation_nodes:
        node.setActiveAt(1, 0)
    r = tv.runPowerFlow(grid, time_indices=[0, 1], mute_pg_bar=True)
    assert r.stats[1] == [] and r.convergedAt(1) and r.getMaxErrorAt(1) == 0.0
    assert np.all(r.voltage[1] == 0) and np.all(r.Sf[1] == 0)


def test_linear_dc_flows():
    r = tv.runPowerFlow(three_bus_grid(), tv.PowerFlowOptions(solver_type=tv.SolverType.DC), mute_pg_bar=True)
    assert [s.solver for s in r.stats[0]] == [[tv.SolverType.DC]]
    np.testing.assert_array_equal(r.St.real, -r.Sf.real)
    assert r.Sf[0, 1].real + r.Sf[0, 2].real == pytest.approx(60.0)


def test_linear_dc_flows_balance_every_bus_through_taps_and_phase_shifts():
    # Slack at bus 0; a transformer with an off-nominal tap, a phase shifter, a transformer with
    # both, and a phase shifter out of service, next to plain lines.
    c = tv.HybridCircuit(name="taps", time_steps=1)
    buses = [tv.CalculationNode(name=f"bus {i}", time_steps=1, nominal_voltage=110.0, slack=(i == 0))
             for i in range(4)]
    for bus in buses:
        c.addCalculationNode(bus)
    c.addGenerator(tv.Generator(name="slack unit", calc_node=buses[0], time_steps=1))
    c.addGenerator(tv.Generator(name="unit", calc_node=buses[1], time_steps=1, P=30.0))
    injection = np.array([0.0, 30.0, -80.0, -40.0])
    c.addLoad(tv.Load(name="load 2", calc_node=buses[2], time_steps=1, P=80.0))
    c.addLoad(tv.Load(name="load 3", calc_node=buses[3], time_steps=1, P=40.0))
    for f, t, x in [(0, 1, .1), (1, 2, .2), (2, 3, .1)]:
        c.addAcLine(tv.AcLine(name=f"line {f}-{t}", calc_node_from=buses[f], calc_node_to=buses[t], time_steps=1,
                              r=0.01, x=x))
    c.addTransformersPhaseShifter(tv.Transformer2WPhaseShifter(
        name="shifter", calc_node_from=buses[1], calc_node_to=buses[3], time_steps=1, Vhigh=110.0, Vlow=110.0,
        r=0.005, x=0.1, phase=0.05))
    c.addTransformersPhaseShifter(tv.Transformer2WPhaseShifter(
        name="shifter out", calc_node_from=buses[0], calc_node_to=buses[3], time_steps=1, Vhigh=110.0, Vlow=110.0,
        x=0.1, phase=0.1, active_default=0))
    for name, f, t, tap, phase in [("tap changer", 0, 2, 0.95, 0.0), ("tap and shift", 0, 3, 1.05, -0.04)]:
        c.addTransformers2wFul(tv.Transformer2WFull(
            name=name, calc_node_from=buses[f], calc_node_to=buses[t], time_steps=1, Vhigh=110.0, Vlow=110.0,
            r=0.01, x=0.15, g=0.0, b=0.0, tap=tap, phase=phase))
    r = tv.runPowerFlow(c, tv.PowerFlowOptions(solver_type=tv.SolverType.DC), mute_pg_bar=True)
    assert r.converged == [True]
    ends = [(0, 1), (1, 2), (2, 3), (1, 3), (0, 3), (0, 2), (0, 3)]  # the branch order
    net = np.zeros(4)
    for (f, t), sf, st in zip(ends, r.Sf[0].real, r.St[0].real):
        net[f] += sf
        net[t] += st
    np.testing.assert_allclose(net[1:], injection[1:], atol=1e-9)
    assert net.sum() == pytest.approx(0.0, abs=1e-9)  # the slack covers the loads, nothing is lost
    assert r.Sf[0, 4] == 0.0  # the shifter out of service carries nothing
    # Each flow is b (θf − θt − τ) with b = 1 / (|m| x).
    theta = np.angle(r.voltage[0])
    for k, (m, tau, x) in {3: (1.0, 0.05, 0.1), 5: (0.95, 0.0, 0.15), 6: (1.05, -0.04, 0.15)}.items():
        f, t = ends[k]
        assert r.Sf[0, k].real == pytest.approx((theta[f] - theta[t] - tau) / (m * x) * c.Sbase, abs=1e-9), k


def test_hvdc_link_at_the_slack_keeps_it_the_slack():
    # A lossless 10 MW link from the slack bus to bus 2 acts as a 10 MW load at the slack and a
    # voltage-holding 10 MW unit at bus 2 (at v0 = 1.0): the slack stays the angle reference and
    # covers the balance.
    linked = three_bus_grid()
    nodes = linked.calculation_nodes
    linked.addHvdcLine(tv.HvdcLine(name="link", calc_node_from=nodes[0], calc_node_to=nodes[2], P=10.0, r=0.0))
    plain = three_bus_grid()
    nodes = plain.calculation_nodes
    plain.addLoad(tv.Load(name="sent", calc_node=nodes[0], P=10.0))
    plain.addGenerator(tv.Generator(name="received", calc_node=nodes[2], P=10.0, Vset=1.0))
    types = [tv.BusType.VD, tv.BusType.PV, tv.BusType.PV]
    assert tv.compileAt(linked).bus_data.types == types
    with_link = tv.runPowerFlow(linked, TIGHT, mute_pg_bar=True)
    without = tv.runPowerFlow(plain, TIGHT, mute_pg_bar=True)
    assert with_link.converged == [True] and with_link.bus_types == [types]
    assert np.angle(with_link.voltage[0, 0]) == 0.0 and abs(with_link.voltage[0, 0]) == pytest.approx(1.02)
    np.testing.assert_allclose(with_link.voltage, without.voltage, atol=1e-9)
    np.testing.assert_allclose(with_link.Sf, without.Sf, atol=1e-6)
    assert abs(with_link.hvdc_Pf[0, 0]) == pytest.approx(10.0)  # the link carries its set point


@pytest.mark.skipif(not hasattr(tv, "compileAt"), reason="compileAt not registered")
def test_single_time_power_flow_on_a_compiled_step():
    grid = three_bus_grid(time_steps=2, load_profile=[1.0, 1.5])
    nc = tv.compileAt(grid, 1)
    with pytest.raises(TypeError):
        tv.runSingleTimePowerFlow(nc)
    single = tv.runSingleTimePowerFlow(nc, TIGHT)
    series = tv.runPowerFlow(grid, TIGHT, time_indices=[1], mute_pg_bar=True)
    assert list(single.time_indices) == [0]
    np.testing.assert_array_equal(single.voltage, series.voltage)
    assert single.logger[0] == "BEGIN run( ). islands located: 1"
    with pytest.raises(RuntimeError, match="V0 size"):
        tv.runSingleTimePowerFlow(nc, TIGHT, [1, 1])



# What changes at one step of a series, and the step.
VARIATIONS = {
    "line resistance": (lambda grid: grid.ac_lines[1].setRAt(2, 0.05), 2),
    "line switched out": (lambda grid: grid.ac_lines[2].setActiveAt(1, 0), 1),
    "bus switched out": (lambda grid: grid.calculation_nodes[2].setActiveAt(2, 0), 2),
    "shunt susceptance": (lambda grid: grid.capacitors[0].setBAt(3, 25.0), 3),
}


def _series_grid():
    grid = three_bus_grid(time_steps=5, load_profile=[1.0, 1.2, 0.8, 1.1, 0.9])
    grid.addCapacitor(tv.Capacitor(name="shunt", calc_node=grid.calculation_nodes[2], time_steps=5, B=10.0))
    return grid


@pytest.mark.parametrize("variation", [None, *VARIATIONS])
@pytest.mark.parametrize("threads", [1, 2])
def test_every_step_of_a_series_is_the_step_run_alone(variation, threads):
    # Steps of a series share what does not change between them (branch block, islands,
    # admittances); whatever changes at a step must still reach that step, bit for bit.
    grid = _series_grid()
    if variation is not None:
        VARIATIONS[variation][0](grid)
    steps = [0, 1, 2, 3, 4, 2, 0]
    series = tv.runPowerFlow(grid, TIGHT, time_indices=steps, n_threads=threads, mute_pg_bar=True)
    for row, t in enumerate(steps):
        alone = tv.runPowerFlow(grid, TIGHT, time_indices=[t], mute_pg_bar=True)
        for name in ("voltage", "Scalc", "Sf", "St", "Losses", "Loading", "error"):
            assert np.array_equal(getattr(series, name)[row], getattr(alone, name)[0]), (name, t)
        assert series.converged[row] == alone.converged[0]
    if variation is not None:
        changed = VARIATIONS[variation][1]
        plain = tv.runPowerFlow(_series_grid(), TIGHT, time_indices=steps, mute_pg_bar=True)
        assert not np.array_equal(series.voltage[changed], plain.voltage[changed])
        others = [row for row, t in enumerate(steps) if t != changed]
        assert np.array_equal(series.voltage[others], plain.voltage[others])
