"""Power flow on grids whose topology needs care: several swing buses in one island, branches of
zero impedance (bus ties), islands with nothing that holds their voltage (de-energised), and
islands whose slack bus is chosen among their units."""

import copy
import math

import numpy as np
import pytest

import tarvikpa as tv
from power_flow_grids import three_bus_grid
from test_psse_import import RAW, needs_raw

TIGHT = tv.PowerFlowOptions(tolerance=1e-10)


def run(grid, options=TIGHT, **kw):
    return tv.runPowerFlow(grid, options, mute_pg_bar=True, **kw)


def bus_index(grid, name):
    return [n.name.strip() for n in grid.calculation_nodes].index(name)


# ---- several swing buses ----------------------------------------------------------------------

@needs_raw
def test_two_swing_buses_hold_their_own_angles_given_as_start_voltages():
    """F3: swing buses at 0 and -10 degrees feed 50 MW at bus 3 over two lines of x 0.1. Held at
    their angles (given here as the start voltages), they share the load as their voltages
    dictate, not half and half: the first supplies 111.33 MW, the second takes 61.33 MW."""
    grid = tv.openFile(RAW / "cases" / "F3_two_swing.raw")
    s1, s2, load = (bus_index(grid, name) for name in ("S1", "S2", "L"))
    V0 = np.ones(3, complex)
    V0[s2] = np.exp(-1j * math.radians(10.0))
    for solver in (tv.SolverType.NR, tv.SolverType.IWAMOTO, tv.SolverType.LM, tv.SolverType.FD,
                   tv.SolverType.HELM):
        options = tv.PowerFlowOptions(solver_type=solver, tolerance=1e-10, initialize_with_existing_solution=True,
                                      retry_with_other_methods=False)
        r = run(grid, options, V0=V0)
        assert r.converged == [True], solver
        np.testing.assert_allclose(np.angle(r.voltage[0, [s1, s2]], deg=True), [0.0, -10.0], atol=1e-9)
        np.testing.assert_allclose(np.abs(r.voltage[0, [s1, s2]]), [1.0, 1.0], atol=1e-12)
        np.testing.assert_allclose(r.Scalc[0, [s1, s2]].real, [111.33, -61.33], atol=0.01)
        # What the network implies: with x 0.1 on both lines, bus 3 between the two sources.
        V = r.voltage[0]
        flow_1 = (V[s1] * np.conj((V[s1] - V[load]) / 0.1j)).real * 100.0
        assert r.Scalc[0, s1].real == pytest.approx(flow_1, abs=1e-6)
        assert r.Scalc[0, load].real == pytest.approx(-50.0, abs=1e-6)
    # The same through a compiled circuit whose second swing bus starts at its angle.
    nc = tv.compileAt(grid, 0)
    nc.bus_data.setV0At(s2, complex(V0[s2]))
    r = tv.runSingleTimePowerFlow(nc, TIGHT)
    assert r.converged == [True]
    np.testing.assert_allclose(r.Scalc[0, [s1, s2]].real, [111.33, -61.33], atol=0.01)


@needs_raw
def test_two_swing_buses_take_their_angles_from_the_bus_records():
    grid = tv.openFile(RAW / "cases" / "F3_two_swing.raw")
    s1, s2 = bus_index(grid, "S1"), bus_index(grid, "S2")
    nodes = grid.calculation_nodes
    assert (nodes[s1].va_set, nodes[s2].va_set) == (0.0, math.radians(-10.0))
    r = run(grid)
    assert r.converged == [True]
    np.testing.assert_allclose(np.angle(r.voltage[0, [s1, s2]], deg=True), [0.0, -10.0], atol=1e-9)
    np.testing.assert_allclose(r.Scalc[0, [s1, s2]].real, [111.33, -61.33], atol=0.01)


@needs_raw
def test_a_swing_bus_without_a_unit_holds_its_record_angle_too(tmp_path):
    """F3 without the unit at S2: the import gives S2 a unit of its own holding the record's VM, and
    the bus holds the record's VA as well."""
    text = (RAW / "cases" / "F3_two_swing.raw").read_text()
    assert "2,'1',0,0,999,-999,1.0\n" in text
    path = tmp_path / "F3_one_unit.raw"
    path.write_text(text.replace("2,'1',0,0,999,-999,1.0\n", ""))
    grid = tv.openFile(str(path))
    assert [g.name for g in grid.generators] == ["1_1", "2_swing"]
    s1, s2 = bus_index(grid, "S1"), bus_index(grid, "S2")
    r = run(grid)
    assert r.converged == [True]
    np.testing.assert_allclose(np.angle(r.voltage[0, [s1, s2]], deg=True), [0.0, -10.0], atol=1e-9)
    np.testing.assert_allclose(r.Scalc[0, [s1, s2]].real, [111.33, -61.33], atol=0.01)


