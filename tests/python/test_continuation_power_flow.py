"""Continuation power flow: the two-bus nose by hand, IEEE 14 against pandapower, the stop rules,
the classes and the refused inputs (each bad input checked in a child process with a deadline)."""

import copy
import warnings

import numpy as np
import pytest

import tarvikpa as tv
from isolated import run_isolated

X = 0.5  # the two-bus line reactance: nose at P = 1 / (2 X) = 1 p.u., |V| = 1 / sqrt(2)


def two_bus_grid():
    c = tv.HybridCircuit(name="two buses")
    nodes = [tv.CalculationNode(name=f"bus {i}", nominal_voltage=20.0, slack=(i == 0)) for i in range(2)]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="source", calc_node=nodes[0], Vset=1.0))
    c.addAcLine(tv.AcLine(name="line", calc_node_from=nodes[0], calc_node_to=nodes[1], r=0.0, x=X, b=0.0))
    return c


def two_bus_inputs():
    inputs = tv.ContinuationPowerFlowInputs()
    inputs.voltage = np.array([1.0, 1.0], dtype=complex)
    inputs.Sbus_base = np.zeros(2, dtype=complex)
    inputs.Sbus_target = np.array([0.0, -1.0], dtype=complex)  # a unity power factor load of 1 p.u.
    return inputs


def options(parametrization, stop_at, step=0.05, step_max=0.05, **kw):
    return tv.ContinuationPowerFlowOptions(step=step, approximation_order=parametrization, step_max=step_max,
                                           stop_at=stop_at, verbose=False, **kw)


def assert_points_solve(grid, inputs, island, tol):
    nc = tv.compileAt(grid, 0)
    Ybus = nc.getAdmittances(nc.getConnectivity()).Ybus.toarray()
    idx = island.original_idx
    Ybus = Ybus[np.ix_(idx, idx)]
    sxfr = (inputs.Sbus_target - inputs.Sbus_base)[idx]
    slack = [i for i, b in enumerate(idx) if int(nc.bus_data.types[b]) == 3]
    others = [i for i in range(len(idx)) if i not in slack]
    pv = [i for i in others if int(nc.bus_data.types[idx[i]]) == 2]
    for V, lmbda in zip(island.voltages, island.lmbda):
        mis = V * np.conj(Ybus @ V) - inputs.Sbus_base[idx] - lmbda * sxfr
        assert np.max(np.abs(mis[others].real)) < tol
        assert np.max(np.abs(np.delete(mis.imag, slack + pv))) < tol


@pytest.mark.parametrize("parametrization", [tv.CpfParametrization.ArcLength, tv.CpfParametrization.PseudoArcLength])
def test_two_buses_nose_and_full_trace(parametrization):
    grid, inputs = two_bus_grid(), two_bus_inputs()
    nose = tv.runContinuationPowerFlowAt(0, grid, inputs, options(parametrization, tv.CpfStopAt.Nose)).results
    assert len(nose) == 1
    island = nose[0]
    lmbda = island.lmbda
    assert np.all(np.diff(lmbda[:-1]) > 0) and lmbda[-1] < lmbda[-2]  # one point past the nose
    top = np.argmax(lmbda)
    assert lmbda[top] == pytest.approx(1.0, abs=0.05)
    assert abs(island.voltages[top, 1]) == pytest.approx(1 / np.sqrt(2), abs=0.05)
    assert island.convergedAt and island.error < 1e-6
    assert_points_solve(grid, inputs, island, 1e-6)
    # The flows are the received power with the sign of the from side, in MVA.
    np.testing.assert_allclose(island.branch_flows[:, 0].real, lmbda * grid.Sbase, atol=1e-3)

    full = tv.runContinuationPowerFlowAt(0, grid, inputs, options(parametrization, tv.CpfStopAt.Full)).results[0]
    assert abs(full.lmbda[-1]) < 1e-8
    assert full.lmbda.max() == pytest.approx(1.0, abs=0.05)
    turn = np.argmax(full.lmbda)
    assert np.all(np.diff(full.lmbda[turn:]) < 0)  # down the lower branch to lambda = 0
    assert abs(full.voltages[-1, 1]) < 0.1
    assert_points_solve(grid, inputs, full, 1e-6)


