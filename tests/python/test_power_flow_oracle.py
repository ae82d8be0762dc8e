"""The power flow against PYPOWER and pandapower on the IEEE 14, 30, 57, 118 and 300-bus cases:
voltages within 1e-6 p.u. and 1e-6 rad, branch flows within 1e-4 MW/MVAr, with reactive limits
off (PYPOWER) and on (pandapower; its limit loop does not converge on the 300-bus case, which is
checked against the limits themselves), and a time series of scaled loads solved on any number
of threads."""

import copy
import warnings

import numpy as np
import pytest

import tarvikpa as tv
from pypower_case import branch_rows, circuit_from_case

pypower = pytest.importorskip("pypower.api")
from pypower.ext2int import ext2int  # noqa: E402
from pypower.makeYbus import makeYbus  # noqa: E402
from pypower.ppoption import ppoption  # noqa: E402

CASES = ["case14", "case30", "case57", "case118", "case300"]
BUS_TYPE, PD, QD, VM, VA, BASE_KV = 1, 2, 3, 7, 8, 9
GEN_BUS, QG, QMAX, QMIN, VG, GEN_STATUS = 0, 2, 3, 4, 5, 7
PF, QF, PT, QT = 13, 14, 15, 16
REF, PV = 3, 2

LIMITS_OFF = tv.PowerFlowOptions(tolerance=1e-11, max_iter=30)
LIMITS_ON = tv.PowerFlowOptions(tolerance=1e-11, max_iter=30, control_q_mode=tv.ReactivePowerControlMode.Direct)


def solve(case, options=LIMITS_OFF):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        grid = circuit_from_case(case)
    results = tv.runPowerFlow(grid, options, mute_pg_bar=True)
    assert results.converged == [True]
    assert [s.solver for s in results.stats[0]] == [[tv.SolverType.NR]]
    return grid, results


def relative_angles(va, case):
    ref = np.flatnonzero(case["bus"][:, BUS_TYPE] == REF)[0]
    return va - va[ref]


def expect_voltages(results, case, vm, va):
    V = results.voltage[0]
    np.testing.assert_allclose(np.abs(V), vm, atol=1e-6, rtol=0)
    np.testing.assert_allclose(relative_angles(np.angle(V), case), relative_angles(va, case), atol=1e-6, rtol=0)


def expect_flows(results, grid, Sf, St):
    rows = branch_rows(grid)
    np.testing.assert_allclose(results.Sf[0], Sf[rows], atol=1e-4, rtol=0)
    np.testing.assert_allclose(results.St[0], St[rows], atol=1e-4, rtol=0)


@pytest.mark.parametrize("name", CASES)
def test_limits_off_agree_with_pypower(name):
    case = getattr(pypower, name)()
    solved, ok = pypower.runpf(copy.deepcopy(case), ppoption(VERBOSE=0, OUT_ALL=0, PF_TOL=1e-11))
    assert ok
    grid, results = solve(case)
    expect_voltages(results, case, solved["bus"][:, VM], np.radians(solved["bus"][:, VA]))
    br = solved["branch"]
    expect_flows(results, grid, br[:, PF] + 1j * br[:, QF], br[:, PT] + 1j * br[:, QT])


def tightened_case(name):
    """The case with the reactive limits of every other voltage-controlling unit cut to half of
    what it supplies without limits, so that limits bind in every case."""
    case = getattr(pypower, name)()
    solved, ok = pypower.runpf(copy.deepcopy(case), ppoption(VERBOSE=0, OUT_ALL=0, PF_TOL=1e-11))
    assert ok
    bus_type = {int(b[0]): b[BUS_TYPE] for b in case["bus"]}
    candidates = [k for k, g in enumerate(solved["gen"])
                  if g[GEN_STATUS] > 0 and bus_type[int(g[GEN_BUS])] == PV and abs(g[QG]) > 1.0]
    for k in candidates[::2]:
        q = solved["gen"][k, QG]
        if q > 0:
            case["gen"][k, QMAX] = 0.5 * q
            case["gen"][k, QMIN] = min(case["gen"][k, QMIN], 0.5 * q)
        else:
            case["gen"][k, QMIN] = 0.5 * q
            case["gen"][k, QMAX] = max(case["gen"][k, QMAX], 0.5 * q)
    return case