def two_swing_grid(va_1=0.0, va_2=math.radians(-10.0), vset_2=1.0):
    """F3 built through the model classes: swing buses S1 and S2 (angles va_1, va_2 in rad) feed
    50 + j10 MW at L over two lines of x 0.1."""
    c = tv.HybridCircuit(name="two swing")
    s1 = tv.CalculationNode(name="S1", nominal_voltage=230.0, slack=True, va_set=va_1)
    s2 = tv.CalculationNode(name="S2", nominal_voltage=230.0, slack=True)
    s2.va_set = va_2
    load = tv.CalculationNode(name="L", nominal_voltage=230.0)
    for node in (s1, s2, load):
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="G1", calc_node=s1, Vset=1.0))
    c.addGenerator(tv.Generator(name="G2", calc_node=s2, Vset=vset_2))
    c.addLoad(tv.Load(name="load", calc_node=load, P=50.0, Q=10.0))
    for node in (s1, s2):
        c.addAcLine(tv.AcLine(name=f"{node.name}-L", calc_node_from=node, calc_node_to=load, x=0.1, rate=100.0))
    return c


@pytest.mark.parametrize("solver", [tv.SolverType.NR, tv.SolverType.IWAMOTO, tv.SolverType.LM, tv.SolverType.FD,
                                    tv.SolverType.HELM], ids=lambda s: s.name)
def test_two_swing_buses_hold_the_angles_of_their_nodes(solver):
    """Each swing bus holds its unit's set point and its node's va_set: the slack power is shared
    as F3's records give it, and as the same solver gives it from start voltages at those angles."""
    options = tv.PowerFlowOptions(solver_type=solver, tolerance=1e-10, retry_with_other_methods=False)
    grid = two_swing_grid()
    r = run(grid, options)
    assert r.converged == [True], list(r.logger)
    np.testing.assert_allclose(np.angle(r.voltage[0, :2], deg=True), [0.0, -10.0], atol=1e-9)
    np.testing.assert_allclose(np.abs(r.voltage[0, :2]), [1.0, 1.0], atol=1e-12)
    np.testing.assert_allclose(r.Scalc[0, :2].real, [111.33, -61.33], atol=0.01)
    assert r.Scalc[0, 2] == pytest.approx(-50 - 10j, abs=1e-6)
    # Both angles away from 0 and another magnitude: the same as from start voltages that hold them.
    va, vset = (math.radians(12.0), math.radians(-3.0)), 1.03
    held = run(two_swing_grid(*va, vset_2=vset), options)
    V0 = np.array([np.exp(1j * va[0]), vset * np.exp(1j * va[1]), 1.0])
    started = run(two_swing_grid(0.0, 0.0, vset_2=vset),
                  tv.PowerFlowOptions(solver_type=solver, tolerance=1e-10, retry_with_other_methods=False,
                                      initialize_with_existing_solution=True), V0=V0)
    assert held.converged == started.converged == [True]
    np.testing.assert_allclose(held.voltage[0, :2], V0[:2], atol=1e-12)
    np.testing.assert_allclose(held.voltage, started.voltage, atol=1e-9)
    np.testing.assert_allclose(held.Sf, started.Sf, atol=1e-6)


def test_a_slack_angle_is_compiled_into_the_start_voltage_and_kept_by_files_and_copies(tmp_path):
    grid = two_swing_grid(va_1=0.25, va_2=-0.5, vset_2=1.02)
    grid.calculation_nodes[2].va_set = 0.7  # not a slack: read nowhere
    v0 = tv.compileAt(grid, 0).bus_data.v0
    np.testing.assert_allclose(v0, [np.exp(0.25j), 1.02 * np.exp(-0.5j), 1.0], atol=1e-15)
    path = tmp_path / "two_swing.tarvik"
    tv.saveFile(grid, str(path))
    for other in (tv.openFile(str(path)), copy.deepcopy(grid)):
        assert [n.va_set for n in other.calculation_nodes] == [0.25, -0.5, 0.7]
        np.testing.assert_array_equal(tv.compileAt(other, 0).bus_data.v0, v0)
    assert tv.CalculationNode().va_set == 0.0