def test_two_buses_natural_ends_below_the_nose():
    grid, inputs = two_bus_grid(), two_bus_inputs()
    island = tv.runContinuationPowerFlowAt(0, grid, inputs, options(tv.CpfParametrization.Natural,
                                                                    tv.CpfStopAt.Nose)).results[0]
    assert np.all(np.diff(island.lmbda) > 0)
    assert 0.9 < island.lmbda[-1] <= 1.0 + 1e-9
    assert_points_solve(grid, inputs, island, 1e-6)


@pytest.fixture(scope="module")
def ieee14():
    pp = pytest.importorskip("pandapower")
    pn = pytest.importorskip("pandapower.networks")
    from pandapower.converter.pypower import to_ppc
    from pypower_case import circuit_from_case

    net = pn.case14()
    pp.runpp(net)
    ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
    grid = circuit_from_case(ppc)
    doubled = circuit_from_case(ppc)
    for load in doubled.loads:
        load.setPAt(0, 2 * load.getPAt(0))
        load.setQAt(0, 2 * load.getQAt(0))
    pf = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-10), [0], 1, True)
    inputs = tv.ContinuationPowerFlowInputs()
    inputs.voltage = pf.voltage[0]
    inputs.Sbus_base = tv.compileAt(grid, 0).getInjections().S0
    inputs.Sbus_target = tv.compileAt(doubled, 0).getInjections().S0  # every load grows in proportion
    return net, grid, inputs


def test_ieee14_points_solve_and_match_pandapower(ieee14):
    pp = pytest.importorskip("pandapower")
    net, grid, inputs = ieee14
    noses = []
    for parametrization in (tv.CpfParametrization.ArcLength, tv.CpfParametrization.PseudoArcLength):
        res = tv.runContinuationPowerFlowAt(0, grid, inputs, options(parametrization, tv.CpfStopAt.Nose, step=0.1,
                                                                      step_max=0.1))
        island = res.results[0]
        assert_points_solve(grid, inputs, island, 1e-6)
        noses.append(island.lmbda.max())
    assert noses[0] == pytest.approx(noses[1], abs=1e-2)
    assert 2.5 < noses[0] < 3.5

    # Points on the upper branch against pandapower at the same load scaling.
    p0, q0 = net.load.p_mw.copy(), net.load.q_mvar.copy()
    for k in range(0, int(np.argmax(island.lmbda)), 5):
        lmbda = island.lmbda[k]
        net.load.p_mw, net.load.q_mvar = p0 * (1 + lmbda), q0 * (1 + lmbda)
        pp.runpp(net, tolerance_mva=1e-10, max_iteration=50)
        V = net.res_bus.vm_pu.values * np.exp(1j * np.deg2rad(net.res_bus.va_degree.values))
        np.testing.assert_allclose(island.voltages[k], V, atol=1e-5)
    net.load.p_mw, net.load.q_mvar = p0, q0


def test_stop_rules_and_step_adaptation_on_ieee14(ieee14):
    _, grid, inputs = ieee14
    natural_full = tv.runContinuationPowerFlowAt(0, grid, inputs, options(tv.CpfParametrization.Natural,
                                                                          tv.CpfStopAt.Full, step=0.1,
                                                                          step_max=0.1)).results[0]
    assert np.all(np.diff(natural_full.lmbda) > 0)  # Natural cannot pass the nose


    fixed = tv.runContinuationPowerFlowAt(0, grid, inputs, options(tv.CpfParametrization.PseudoArcLength,
                                                                   tv.CpfStopAt.Nose, step=0.1, step_max=0.1,
                                                                   adapt_step=False)).results[0]
    steps = np.diff(fixed.lmbda[:5])
    assert np.all(steps > 0.05) and np.all(steps <= 0.1 + 1e-12)