def pandapower_with_limits(case):
    """pandapower's solution with enforced reactive limits, and the branch flows of its voltages on
    PYPOWER's own branch model."""
    pp = pytest.importorskip("pandapower")
    from pandapower.converter.pypower import from_ppc

    converted = copy.deepcopy(case)
    converted["bus"][converted["bus"][:, BASE_KV] == 0, BASE_KV] = 100.0  # its converter needs a base
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        net = from_ppc(converted, f_hz=60, validate_conversion=False)
        pp.runpp(net, enforce_q_lims=True, tolerance_mva=1e-10, max_iteration=50, init="flat",
                 trafo_model="pi", numba=False)
    vm = net.res_bus.vm_pu.values
    va = np.radians(net.res_bus.va_degree.values)
    internal = ext2int(copy.deepcopy(case))
    _, Yf, Yt = makeYbus(internal["baseMVA"], internal["bus"], internal["branch"])
    V = vm * np.exp(1j * va)
    f = internal["branch"][:, 0].astype(int)
    t = internal["branch"][:, 1].astype(int)
    base = internal["baseMVA"]
    return vm, va, V[f] * np.conj(Yf @ V) * base, V[t] * np.conj(Yt @ V) * base


def controlled_buses(case):
    """Per row of a PV bus with units in service: its summed (Qmin, Qmax) and its set point."""
    bus_row = {int(b): k for k, b in enumerate(case["bus"][:, 0])}
    controlled = {}
    for g in case["gen"]:
        k = bus_row[int(g[GEN_BUS])]
        if g[GEN_STATUS] > 0 and case["bus"][k, BUS_TYPE] == PV:
            qmin, qmax, vset = controlled.get(k, (0.0, 0.0, g[VG]))
            controlled[k] = (qmin + g[QMIN], qmax + g[QMAX], vset)
    return controlled


def wrong_side(case, vm, q):
    """The rows whose units sit at a limit on the side of their set point that the limit does not
    explain: at Qmax above it, at Qmin below it."""
    return [k for k, (qmin, qmax, vset) in controlled_buses(case).items()
            if (abs(q[k] - qmax) < 1e-4 and vm[k] > vset + 1e-6) or (abs(q[k] - qmin) < 1e-4 and vm[k] < vset - 1e-6)]


def with_fixed_limits(case, at_limit):
    """The case with the units of each row in at_limit (row: the limit its units supply, MVAr)
    fixed at that reactive power and their bus PQ, as a power flow without limits solves it."""
    fixed = copy.deepcopy(case)
    bus_row = {int(b): k for k, b in enumerate(case["bus"][:, 0])}
    for g in fixed["gen"]:
        k = bus_row[int(g[GEN_BUS])]
        if k in at_limit and g[GEN_STATUS] > 0:
            g[QG] = g[QMAX] if at_limit[k] > 0 else g[QMIN]
    for k in at_limit:
        fixed["bus"][k, BUS_TYPE] = 1
    return fixed


