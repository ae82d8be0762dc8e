"""The AC optimal power flow against PYPOWER's interior-point OPF (PIPS) on the IEEE 14 and 30-bus
cases, set up as this OPF holds the grid: linear costs, wide reactive limits, generator buses held
at their voltage set points and branch limits on active power. The dispatch must cost what PIPS's
does, be a power flow of the grid (PYPOWER's own power flow at that dispatch lands on the same
voltages) and keep every limit, and the run must leave no file behind."""

import copy
import os
import warnings

import numpy as np
import pytest

import tarvikpa as tv
from pypower_case import BRANCH_LISTS, branch_rows, circuit_from_case

pypower = pytest.importorskip("pypower.api")
from pypower.ppoption import ppoption  # noqa: E402

BUS_I, BUS_TYPE, PD, QD, VM, VA, VMAX, VMIN = 0, 1, 2, 3, 7, 8, 11, 12
GEN_BUS, PG, QG, QMAX, QMIN, VG, PMAX, PMIN = 0, 1, 2, 3, 4, 5, 8, 9
F_BUS, T_BUS, RATE_A = 0, 1, 5
COST_B = 5  # linear term of a three-term polynomial gencost row
PQ, REF = 1, 3

WIDE_Q = 1000.0  # MVAr
SHED_COST = 1000.0  # €/MWh, above every unit's cost: no load is worth shedding
OVERLOAD_COST = 1000.0  # €/MWh: a rate is kept whenever the grid can keep it


def ieee14():
    """vm_max 1.1 at every bus, so that the set points of 1.07 and 1.09 leave room around them."""
    case = pypower.case14()
    case["bus"][:, VMAX] = 1.1
    return case, np.array([20.0, 25.0, 40.0, 45.0, 50.0])


def ieee30():
    """The case's linear cost terms in €/MWh (×20), and line 1-2 rated 25 MW so that it binds."""
    case = pypower.case30()
    line = np.flatnonzero((case["branch"][:, F_BUS] == 1) & (case["branch"][:, T_BUS] == 2))
    case["branch"][line, RATE_A] = 25.0
    return case, 20.0 * case["gencost"][:, COST_B]


CASES = {"ieee14": ieee14, "ieee30": ieee30}


def prepared(name):
    case, costs = CASES[name]()
    case["gen"][:, QMAX] = WIDE_Q
    case["gen"][:, QMIN] = -WIDE_Q
    return case, costs


def bus_rows(case):
    return {int(b): k for k, b in enumerate(case["bus"][:, BUS_I])}


def generator_rows(case):
    rows = bus_rows(case)
    return np.array([rows[int(b)] for b in case["gen"][:, GEN_BUS]])


def pips(case, costs):
    """PYPOWER's OPF with active-power flow limits and every generator bus pinned at its set
    point; returns the cost of its optimum."""
    pinned = copy.deepcopy(case)
    for k, g in zip(generator_rows(case), case["gen"]):
        pinned["bus"][k, VMIN] = pinned["bus"][k, VMAX] = g[VG]
    pinned["gencost"] = np.array([[2, 0, 0, 2, c, 0] for c in costs], dtype=float)
    solved = pypower.runopf(pinned, ppoption(VERBOSE=0, OUT_ALL=0, OPF_FLOW_LIM=1))
    assert solved["success"]
    return solved["f"]


def engine(case, costs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        grid = circuit_from_case(case)
    for generator, cost in zip(grid.generators, costs):
        generator.setAllCost1(float(cost))
    for load in grid.loads:
        load.setAllCost1(SHED_COST)
    for branch in (b for lst in BRANCH_LISTS for b in getattr(grid, lst)):
        branch.setAllOverloadCost(OVERLOAD_COST)
    return grid, tv.runNonlinearOpf(grid, tv.NonlinearOpfOptions(), mute_pg_bar=True)


def power_flow_at(case, dispatch, V):
    """PYPOWER's power flow with the units at the dispatch and the generator buses at the solved
    magnitudes; the slack unit takes the losses."""
    fixed = copy.deepcopy(case)
    fixed["gen"][:, PG] = dispatch
    fixed["gen"][:, VG] = np.abs(V[generator_rows(case)])
    solved, ok = pypower.runpf(fixed, ppoption(VERBOSE=0, OUT_ALL=0, PF_TOL=1e-10))
    assert ok
    return solved


def relative_angles(va, case):
    return va - va[np.flatnonzero(case["bus"][:, BUS_TYPE] == REF)[0]]


@pytest.mark.parametrize("name", sorted(CASES))
def test_dispatch_agrees_with_pips_and_is_a_feasible_power_flow(name, tmp_path, monkeypatch):
    case, costs = prepared(name)
    pips_cost = pips(case, costs)

    monkeypatch.chdir(tmp_path)
    grid, results = engine(case, costs)
    assert os.listdir(tmp_path) == []
    assert results.converged == [True]

    P = results.generator_p[0]
    V = results.voltage[0]
    # The cost of PIPS's optimum, and the curve at the dispatch is what is reported.
    assert np.dot(costs, P) == pytest.approx(pips_cost, rel=5e-3)
    np.testing.assert_allclose(results.generator_cost[0], costs * P, rtol=1e-9, atol=1e-9)
    # Nothing is shed: the dispatch covers the whole load and the losses.
    np.testing.assert_allclose(results.load_shedding[0], 0.0, atol=1e-6)
    load = case["bus"][:, PD].sum()
    assert P.sum() - load == pytest.approx(results.Losses[0].real.sum(), abs=0.01)

    # The dispatch is a power flow of the grid: PYPOWER lands on the same voltages, and the units'
    # reported outputs (slack P, reactive power in per unit) are what that power flow makes them.
    solved = power_flow_at(case, P, V)
    np.testing.assert_allclose(np.abs(V), solved["bus"][:, VM], atol=1e-4, rtol=0)
    np.testing.assert_allclose(relative_angles(np.angle(V), case),
                               relative_angles(np.radians(solved["bus"][:, VA]), case), atol=1e-4, rtol=0)
    np.testing.assert_allclose(P, solved["gen"][:, PG], atol=0.01, rtol=0)
    np.testing.assert_allclose(results.generator_q[0] * case["baseMVA"], solved["gen"][:, QG], atol=0.01, rtol=0)

    # Limits: PQ voltages, active branch flows, unit outputs.
    pq = case["bus"][:, BUS_TYPE] == PQ
    vm = np.abs(V[pq])
    assert np.all(vm >= case["bus"][pq, VMIN] - 1e-6) and np.all(vm <= case["bus"][pq, VMAX] + 1e-6)
    rates = case["branch"][branch_rows(grid), RATE_A]
    assert np.all(np.abs(results.Sf[0].real) <= rates + 0.01)
    assert np.all(P >= case["gen"][:, PMIN] - 0.01) and np.all(P <= case["gen"][:, PMAX] + 0.01)