def test_reactive_limits_hold_a_generator_at_its_limit():
    grid = two_bus_grid()
    nodes = grid.calculation_nodes
    third = tv.CalculationNode(name="bus 2", nominal_voltage=20.0)
    grid.addCalculationNode(third)
    grid.addGenerator(tv.Generator(name="pv", calc_node=nodes[1], Vset=1.0, Qmin=-0.3 * grid.Sbase,
                                   Qmax=0.3 * grid.Sbase))
    grid.addAcLine(tv.AcLine(name="line 1-2", calc_node_from=nodes[1], calc_node_to=third, r=0.0, x=0.2, b=0.0))
    inputs = tv.ContinuationPowerFlowInputs()
    inputs.voltage = np.ones(3, dtype=complex)
    inputs.Sbus_base = np.zeros(3, dtype=complex)
    inputs.Sbus_target = np.array([0, 0, -1.0j])  # a reactive load at bus 2
    opts = options(tv.CpfParametrization.PseudoArcLength, tv.CpfStopAt.Nose, step=0.1, step_max=0.1)
    free = tv.runContinuationPowerFlowAt(0, grid, inputs, opts).results[0]
    assert np.allclose(np.abs(free.voltages[:, 1]), 1.0)  # PV all along
    limited = tv.runContinuationPowerFlowAt(0, grid, inputs, opts,
                                            tv.PowerFlowOptions(control_q_mode=tv.ReactivePowerControlMode.Direct))
    island = limited.results[0]
    q = island.power_injections[:, 1].imag
    first = int(np.argmax(q >= 0.3 - 1e-9))
    assert first > 0
    # From the switch on the unit stays at its limit and its voltage gives way.
    np.testing.assert_allclose(q[first + 1:], 0.3, atol=1e-6)
    np.testing.assert_allclose(np.abs(island.voltages[:first + 1, 1]), 1.0, atol=1e-9)
    assert np.all(np.abs(island.voltages[first + 2:, 1]) < 1.0 - 1e-6)


def test_extra_overloads_stop_at_the_first_point_beyond_the_tolerated_count():
    grid = two_bus_grid()
    grid.ac_lines[0].setRatesAt(0, 50.0)  # overloaded beyond lambda = 0.5
    inputs = two_bus_inputs()
    island = tv.runContinuationPowerFlowAt(0, grid, inputs, options(tv.CpfParametrization.PseudoArcLength,
                                                                    tv.CpfStopAt.ExtraOverloads)).results[0]
    loaded = (island.branch_loading > 1.0).sum(axis=1)
    assert loaded[-1] == 1 and np.all(loaded[:-1] == 0)
    assert 0.5 < island.lmbda[-1] < 0.6
    inputs.base_overload_number = 1  # one overload tolerated: no stop by this rule before the nose
    longer = tv.runContinuationPowerFlowAt(0, grid, inputs, options(tv.CpfParametrization.PseudoArcLength,
                                                                    tv.CpfStopAt.ExtraOverloads)).results[0]
    assert longer.lmbda.max() > 0.95


def test_classes_and_enums():
    assert tv.Full is tv.CpfStopAt.Full and int(tv.CpfStopAt.Full) == 1
    assert tv.Full != tv.ContingencyAnalysisMode.Full
    assert tv.CpfStopAt(2) == tv.CpfStopAt.ExtraOverloads and tv.CpfStopAt.Nose != 0
    inputs = tv.ContinuationPowerFlowInputs()
    assert inputs.voltage.dtype == complex and inputs.voltage.size == 0 and inputs.base_overload_number == 0
    inputs.voltage = [1 + 0j, 0.9]
    v = inputs.voltage
    v[0] = 5
    assert inputs.voltage[0] == 1
    final = tv.CpfFinalResults(tv.CpfResults(), np.array([3, 5], dtype=np.uint64), np.array([], dtype=np.uint64),
                               ["a", "b"], [])
    assert final.voltages.shape == (0, 2) and final.branch_flows.shape == (0, 0) and final.lmbda.shape == (0,)
    assert list(final.original_idx) == [3, 5] and final.bus_names == ["a", "b"]
    assert final.error == 0.0 and final.convergedAt is False
    empty = tv.ContinuationPowerFlowResults()
    assert empty.results == [] and empty.elapsed == 0.0
    with pytest.raises(TypeError):
        tv.ContinuationPowerFlowOptions(stop_at=1)
    with pytest.raises(TypeError):
        tv.ContinuationPowerFlowOptions(max_it=-1)
    with pytest.raises(ValueError):
        tv.ContinuationPowerFlowOptions(stop_at=tv.CpfStopAt(7))
    with pytest.raises(ValueError):
        tv.ContinuationPowerFlowOptions(approximation_order=tv.CpfParametrization(3))