def test_a_non_finite_slack_angle_is_refused():
    grid = two_swing_grid(va_2=float("nan"))
    with pytest.raises(ValueError, match=r"Calculation node S2 .*va_set is not finite"):
        tv.compileAt(grid, 0)


def test_a_single_swing_bus_at_an_angle_shifts_every_angle_and_keeps_the_flows():
    """The three-bus grid over three steps of varying load (the steps after the first refreshed in
    place), its slack at 0.3 rad: the voltages of the solution at 0 turned by 0.3 rad, the flows
    unchanged."""
    base = three_bus_grid(time_steps=3, load_profile=[1.0, 1.2, 0.8])
    turned = three_bus_grid(time_steps=3, load_profile=[1.0, 1.2, 0.8])
    turned.calculation_nodes[0].va_set = 0.3
    at_0 = tv.runPowerFlow(base, TIGHT, [0, 1, 2], 1, True)
    at_03 = tv.runPowerFlow(turned, TIGHT, [0, 1, 2], 1, True)
    assert at_0.converged == at_03.converged == [True] * 3
    np.testing.assert_allclose(np.angle(at_03.voltage[:, 0]), 0.3, atol=1e-12)
    np.testing.assert_allclose(at_03.voltage, at_0.voltage * np.exp(0.3j), atol=1e-9)
    for name in ("Sf", "St", "Scalc", "Losses", "Loading"):
        np.testing.assert_allclose(getattr(at_03, name), getattr(at_0, name), atol=1e-6, err_msg=name)


# ---- zero-impedance branches --------------------------------------------------------------------

@needs_raw
def test_a_branch_of_zero_impedance_ties_its_buses():
    """F7: slack 1.0, a line 1-2 of x 0.1 and a tie 2-3 (R = X = 0) to 50 + j10 MW at bus 3. Both
    tied buses have the voltage of bus 2 with the load on it, and the tie carries the load."""
    grid = tv.openFile(RAW / "cases" / "F7_zero_impedance.raw")
    b2, b3 = bus_index(grid, "M"), bus_index(grid, "L")
    for solver in (tv.SolverType.NR, tv.SolverType.IWAMOTO, tv.SolverType.LM, tv.SolverType.FD,
                   tv.SolverType.HELM):
        r = run(grid, tv.PowerFlowOptions(solver_type=solver, tolerance=1e-10, retry_with_other_methods=False))
        assert r.converged == [True], solver
        V = r.voltage[0]
        assert V[b2] == V[b3]
        assert abs(V[b2]) == pytest.approx(0.98860, abs=5e-6)
        [tie] = [k for k in range(len(r.branch_names)) if {r.F[k], r.T[k]} == {b2, b3}]
        sign = 1 if r.F[tie] == b2 else -1
        np.testing.assert_allclose(sign * r.Sf[0, tie], 50 + 10j, atol=1e-6)
        np.testing.assert_allclose(r.St[0, tie], -r.Sf[0, tie], atol=0)
        np.testing.assert_allclose(r.Scalc[0, b3], -50 - 10j, atol=1e-6)


@needs_raw
def test_a_branch_of_zero_impedance_agrees_with_pypowsybl():
    """pypowsybl reads F7's tie as a branch of a very small impedance of its own: voltages agree to
    the drop across it (3e-5 p.u.), flows at both ends of both branches to 0.01 MW and MVAr."""
    pp = pytest.importorskip("pypowsybl")
    lf = pytest.importorskip("pypowsybl.loadflow")
    path = RAW / "cases" / "F7_zero_impedance.raw"
    network = pp.network.load(str(path))
    parameters = lf.Parameters(distributed_slack=False, use_reactive_limits=False,
                               voltage_init_mode=lf.VoltageInitMode.UNIFORM_VALUES)
    assert lf.run_ac(network, parameters)[0].status == lf.ComponentStatus.CONVERGED
    buses = network.get_bus_breaker_view_buses()
    peer_v = {int(i[1:]): row.v_mag / 230.0 * np.exp(1j * np.deg2rad(row.v_angle)) for i, row in buses.iterrows()}
    peer_flows = {tuple(int(x) for x in i.split("-")[1:3]): (row.p1 + 1j * row.q1, row.p2 + 1j * row.q2)
                  for i, row in network.get_lines().iterrows()}
    grid = tv.openFile(path)
    r = run(grid)
    numbers = [int(n.secondary_id) for n in grid.calculation_nodes]
    for k, number in enumerate(numbers):
        assert abs(r.voltage[0, k] - peer_v[number]) < 1e-4, number
    for k in range(len(r.branch_names)):
        ends = (numbers[r.F[k]], numbers[r.T[k]])
        sf, st = peer_flows[ends]
        assert abs(r.Sf[0, k] - sf) < 0.01 and abs(r.St[0, k] - st) < 0.01, ends


