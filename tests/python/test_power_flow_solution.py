"""The solution a power flow reports: the operating (high-voltage) root, not a low-voltage one;
reactive limits in both directions, with the final bus types; and the retry order, whose every
method gives the valid solution or is not reported converged."""

import math
import pathlib
import warnings

import numpy as np
import pytest

import tarvikpa as tv
from test_psse_import import RAW, needs_raw

ITERATIVE = [tv.SolverType.NR, tv.SolverType.IWAMOTO, tv.SolverType.LM, tv.SolverType.FD, tv.SolverType.HELM]
NEWTON = [tv.SolverType.NR, tv.SolverType.IWAMOTO, tv.SolverType.LM]
DIRECT = tv.ReactivePowerControlMode.Direct


def options(solver=tv.SolverType.NR, retry=False, control=tv.ReactivePowerControlMode.NoControl, **kw):
    return tv.PowerFlowOptions(solver_type=solver, retry_with_other_methods=retry, control_q_mode=control,
                               tolerance=1e-9, max_iter=40, **kw)


def phase_shifter_grid():
    """Three buses at 63 kV: slack b0 at 1.0; 20 + j4 MW loads at b1 and b2, each fed from b0 by a
    line of r 0.03, x 0.1; b1 and b2 joined by a low-impedance phase shifter (r 1.55e-4, x 3.1e-4,
    4.32 degrees). From the flat start Newton finds a root with both loads near 0.02 p.u."""
    c = tv.HybridCircuit(name="shifter", time_steps=1)
    nodes = [tv.CalculationNode(name=f"b{i}", time_steps=1, nominal_voltage=63.0, slack=(i == 0)) for i in range(3)]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="g0", calc_node=nodes[0], time_steps=1, Vset=1.0))
    for i in (1, 2):
        c.addLoad(tv.Load(name=f"l{i}", calc_node=nodes[i], time_steps=1, P=20.0, Q=4.0))
        c.addAcLine(tv.AcLine(name=f"line 0-{i}", calc_node_from=nodes[0], calc_node_to=nodes[i], time_steps=1,
                              r=0.03, x=0.1, b=0.0, rate=100.0))
    c.addTransformers2wFul(tv.Transformer2WFull(
        name="shifter", calc_node_from=nodes[1], calc_node_to=nodes[2], time_steps=1, r=1.55e-4, x=3.1e-4,
        g=0.0, b=0.0, rate=100.0, Vhigh=63.0, Vlow=63.0, tap=1.0, phase=math.radians(4.32)))
    return c


def shifter_oracle():
    """pandapower's solution of the same grid from its DC start."""
    pp = pytest.importorskip("pandapower")
    from pandapower.converter.pypower import from_ppc

    ppc = {"version": "2", "baseMVA": 100.0,
           "bus": np.array([[1, 3, 0, 0, 0, 0, 1, 1.0, 0, 63, 1, 1.1, 0.9],
                            [2, 1, 20, 4, 0, 0, 1, 1.0, 0, 63, 1, 1.1, 0.9],
                            [3, 1, 20, 4, 0, 0, 1, 1.0, 0, 63, 1, 1.1, 0.9]], dtype=float),
           "gen": np.array([[1, 0, 0, 999, -999, 1.0, 100, 1, 999, -999] + [0] * 11], dtype=float),
           "branch": np.array([[1, 2, 0.03, 0.1, 0, 0, 0, 0, 0, 0, 1, -360, 360],
                               [1, 3, 0.03, 0.1, 0, 0, 0, 0, 0, 0, 1, -360, 360],
                               [2, 3, 1.55e-4, 3.1e-4, 0, 0, 0, 0, 1.0, 4.32, 1, -360, 360]], dtype=float)}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = from_ppc(ppc, f_hz=50, validate_conversion=False)
        pp.runpp(net, init="dc", tolerance_mva=1e-10, trafo_model="pi", numba=False)
    return net.res_bus.vm_pu.values, np.radians(net.res_bus.va_degree.values)


@pytest.mark.parametrize("solver", ITERATIVE + [None], ids=lambda s: "retry order" if s is None else s.name)
def test_the_phase_shifter_grid_gives_its_operating_root(solver):
    vm, va = shifter_oracle()
    o = options(retry=True) if solver is None else options(solver)
    results = tv.runPowerFlow(phase_shifter_grid(), o, mute_pg_bar=True)
    assert results.converged == [True]
    V = results.voltage[0]
    np.testing.assert_allclose(np.abs(V), vm, atol=1e-6, rtol=0)
    np.testing.assert_allclose(np.angle(V), va, atol=1e-6, rtol=0)
    assert round(abs(V[1]), 3) == 0.989 and round(abs(V[2]), 3) == 0.989