def test_results_entries_keep_their_results_alive():
    res = tv.runContinuationPowerFlowAt(0, two_bus_grid(), two_bus_inputs())
    island = res.results[0]
    assert res.results[0] is island
    lmbda = island.lmbda.copy()
    del res
    np.testing.assert_array_equal(island.lmbda, lmbda)


@pytest.mark.parametrize("change, error", [
    (lambda i, o: setattr(i, "Sbus_base", np.zeros(1, dtype=complex)), "ValueError"),
    (lambda i, o: setattr(i, "voltage", np.ones(1, dtype=complex)), "ValueError"),
    (lambda i, o: setattr(i, "Sbus_target", np.zeros(2, dtype=complex)), "ValueError"),  # no transfer direction
    (lambda i, o: o.update(step=0.0), "ValueError"),
    (lambda i, o: o.update(step=-0.1), "ValueError"),
    (lambda i, o: o.update(step_min=0.0), "ValueError"),
    (lambda i, o: o.update(step_min=0.3, step_max=0.2), "ValueError"),
    (lambda i, o: o.update(t=1), "IndexError"),
])
def test_bad_inputs_are_refused_quickly(change, error):
    def run():
        inputs = two_bus_inputs()
        kw = dict(step=0.05, stop_at=tv.CpfStopAt.Nose, verbose=False)
        change(inputs, kw)
        t = kw.pop("t", 0)
        return tv.runContinuationPowerFlowAt(t, two_bus_grid(), inputs, tv.ContinuationPowerFlowOptions(**kw))
    kind, message = run_isolated(run)
    assert kind == error, message


def test_longer_input_columns_are_accepted():
    inputs = two_bus_inputs()
    inputs.voltage = np.ones(4, dtype=complex)
    inputs.Sbus_base = np.zeros(4, dtype=complex)
    inputs.Sbus_target = np.array([0, -1, 7, 7], dtype=complex)
    res = tv.runContinuationPowerFlowAt(0, two_bus_grid(), inputs)
    assert res.results[0].lmbda.size > 0


# Reactive limits (Direct): the nose against a bisection of PYPOWER's Newton power flows with the
# units' reactive limits enforced, on a three-bus case and IEEE 14, 30 and 118, for every
# parametrisation and steps 1.0, 0.1 and 0.01 (IEEE 118 at steps 1.0 and 0.1 only, for time).
# Every load grows in proportion: lambda = 1 doubles them. The slack's unit has no reactive limit
# (neither in the trace nor in the reference).

Q_LIMITED = tv.PowerFlowOptions(control_q_mode=tv.ReactivePowerControlMode.Direct)
PARAMETRIZATIONS = [tv.CpfParametrization.Natural, tv.CpfParametrization.ArcLength,
                    tv.CpfParametrization.PseudoArcLength]
STEPS = {"three buses": (1.0, 0.1, 0.01), "case14": (1.0, 0.1, 0.01), "case30": (1.0, 0.1, 0.01),
         "case118": (1.0, 0.1)}


def three_bus_case():
    """Slack b0; b1 a 50 MW unit at 1.0 p.u. with +-60 MVAr; b2 a load of 100 + j40 MW; lines
    b0-b1, b1-b2 and b0-b2 of r 0.02, x 0.2."""
    bus = np.array([[0, 3, 0, 0, 0, 0, 1, 1.0, 0, 20, 1, 1.1, 0.9],
                    [1, 2, 0, 0, 0, 0, 1, 1.0, 0, 20, 1, 1.1, 0.9],
                    [2, 1, 100, 40, 0, 0, 1, 1.0, 0, 20, 1, 1.1, 0.9]], dtype=float)
    gen = np.array([[0, 0, 0, 999, -999, 1.0, 100, 1, 999, 0],
                    [1, 50, 0, 60, -60, 1.0, 100, 1, 999, 0]], dtype=float)
    branch = np.array([[0, 1, 0.02, 0.2, 0, 0, 0, 0, 0, 0, 1, -360, 360],
                       [1, 2, 0.02, 0.2, 0, 0, 0, 0, 0, 0, 1, -360, 360],
                       [0, 2, 0.02, 0.2, 0, 0, 0, 0, 0, 0, 1, -360, 360]], dtype=float)
    return {"version": "2", "baseMVA": 100.0, "bus": bus, "gen": gen, "branch": branch}