@needs_raw
def test_a_published_case_with_a_zero_impedance_line_solves():
    """NonTranformerBranchZeroX: the 21.7 + j12.7 MW load at bus 2 hangs on a line of R = X = 0
    from the slack bus: it has the slack's voltage and the line carries the load."""
    grid = tv.openFile(RAW / "public" / "NonTranformerBranchZeroX.raw")
    r = run(grid)
    assert r.converged == [True]
    np.testing.assert_allclose(np.abs(r.voltage[0]), [1.06, 1.06], atol=1e-12)
    load = 21.7 + 12.7j
    np.testing.assert_allclose(r.Sf[0, 0], load if r.F[0] == 0 else -load, atol=1e-9)
    np.testing.assert_allclose(r.St[0, 0], -r.Sf[0, 0], atol=0)
    np.testing.assert_allclose(r.Scalc[0, 0], load, atol=1e-9)


def test_three_winding_star_legs_of_zero_impedance_tie_the_star_to_their_terminals():
    """r12 = x12 = 0 make the star legs of windings 1 and 2 compute to 0 (each leg is a product
    with the 1-2 value over the sum): the star point and the terminals of windings 1 and 2 are one
    bus, and winding 3 (x 0.2 x 0.1 / 0.3) feeds bus 3 from it."""
    c = tv.HybridCircuit(name="star", time_steps=1)
    nodes = [tv.CalculationNode(name=f"bus {k}", nominal_voltage=kv, slack=(k == 1))
             for k, kv in enumerate((220.0, 220.0, 110.0, 20.0))]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="slack unit", calc_node=nodes[1], Vset=1.0))
    c.addAcLine(tv.AcLine(name="feeder", calc_node_from=nodes[1], calc_node_to=nodes[0], r=0.0, x=0.05, rate=100.0))
    t = tv.Transformer3W(name="t3", calc_node_1=nodes[0], calc_node_2=nodes[2], calc_node_3=nodes[3],
                         V1=220.0, V2=110.0, V3=20.0, r12=0.0, x12=0.0, r23=0.0, x23=0.2, r31=0.0, x31=0.1)
    c.addTransformers3w(t)
    c.addLoad(tv.Load(name="load 2", calc_node=nodes[2], P=30.0, Q=10.0))
    c.addLoad(tv.Load(name="load 3", calc_node=nodes[3], P=10.0, Q=5.0))
    legs = [abs(complex(w.r, w.x)) for w in (t.winding1, t.winding2, t.winding3)]
    assert legs[0] < 1e-4 and legs[1] < 1e-4
    assert t.winding3.x == pytest.approx(0.2 * 0.1 / 0.3, rel=1e-12)
    r = run(c)
    assert r.converged == [True]
    names = [n.uuid for n in c.calculation_nodes]
    star = names.index(t.central_node.uuid)
    V = r.voltage[0]
    assert V[star] == V[0] and V[2] == V[0]
    # The same grid with the two legs given a small impedance agrees but for the drop across them.
    for w in (t.winding1, t.winding2):
        w.x = 1e-3
    near = run(c)
    assert near.converged == [True]
    np.testing.assert_allclose(V, near.voltage[0], atol=1e-3)
    np.testing.assert_allclose(r.Sf[0], near.Sf[0], atol=0.05)


# ---- de-energised islands -----------------------------------------------------------------------

@pytest.mark.parametrize("ignore", [False, True])
def test_an_empty_spare_bus_does_not_fail_the_step(ignore):
    grid = three_bus_grid()
    grid.addCalculationNode(tv.CalculationNode(name="spare", nominal_voltage=110.0))
    r = run(grid, tv.PowerFlowOptions(tolerance=1e-10, ignore_single_node_islands=ignore))
    assert r.converged == [True]
    assert r.voltage[0, 3] == 0
    # (The de-energised island with a load: test_power_flow_run.py.)
    expected = [] if ignore else [
        "time step 0, island 1: island of 1 bus (spare) has no source: de-energised, unserved load 0 MW, 0 MVAr"]
    assert list(r.logger) == expected


def test_an_island_with_a_source_that_does_not_converge_stays_not_converged():
    grid = three_bus_grid(lone_load_bus=True)
    r = run(grid, tv.PowerFlowOptions(max_iter=1, retry_with_other_methods=False, tolerance=1e-12))
    assert r.converged == [False]