@pytest.mark.parametrize("name", CASES[:4])
def test_limits_on_agree_with_pandapower(name):
    case = tightened_case(name)
    vm, va, Sf, St = pandapower_with_limits(case)
    grid, results = solve(case, LIMITS_ON)
    q = results.Scalc[0].imag + case["bus"][:, QD]
    assert not wrong_side(case, np.abs(results.voltage[0]), q)
    if name == "case118":
        # pandapower switches a unit to its limit and never back: its solution leaves units at
        # Qmax above their set points. The oracle is then PYPOWER with the engine's final bus
        # types: the units at a limit fixed there, the rest holding their set points.
        at_limit = {k: q[k] for k in controlled_buses(case) if results.bus_types[0][k] == tv.BusType.PQ}
        fixed = with_fixed_limits(case, at_limit)
        solved, ok = pypower.runpf(copy.deepcopy(fixed), ppoption(VERBOSE=0, OUT_ALL=0, PF_TOL=1e-11))
        assert ok
        vm_fixed = solved["bus"][:, VM]
        q_fixed = np.zeros(len(vm_fixed))
        bus_row = {int(b): k for k, b in enumerate(case["bus"][:, 0])}
        for g in solved["gen"]:
            q_fixed[bus_row[int(g[GEN_BUS])]] += g[QG] * (g[GEN_STATUS] > 0)
        # PYPOWER's solution with those types is a valid one: no unit on the wrong side, the
        # others within their limits.
        assert not wrong_side(case, vm_fixed, q_fixed)
        for k, (qmin, qmax, vset) in controlled_buses(case).items():
            if k not in at_limit:
                assert qmin - 1e-4 <= q_fixed[k] <= qmax + 1e-4, k
        expect_voltages(results, case, vm_fixed, np.radians(solved["bus"][:, VA]))
        br = solved["branch"]
        expect_flows(results, grid, br[:, PF] + 1j * br[:, QF], br[:, PT] + 1j * br[:, QT])
        assert np.abs(np.abs(results.voltage[0]) - vm).max() > 1e-4
        return
    expect_voltages(results, case, vm, va)
    expect_flows(results, grid, Sf, St)
    # The limits bind: the solution is not the unlimited one.
    _, free = solve(case)
    assert np.abs(np.abs(free.voltage[0]) - vm).max() > 1e-4


@pytest.mark.parametrize("name", CASES)
def test_limits_on_keep_every_voltage_controlled_bus_within_its_limits(name):
    # With halved limits Newton-Raphson finds no solution of the 300-bus case; its own limits bind.
    case = tightened_case(name) if name != "case300" else getattr(pypower, name)()
    _, results = solve(case, LIMITS_ON)
    V = results.voltage[0]
    Qload = case["bus"][:, QD]
    controlled = controlled_buses(case)
    assert controlled
    # No unit at a limit on the wrong side of its set point; the final types say which hold it.
    assert not wrong_side(case, np.abs(V), results.Scalc[0].imag + Qload)
    at_limit = 0
    for k, (qmin, qmax, vset) in controlled.items():
        q = results.Scalc[0, k].imag + Qload[k]  # the units' reactive output
        assert qmin - 1e-4 <= q <= qmax + 1e-4, k
        if abs(abs(V[k]) - vset) > 1e-6:  # released from its set point: the unit sits at a limit
            at_limit += 1
            assert min(abs(q - qmin), abs(q - qmax)) < 1e-4, k
            assert results.bus_types[0][k] == tv.BusType.PQ, k
        else:
            assert results.bus_types[0][k] == tv.BusType.PV, k
    assert at_limit > 0


def scaled_case(case, factor):
    scaled = copy.deepcopy(case)
    scaled["bus"][:, PD] *= factor
    scaled["bus"][:, QD] *= factor
    return scaled


def scaled_series_on_thread_counts(grid, profile, thread_counts):
    """Scales every load of the grid by the profile, runs every step on each thread count and
    checks that each gives the one-thread results bit for bit; returns those."""
    for load in grid.loads:
        load.P = load.getPAt(0) * profile
        load.Q = load.getQAt(0) * profile
    runs = {n: tv.runPowerFlow(grid, LIMITS_OFF, time_indices=[], n_threads=n, mute_pg_bar=True)
            for n in (1, *thread_counts)}
    serial = runs[1]
    assert all(serial.converged) and serial.voltage.shape[0] == len(profile)
    for n, other in runs.items():
        for member in ("voltage", "Scalc", "Sf", "St", "Losses", "Loading", "error"):
            assert np.array_equal(getattr(serial, member), getattr(other, member)), (n, member)
    return serial