def q_limited_case(name):
    if name == "three buses":
        return three_bus_case()
    pypower = pytest.importorskip("pypower.api")
    return getattr(pypower, name)()


class QLimitedNose:
    """The case's grid, its trace inputs and the reference nose: the largest lambda at which
    PYPOWER's Newton power flow with reactive limits enforced converges, by bisection, each power
    flow started from the last converged one."""

    def __init__(self, name):
        from pypower_case import circuit_from_case

        self.case = q_limited_case(name)
        self.grid = circuit_from_case(self.case)
        doubled = circuit_from_case(self.case)
        for load in doubled.loads:
            load.setPAt(0, 2 * load.getPAt(0))
            load.setQAt(0, 2 * load.getQAt(0))
        pf = tv.runPowerFlow(self.grid, tv.PowerFlowOptions(tolerance=1e-10), [0], 1, True)
        self.inputs = tv.ContinuationPowerFlowInputs()
        self.inputs.voltage = pf.voltage[0]
        self.inputs.Sbus_base = tv.compileAt(self.grid, 0).getInjections().S0
        self.inputs.Sbus_target = tv.compileAt(doubled, 0).getInjections().S0
        self.reference = self.bisect()

    def solve(self, lmbda, start):
        """PYPOWER's Newton power flow at lambda with the units' reactive limits enforced the
        classic way: solve, hold the units beyond a limit at it (their buses PQ), solve again from
        there, until every unit left regulating is within its limits. None when a solve fails."""
        from pypower.ppoption import ppoption
        from pypower.runpf import runpf

        c = copy.deepcopy(self.case)
        c["bus"][:, 2:4] *= 1 + lmbda
        if start is not None:
            c["bus"][:, 7], c["bus"][:, 8] = start
        rows = {int(b): k for k, b in enumerate(c["bus"][:, 0])}
        at = np.array([rows[int(b)] for b in c["gen"][:, 0]])
        options = ppoption(VERBOSE=0, OUT_ALL=0, PF_TOL=1e-10, PF_MAX_IT=30)
        for _ in range(len(c["gen"]) + 1):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                r, ok = runpf(c, options)
            if not ok:
                return None
            c["bus"][:, 7:9] = r["bus"][:, 7:9]
            regulating = (c["bus"][at, 1] == 2) & (c["gen"][:, 7] > 0)
            q = r["gen"][:, 2]
            high = regulating & (q > c["gen"][:, 3] + 1e-7)
            low = regulating & (q < c["gen"][:, 4] - 1e-7)
            if not (high.any() or low.any()):
                return r["bus"][:, 7].copy(), r["bus"][:, 8].copy()
            c["gen"][:, 2] = q
            c["gen"][high, 2] = c["gen"][high, 3]
            c["gen"][low, 2] = c["gen"][low, 4]
            c["bus"][at[high | low], 1] = 1
        return None

    def bisect(self):
        lo, start = 0.0, self.solve(0.0, None)
        assert start is not None
        hi = 0.5
        while (found := self.solve(hi, start)) is not None:
            lo, start, hi = hi, found, 2 * hi
        while hi - lo > 1e-5 * hi:
            mid = 0.5 * (lo + hi)
            found = self.solve(mid, start)
            if found is None:
                hi = mid
            else:
                lo, start = mid, found
        return 0.5 * (lo + hi)

    def trace(self, parametrization, step):
        opts = tv.ContinuationPowerFlowOptions(step=step, approximation_order=parametrization,
                                               stop_at=tv.CpfStopAt.Nose, verbose=False)
        return tv.runContinuationPowerFlowAt(0, self.grid, self.inputs, opts, Q_LIMITED)


_noses = {}


def q_limited_nose(name):
    if name not in _noses:
        _noses[name] = QLimitedNose(name)
    return _noses[name]