def test_newton_from_the_flat_start_is_repeated_from_the_linear_start_and_says_so():
    results = tv.runPowerFlow(phase_shifter_grid(), options(), mute_pg_bar=True)
    assert results.converged == [True]
    log = "\n".join(results.logger)
    assert "implausible" in log and "b1" in log and "b2" in log
    assert "solved by Newton-Raphson from the linear (DC) start" in log
    # The flat start's run (the low root) and the one that solved, both NR.
    assert results.stats[0][0].solver == [tv.SolverType.NR, tv.SolverType.NR]


def test_a_state_that_stays_implausible_is_not_converged_with_its_buses_named():
    # A 3,000 MW resistive shunt behind a line of x 0.1: the grid's roots are 0 and 0.32 p.u., a
    # collapse rather than an operating point, and every method finds one of them.
    c = tv.HybridCircuit(name="collapse", time_steps=1)
    nodes = [tv.CalculationNode(name=f"n{i}", time_steps=1, nominal_voltage=110.0, slack=(i == 0)) for i in range(2)]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="g0", calc_node=nodes[0], time_steps=1, Vset=1.0))
    c.addCapacitor(tv.Capacitor(name="sink", calc_node=nodes[1], time_steps=1, G=3000.0, B=0.0))
    c.addAcLine(tv.AcLine(name="line", calc_node_from=nodes[0], calc_node_to=nodes[1], time_steps=1,
                          r=0.0, x=0.1, b=0.0, rate=100.0))
    results = tv.runPowerFlow(c, options(retry=True), mute_pg_bar=True)
    assert results.converged == [False]
    assert abs(results.voltage[0][1]) < 0.5
    log = "\n".join(results.logger)
    assert "implausible state, below 0.5 p.u. at n1 (|V| 0.316228)" in log
    assert "did not converge" in log


# F1_qlim.raw: slack bus 1 (1.0), units at bus 2 (20 MW, +-50 MVAr, 1.06) and bus 3 (20 MW,
# +-50 MVAr, 1.04), 50 + j10 MVA at bus 3, x 0.1, 0.1 and 0.01. Valid solution: bus 3 holds 1.04
# with 44.07 MVAr; the bus-2 unit is at Qmax with V2 = 1.0407, below its 1.06.
F1_QMAX = {1: 50.0, 2: 50.0}
F1_QMIN = {1: -50.0, 2: -50.0}
F1_VSET = {1: 1.06, 2: 1.04}
F1_LOAD_Q = {1: 0.0, 2: 10.0}


def unit_q(results, load_q):
    """The units' reactive output per bus (MVAr): the bus injection plus its load."""
    S = results.Scalc[0]
    return {b: S[b].imag + q for b, q in load_q.items()}


def assert_valid_limits(results, qmin, qmax, vset, load_q, tol_q=1e-4, tol_v=1e-6):
    """Every PV bus within its limits at its set point; every bus that began PV and ended PQ at a
    limit, on the side of its set point that the limit explains."""
    V = np.abs(results.voltage[0])
    Q = unit_q(results, load_q)
    types = results.bus_types[0]
    for b in vset:
        if types[b] == tv.BusType.PV:
            assert abs(V[b] - vset[b]) < tol_v, b
            assert qmin[b] - tol_q <= Q[b] <= qmax[b] + tol_q, b
        else:
            assert types[b] == tv.BusType.PQ, b
            if abs(Q[b] - qmax[b]) < tol_q:
                assert V[b] <= vset[b] + tol_v, b
            else:
                assert abs(Q[b] - qmin[b]) < tol_q, b
                assert V[b] >= vset[b] - tol_v, b


def expect_f1_solution(results):
    V = np.abs(results.voltage[0])
    Q = unit_q(results, F1_LOAD_Q)
    assert V[2] == pytest.approx(1.04, abs=1e-6)
    assert Q[2] == pytest.approx(44.07, abs=0.01)
    assert Q[1] == pytest.approx(50.0, abs=1e-6)
    assert V[1] == pytest.approx(1.0407, abs=1e-4)
    assert results.bus_types[0] == [tv.BusType.VD, tv.BusType.PQ, tv.BusType.PV]
    assert_valid_limits(results, F1_QMIN, F1_QMAX, F1_VSET, F1_LOAD_Q)