# ---- islands with units and no slack ------------------------------------------------------------

def pocket_grid(pmax=30.0, load=50.0):
    """The three-bus grid and a second island: a PV unit (Pmax `pmax`, P 20 MW) and a load of
    `load` MW joined by a line, with no slack bus."""
    c = three_bus_grid()
    a = tv.CalculationNode(name="pocket unit bus", nominal_voltage=110.0)
    b = tv.CalculationNode(name="pocket load bus", nominal_voltage=110.0)
    c.addCalculationNode(a)
    c.addCalculationNode(b)
    c.addGenerator(tv.Generator(name="pocket unit", calc_node=a, P=20.0, Vset=1.0, Pmin=5.0, Pmax=pmax))
    c.addLoad(tv.Load(name="pocket load", calc_node=b, P=load, Q=5.0))
    c.addAcLine(tv.AcLine(name="pocket line", calc_node_from=a, calc_node_to=b, r=0.01, x=0.05, rate=100.0))
    return c


def test_an_island_without_slack_names_the_unit_taken_as_its_slack_and_its_limit_breach():
    r = run(pocket_grid())
    assert r.converged == [True]
    log = list(r.logger)
    assert log[0] == ("time step 0, island 1: island of 2 buses (pocket unit bus, pocket load bus) has no slack bus: "
                      "generator pocket unit at bus pocket unit bus is taken as its slack")
    # The unit supplies the load and the line's losses, past its 30 MW.
    supplied = r.Scalc[0, 3].real
    assert supplied > 50.0
    assert len(log) == 2 and log[1].startswith(
        "time step 0, island 1: the slack generator pocket unit at bus pocket unit bus supplies ")
    head, amount = log[1].split(" MW, outside its limits [5, 30] MW by ")
    assert float(head.rsplit(" ", 1)[1]) == pytest.approx(supplied, abs=1e-3)  # six digits in the log
    assert float(amount.split(" ")[0]) == pytest.approx(supplied - 30.0, abs=1e-3)
    # Within its limits the choice alone is logged.
    within = run(pocket_grid(pmax=100.0))
    assert len(within.logger) == 1


def test_with_distributed_slack_an_island_without_slack_shares_its_imbalance_within_limits():
    """The pocket's load of 50 MW against 20 + 10 MW of set points: the two dispatchable units
    share the 20 MW (and the losses) equally, but the chosen slack's unit stops at its Pmax of
    30 MW and the other takes the rest."""
    c = pocket_grid()
    [b] = [n for n in c.calculation_nodes if n.name == "pocket load bus"]
    c.addGenerator(tv.Generator(name="pocket unit 2", calc_node=b, P=10.0, Vset=1.0, Pmin=0.0, Pmax=100.0))
    r = run(c, tv.PowerFlowOptions(tolerance=1e-10, distributed_slack=True))
    assert r.converged == [True]
    names = [n.name for n in c.calculation_nodes]
    a_bus, b_bus = names.index("pocket unit bus"), names.index("pocket load bus")
    unit_a = r.Scalc[0, a_bus].real
    unit_b = r.Scalc[0, b_bus].real + 50.0
    [line] = [k for k, name in enumerate(r.branch_names) if name == "pocket line"]
    losses = (r.Sf[0, line] + r.St[0, line]).real
    assert unit_a + unit_b == pytest.approx(50.0 + losses, abs=1e-6)
    # At its limit, but for the change in losses the slack takes up (the line now carries less).
    assert 29.8 < unit_a <= 30.0
    assert unit_b == pytest.approx(50.0 + losses - unit_a, abs=1e-6) and unit_b > 20.0


# ---- time series and N-1 on such grids ----------------------------------------------------------

def tied_grid(time_steps=1):
    """The three-bus grid with a bus 3 tied to bus 2 by a line of zero impedance, 15 + j5 MW on it."""
    c = three_bus_grid(time_steps=time_steps, load_profile=[1.0, 1.2, 0.8][:time_steps])
    nodes = list(c.calculation_nodes)
    spare = tv.CalculationNode(name="tied bus", time_steps=time_steps, nominal_voltage=110.0)
    c.addCalculationNode(spare)
    c.addLoad(tv.Load(name="tied load", calc_node=spare, time_steps=time_steps, P=15.0, Q=5.0))
    c.addAcLine(tv.AcLine(name="tie", calc_node_from=nodes[2], calc_node_to=spare, time_steps=time_steps,
                          r=0.0, x=0.0, rate=100.0))
    return c