def test_time_series_of_scaled_loads_on_any_thread_count():
    case = pypower.case118()
    profile = 0.7 + 0.5 * np.sin(np.arange(24) / 24 * np.pi) ** 2
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        grid = circuit_from_case(case, time_steps=24)
    serial = scaled_series_on_thread_counts(grid, profile, (0, 3, 64))
    assert serial.voltage.shape == (24, 118)
    # Each row is the solution of its own step.
    for step in (0, 11, 23):
        solved, ok = pypower.runpf(scaled_case(case, profile[step]), ppoption(VERBOSE=0, OUT_ALL=0, PF_TOL=1e-11))
        assert ok
        V = serial.voltage[step]
        np.testing.assert_allclose(np.abs(V), solved["bus"][:, VM], atol=1e-6, rtol=0)
        np.testing.assert_allclose(relative_angles(np.angle(V), case),
                                   relative_angles(np.radians(solved["bus"][:, VA]), case), atol=1e-6, rtol=0)


def pegase1354(time_steps=1):
    """pandapower's case1354pegase and the same grid as a circuit of `time_steps` steps: enough
    branches for a step to spread its compilation over threads."""
    pn = pytest.importorskip("pandapower.networks")
    from pandapower.converter.pypower import to_ppc

    net = pn.case1354pegase()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
        ppc["bus"][ppc["bus"][:, BASE_KV] == 0, BASE_KV] = 1.0
        grid = circuit_from_case(ppc, time_steps=time_steps)
    assert grid.getCalculationBranchNumber() > 1900
    return net, grid


def test_one_step_of_a_large_grid_is_the_same_on_every_thread_count():
    # A step run alone may spread its compilation over the threads asked for: a grid with enough
    # branches for that gives the same answer, bit for bit, on one thread and on many, and agrees
    # with pandapower.
    pp = pytest.importorskip("pandapower")
    net, grid = pegase1354()
    runs = {n: tv.runPowerFlow(grid, LIMITS_OFF, n_threads=n, mute_pg_bar=True) for n in (1, 0, 2, 8)}
    serial = runs[1]
    assert serial.converged == [True]
    for n, other in runs.items():
        for member in ("voltage", "Scalc", "Sf", "St", "Losses", "Loading", "error"):
            assert np.array_equal(getattr(serial, member), getattr(other, member)), (n, member)
    pp.runpp(net, init="flat", calculate_voltage_angles=True, tolerance_mva=1e-9, lightsim2grid=False)
    order = np.argsort(net.bus.index.values)
    np.testing.assert_allclose(np.abs(serial.voltage[0]), net.res_bus.vm_pu.values[order], atol=1e-6, rtol=0)


def test_a_series_of_a_large_grid_is_the_same_on_every_thread_count():
    # Workers side by side start from one compilation of the first step, spread over the threads:
    # every row is still the one-thread row, bit for bit, and a step that cannot be compiled fails
    # the run with the one-thread error, whether it is the first step or a later one.
    _, grid = pegase1354(time_steps=6)
    serial = scaled_series_on_thread_counts(grid, np.array([0.8, 0.9, 1.0, 0.95, 0.85, 0.75]), (0, 2, 3))
    assert not np.array_equal(serial.voltage[0], serial.voltage[2])

    load = grid.loads[10]
    original = np.array(load.P)
    for step in (0, 4):
        spoiled = original.copy()
        spoiled[step] = np.nan
        load.P = spoiled
        errors = {}
        for n in (1, 0, 3):
            with pytest.raises(Exception) as failure:
                tv.runPowerFlow(grid, LIMITS_OFF, time_indices=[], n_threads=n, mute_pg_bar=True)
            errors[n] = str(failure.value)
        assert "is not finite" in errors[1], errors[1]
        assert errors[0] == errors[1] and errors[3] == errors[1], (step, errors)
    load.P = original