@needs_raw
@pytest.mark.parametrize("solver", NEWTON, ids=lambda s: s.name)
@pytest.mark.parametrize("retry", [False, True], ids=["alone", "retry order"])
def test_f1_limits_both_ways_give_the_valid_solution(solver, retry):
    grid = tv.openFile(str(RAW / "cases" / "F1_qlim.raw"), 1)
    results = tv.runPowerFlow(grid, options(solver, retry=retry, control=DIRECT), mute_pg_bar=True)
    assert results.converged == [True]
    expect_f1_solution(results)


@needs_raw
@pytest.mark.parametrize("solver", [tv.SolverType.FD, tv.SolverType.HELM], ids=lambda s: s.name)
def test_f1_methods_without_limits_are_valid_or_not_converged(solver):
    grid = tv.openFile(str(RAW / "cases" / "F1_qlim.raw"), 1)
    alone = tv.runPowerFlow(grid, options(solver, control=DIRECT), mute_pg_bar=True)
    # Without the limits the bus-2 unit would give 275.6 MVAr: not a valid answer.
    assert alone.converged == [False]
    assert "beyond their reactive limits" in "\n".join(alone.logger)
    # In the retry order a Newton-type method takes over and solves it.
    retried = tv.runPowerFlow(grid, options(solver, retry=True, control=DIRECT), mute_pg_bar=True)
    assert retried.converged == [True]
    expect_f1_solution(retried)
    assert retried.stats[0][0].solver[-1] in NEWTON


def two_unit_bus_grid(qmin_side=False):
    """F1 built through the Python API, with the bus-2 unit split into two of half its range. With
    qmin_side the grid is mirrored in reactive power: set points below the slack's, the load
    supplying reactive power, so that the bus-2 units end at Qmin with V2 above their set point."""
    c = tv.HybridCircuit(name="f1", time_steps=1)
    nodes = [tv.CalculationNode(name=f"{i + 1}", time_steps=1, nominal_voltage=230.0, slack=(i == 0))
             for i in range(3)]
    for node in nodes:
        c.addCalculationNode(node)
    v2, v3, q_load = (0.94, 0.96, -10.0) if qmin_side else (1.06, 1.04, 10.0)
    c.addGenerator(tv.Generator(name="g1", calc_node=nodes[0], time_steps=1, Vset=1.0, Qmin=-999, Qmax=999))
    for k in range(2):
        c.addGenerator(tv.Generator(name=f"g2{k}", calc_node=nodes[1], time_steps=1, P=10.0, Vset=v2,
                                    Qmin=-25.0, Qmax=25.0))
    c.addGenerator(tv.Generator(name="g3", calc_node=nodes[2], time_steps=1, P=20.0, Vset=v3, Qmin=-50, Qmax=50))
    c.addLoad(tv.Load(name="l3", calc_node=nodes[2], time_steps=1, P=50.0, Q=q_load))
    for i, (f, t, x) in enumerate([(0, 1, 0.1), (0, 2, 0.1), (1, 2, 0.01)]):
        c.addAcLine(tv.AcLine(name=f"line {i}", calc_node_from=nodes[f], calc_node_to=nodes[t], time_steps=1,
                              r=0.0, x=x, b=0.0, rate=999.0))
    return c, {1: v2, 2: v3}, {1: 0.0, 2: q_load}


@pytest.mark.parametrize("solver", NEWTON, ids=lambda s: s.name)
@pytest.mark.parametrize("qmin_side", [False, True], ids=["Qmax side", "Qmin side"])
def test_back_switching_on_two_units_at_one_bus(solver, qmin_side):
    grid, vset, load_q = two_unit_bus_grid(qmin_side)
    results = tv.runPowerFlow(grid, options(solver, control=DIRECT), mute_pg_bar=True)
    assert results.converged == [True]
    assert_valid_limits(results, F1_QMIN, F1_QMAX, vset, load_q)
    Q = unit_q(results, load_q)
    # Bus 2's two units together at their summed limit; bus 3 back at its set point.
    assert Q[1] == pytest.approx(-50.0 if qmin_side else 50.0, abs=1e-6)
    assert results.bus_types[0][1:] == [tv.BusType.PQ, tv.BusType.PV]
    assert abs(results.voltage[0][2]) == pytest.approx(vset[2], abs=1e-9)
    if not qmin_side:
        expect_f1_solution(results)