def assert_units_within_limits(nose, island):
    """Every point: each unit's reactive power within its limits, and its bus at its set point
    unless it is at a limit (below the set point at Qmax, above it at Qmin)."""
    case = nose.case
    base = case["baseMVA"]
    idx = list(island.original_idx)
    bus_row = {int(b): k for k, b in enumerate(case["bus"][:, 0])}
    slack = set(int(b) for b in case["bus"][case["bus"][:, 1] == 3, 0])
    for g in case["gen"]:
        b = int(g[0])
        if b in slack or g[7] <= 0:
            continue
        k = idx.index(bus_row[b])
        qd = case["bus"][bus_row[b], 3] / base
        q = island.power_injections[:, k].imag + (1 + island.lmbda) * qd
        vm = np.abs(island.voltages[:, k])
        qmax, qmin = g[3] / base, g[4] / base
        assert np.all(q <= qmax + 1e-6) and np.all(q >= qmin - 1e-6)
        low, high = vm < g[5] - 1e-6, vm > g[5] + 1e-6
        np.testing.assert_allclose(q[low], qmax, atol=1e-6)
        np.testing.assert_allclose(q[high], qmin, atol=1e-6)


CASES = [(name, p, s) for name, steps in STEPS.items() for p in PARAMETRIZATIONS for s in steps]


@pytest.mark.parametrize("name, parametrization, step", CASES)
def test_q_limited_nose_equals_a_bisection_of_q_limited_power_flows(name, parametrization, step):
    pytest.importorskip("pypower.api")
    nose = q_limited_nose(name)
    res = nose.trace(parametrization, step)
    island = res.results[0]
    assert island.convergedAt, list(res.logger)
    assert island.lmbda.max() == pytest.approx(nose.reference, rel=1e-3)
    assert_points_solve_with_limits(nose, island)
    assert_units_within_limits(nose, island)


def assert_points_solve_with_limits(nose, island):
    """Each point solves the power flow at its lambda: active mismatch at every bus but the slack,
    reactive at every bus whose unit is not regulating its voltage (a load bus, or a unit at a
    limit)."""
    nc = tv.compileAt(nose.grid, 0)
    Ybus = nc.getAdmittances(nc.getConnectivity()).Ybus.toarray()
    idx = island.original_idx
    Ybus = Ybus[np.ix_(idx, idx)]
    inputs = nose.inputs
    sxfr = (inputs.Sbus_target - inputs.Sbus_base)[idx]
    types = np.array([int(nc.bus_data.types[b]) for b in idx])
    for V, S, lmbda in zip(island.voltages, island.power_injections, island.lmbda):
        np.testing.assert_allclose(V * np.conj(Ybus @ V), S, atol=1e-6)
        mis = S - inputs.Sbus_base[idx] - lmbda * sxfr
        assert np.max(np.abs(mis[types != 3].real)) < 1e-6
        assert np.max(np.abs(mis[types == 1].imag)) < 1e-6


@pytest.mark.parametrize("name", ["three buses", "case14", "case30"])
def test_q_limited_nose_does_not_depend_on_the_step(name):
    """The nose of each parametrisation at steps 1.0, 0.1 and 0.01 agree to 1e-3, and the trace
    really switches units on the way (the nose without limits lies well above)."""
    nose = q_limited_nose(name)
    free = tv.runContinuationPowerFlowAt(0, nose.grid, nose.inputs, tv.ContinuationPowerFlowOptions(
        step=0.1, approximation_order=tv.CpfParametrization.PseudoArcLength, stop_at=tv.CpfStopAt.Nose,
        verbose=False)).results[0].lmbda.max()
    assert free > 1.05 * nose.reference
    for parametrization in PARAMETRIZATIONS:
        tops = [nose.trace(parametrization, step).results[0].lmbda.max() for step in (1.0, 0.1, 0.01)]
        assert max(tops) - min(tops) < 1e-3 * min(tops), tops


def test_three_bus_nose_is_past_the_limit_switch():
    """The three-bus case: the unit reaches its 60 MVAr well before the nose, which lies with the
    unit held at its limit near lambda 1.64; from the switch on it stays there, its voltage giving
    way, and lambda rises past the switch."""
    nose = q_limited_nose("three buses")
    assert nose.reference == pytest.approx(1.638, abs=1e-3)
    island = nose.trace(tv.CpfParametrization.PseudoArcLength, 1.0).results[0]
    q = island.power_injections[:, 1].imag
    switch = int(np.argmax(q >= 0.6 - 1e-6))
    assert switch < len(q) - 1
    assert island.lmbda[switch] < nose.reference - 0.5
    np.testing.assert_allclose(q[switch:], 0.6, atol=1e-6)
    np.testing.assert_allclose(np.abs(island.voltages[:switch + 1, 1]), 1.0, atol=1e-9)
    assert np.all(np.abs(island.voltages[switch + 1:, 1]) < 1.0)