def test_a_time_series_with_a_tie_equals_its_steps_solved_alone():
    grid = tied_grid(time_steps=3)
    series = tv.runPowerFlow(grid, TIGHT, [0, 1, 2], 1, True)
    threads = tv.runPowerFlow(grid, TIGHT, [0, 1, 2], 3, True)
    assert series.converged == [True] * 3
    assert np.array_equal(series.voltage, threads.voltage) and np.array_equal(series.Sf, threads.Sf)
    for t in range(3):
        alone = tv.runPowerFlow(grid, TIGHT, [t], 1, True)
        np.testing.assert_allclose(series.voltage[t], alone.voltage[0], atol=1e-12)
        assert series.voltage[t, 3] == series.voltage[t, 2]
        np.testing.assert_allclose(series.Sf[t, 3], 15 + 5j, atol=1e-6)


def test_n_minus_1_of_a_radial_spur_gives_the_grid_without_the_spur_and_logs_its_load():
    grid = three_bus_grid()
    nodes = list(grid.calculation_nodes)
    spur_bus = tv.CalculationNode(name="spur bus", nominal_voltage=110.0)
    grid.addCalculationNode(spur_bus)
    grid.addLoad(tv.Load(name="spur load", calc_node=spur_bus, P=12.0, Q=3.0))
    spur = tv.AcLine(name="spur", calc_node_from=nodes[2], calc_node_to=spur_bus, r=0.01, x=0.05, rate=100.0)
    grid.addAcLine(spur)
    group = tv.ContingenciesGroup("", "", "out spur", 1, "")
    grid.addContingenciesGroup(group)
    grid.addContingency(tv.Contingency("", "", "spur", 1, spur.uuid, "active", 0.0, group))
    for distributed_slack in (False, True):  # the kept matrices, and a power flow of its own
        options = tv.ContingencyAnalysisOptions(
            pf_options=tv.PowerFlowOptions(tolerance=1e-10, distributed_slack=distributed_slack))
        r = tv.runContingencyAnalysisAt(0, grid, options, show_pg_bar=False)
        assert list(r.logger) == ["Contingency group out spur at time step 0: de-energises buses, unserved load "
                                  "12 MW, 3 MVAr"]
        without = tv.runPowerFlow(three_bus_grid(), tv.PowerFlowOptions(tolerance=1e-10,
                                                                      distributed_slack=distributed_slack),
                                  mute_pg_bar=True)
        np.testing.assert_allclose(r.contingency_flows[0, :3], without.Sf[0], atol=1e-6)
        np.testing.assert_allclose(r.contingency_voltages[0, :3], without.voltage[0], atol=1e-8)
        assert r.contingency_flows[0, 3] == 0 and r.contingency_voltages[0, 3] == 0


def test_with_reactive_limits_controlled_the_slack_units_reactive_breach_is_logged():
    c = three_bus_grid()
    a = tv.CalculationNode(name="pocket unit bus", nominal_voltage=110.0)
    b = tv.CalculationNode(name="pocket load bus", nominal_voltage=110.0)
    c.addCalculationNode(a)
    c.addCalculationNode(b)
    c.addGenerator(tv.Generator(name="pocket unit", calc_node=a, P=20.0, Vset=1.0, Qmin=-5.0, Qmax=5.0))
    c.addLoad(tv.Load(name="pocket load", calc_node=b, P=20.0, Q=20.0))
    c.addAcLine(tv.AcLine(name="pocket line", calc_node_from=a, calc_node_to=b, r=0.01, x=0.05, rate=100.0))
    quiet = run(c)
    assert [line for line in quiet.logger if "MVAr, outside" in line] == []  # limits not controlled
    r = run(c, tv.PowerFlowOptions(tolerance=1e-10, control_q_mode=tv.ReactivePowerControlMode.Direct))
    assert r.converged == [True]
    q = r.Scalc[0, 3].imag
    assert q > 20.0
    [line] = [line for line in r.logger if "MVAr, outside" in line]
    head, amount = line.split(" MVAr, outside the reactive limits [-5, 5] MVAr of its bus by ")
    assert head.endswith("the slack generator pocket unit at bus pocket unit bus supplies " + head.rsplit(" ", 1)[1])
    assert float(head.rsplit(" ", 1)[1]) == pytest.approx(q, abs=1e-3)
    assert float(amount.split(" ")[0]) == pytest.approx(q - 5.0, abs=1e-3)