def test_limits_that_do_not_bind_leave_the_solution_as_without_control():
    grid, vset, load_q = two_unit_bus_grid()
    for g in grid.generators:
        g.Qmin, g.Qmax = -9999.0, 9999.0
    free = tv.runPowerFlow(grid, options(), mute_pg_bar=True)
    limited = tv.runPowerFlow(grid, options(control=DIRECT), mute_pg_bar=True)
    np.testing.assert_array_equal(free.voltage, limited.voltage)
    assert limited.bus_types[0] == [tv.BusType.VD, tv.BusType.PV, tv.BusType.PV]


def test_a_method_later_in_the_order_starts_from_the_start():
    # Levenberg-Marquardt gets too few iterations and fails; Newton-Raphson after it solves the
    # grid from the island's start, exactly as it does alone, and the log names it.
    grid, vset, load_q = two_unit_bus_grid()
    few = dict(tolerance=1e-9, max_iter=4)
    retried = tv.runPowerFlow(grid, tv.PowerFlowOptions(solver_type=tv.SolverType.LM, **few), mute_pg_bar=True)
    alone = tv.runPowerFlow(grid, tv.PowerFlowOptions(solver_type=tv.SolverType.NR, retry_with_other_methods=False,
                                                      **few), mute_pg_bar=True)
    assert retried.converged == [True] and alone.converged == [True]
    solvers = retried.stats[0][0].solver
    assert solvers[0] == tv.SolverType.LM and solvers[-1] == tv.SolverType.NR
    np.testing.assert_array_equal(retried.voltage, alone.voltage)
    assert "solved by Newton-Raphson after Levenberg-Marquardt failed" in "\n".join(retried.logger)


@pytest.mark.parametrize("name", ["case1888rte", "case2848rte"])
def test_large_grids_agree_with_pandapower_default_solve(name):
    """From the flat start Newton-Raphson fails on case1888rte and finds a root at 0.02 p.u. on
    case2848rte; the default power flow gives pandapower's default solution on both.

    The two grids hold ten lines of |z| 5e-5 p.u., below the zero-impedance threshold: the engine
    solves them as bus ties, pandapower as impedances. That is the one thing the two model
    differently, so both are given those lines at just above the threshold; the change moves
    pandapower's own solution by less than 1e-3 p.u., and the published grid (ties and all) agrees
    with pandapower's published solution to that."""
    pp = pytest.importorskip("pandapower")
    pn = pytest.importorskip("pandapower.networks")
    from pandapower.converter.pypower import to_ppc
    from pypower_case import circuit_from_case

    def solve(net):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            pp.runpp(net, numba=False)
            ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
            ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
            grid = circuit_from_case(ppc)
        results = tv.runPowerFlow(grid, tv.PowerFlowOptions(), mute_pg_bar=True)
        assert results.converged == [True]
        rows = net._pd2ppc_lookups["bus"][net.bus.index.values]
        return results, results.voltage[0][rows], net.res_bus.vm_pu.values.copy(), ppc

    net = getattr(pn, name)()
    published, V_published, vm_published, ppc = solve(net)
    branch = ppc["branch"]
    z = np.abs(branch[:, 2] + 1j * branch[:, 3])
    ties = np.flatnonzero((branch[:, 10] > 0) & (z < 1e-4))
    assert len(ties) == 10
    first, last = net._pd2ppc_lookups["branch"]["line"]
    assert all(first <= k < last for k in ties)
    for k in ties:
        line = net.line.index[k - first]
        net.line.loc[line, ["r_ohm_per_km", "x_ohm_per_km"]] *= 1.0001e-4 / z[k]
    results, V, vm, raised = solve(net)
    z_raised = np.abs(raised["branch"][ties, 2] + 1j * raised["branch"][ties, 3])
    np.testing.assert_allclose(z_raised, 1.0001e-4, rtol=1e-9)
    assert np.max(np.abs(vm - vm_published)) < 1e-3
    np.testing.assert_allclose(np.abs(V_published), vm_published, atol=1e-3, rtol=0)

    va = np.radians(net.res_bus.va_degree.values)
    np.testing.assert_allclose(np.abs(V), vm, atol=1e-6, rtol=0)
    ref = int(np.argmin(np.abs(va)))
    np.testing.assert_allclose(np.angle(V) - np.angle(V[ref]), va - va[ref], atol=1e-6, rtol=0)
    assert "from the linear (DC) start" in "\n".join(results.logger)