def test_a_trace_that_fails_before_its_nose_is_not_converged_and_says_why():
    """A corrector allowed no iteration cannot reach any point beyond the start: the trace reports
    no convergence, and the log names the island and the failed corrector."""
    nose = q_limited_nose("three buses")
    opts = tv.ContinuationPowerFlowOptions(step=0.1, approximation_order=tv.CpfParametrization.PseudoArcLength,
                                           stop_at=tv.CpfStopAt.Nose, max_it=0, verbose=False)
    res = tv.runContinuationPowerFlowAt(0, nose.grid, nose.inputs, opts, Q_LIMITED)
    assert res.results[0].convergedAt is False
    assert any(line.startswith("Island 0: ") and "corrector did not converge" in line for line in res.logger)


def admittance_load_grid(load_scale=1.0, with_admittance=True):
    """IEEE 14 with its constant-power loads scaled by load_scale and, with_admittance, a
    constant-admittance load beside them at four buses (YP 30, YQ 10 at 1 p.u.)."""
    pypower = pytest.importorskip("pypower.api")
    from pypower_case import circuit_from_case

    grid = circuit_from_case(pypower.case14())
    for load in grid.loads:
        load.setPAt(0, load_scale * load.getPAt(0))
        load.setQAt(0, load_scale * load.getQAt(0))
    if with_admittance:
        for bus in (3, 8, 12, 13):
            grid.addLoad(tv.Load(name=f"admittance {bus}", calc_node=grid.calculation_nodes[bus], P=0.0, Q=0.0,
                                 YP=30.0, YQ=10.0))
    return grid


def admittance_load_inputs(grid, doubled):
    pf = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-12), [0], 1, True)
    inputs = tv.ContinuationPowerFlowInputs()
    inputs.voltage = pf.voltage[0]
    inputs.Sbus_base = tv.compileAt(grid, 0).getInjections().S0
    inputs.Sbus_target = tv.compileAt(doubled, 0).getInjections().S0  # the constant-power loads doubled
    return inputs


@pytest.mark.parametrize("parametrization", PARAMETRIZATIONS)
def test_constant_admittance_loads_are_traced_as_the_power_flow_takes_them(parametrization):
    grid, doubled = admittance_load_grid(), admittance_load_grid(2.0)
    assert np.any(tv.compileAt(grid, 0).getInjections().Y0 != 0)
    inputs = admittance_load_inputs(grid, doubled)
    trace = tv.runContinuationPowerFlowAt(0, grid, inputs, options(parametrization, tv.CpfStopAt.Nose, step=0.2,
                                                                    step_max=0.2, tol=1e-11)).results[0]
    assert trace.convergedAt and len(trace.lmbda) > 3
    # Each point up to the nose is the power flow of the grid whose constant-power loads are
    # scaled by 1 + lambda, the constant-admittance loads unchanged.
    for k in range(int(np.argmax(trace.lmbda))):
        lmbda = trace.lmbda[k]
        pf = tv.runPowerFlow(admittance_load_grid(1.0 + lmbda), tv.PowerFlowOptions(tolerance=1e-12), [0], 1, True)
        assert pf.converged[0]
        np.testing.assert_allclose(trace.voltages[k], pf.voltage[0], rtol=0, atol=1e-8)

    # The same transfer without the admittance loads reaches a higher nose.
    bare = admittance_load_grid(with_admittance=False)
    bare_inputs = admittance_load_inputs(bare, admittance_load_grid(2.0, with_admittance=False))
    np.testing.assert_array_equal(bare_inputs.Sbus_target - bare_inputs.Sbus_base,
                                  inputs.Sbus_target - inputs.Sbus_base)
    bare_trace = tv.runContinuationPowerFlowAt(0, bare, bare_inputs,
                                               options(parametrization, tv.CpfStopAt.Nose, step=0.2, step_max=0.2,
                                                       tol=1e-11)).results[0]
    assert bare_trace.lmbda.max() > trace.lmbda.max() + 0.1
