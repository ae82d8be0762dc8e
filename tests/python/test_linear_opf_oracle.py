"""The linear OPF against a DC OPF written here with scipy's linprog (HiGHS) on PYPOWER's IEEE 14
and 30-bus cases: linear costs, transformers with off-nominal taps, unit commitment off, and a few
ratings lowered until they bind (one of them against a flow running from the to bus). Both sides
solve the same problem: flow = Sbase·(θf − θt)/(tap·x), a balance row per bus, limit rows with
slacks at an overload price, shedding at a price above every LMP. The oracle's duals are checked by
finite differences first: one more MW of load at a bus costs its LMP, one more MW of rating on a
line saves its limit dual."""

import copy
import warnings
from types import SimpleNamespace

import numpy as np
import pytest
import scipy.sparse as sp
from scipy.optimize import linprog

import tarvikpa as tv
from pypower_case import BRANCH_LISTS, branch_rows, circuit_from_case

pypower = pytest.importorskip("pypower.api")

# PYPOWER column indices.
BUS_TYPE, PD, QD = 1, 2, 3
GEN_BUS, PMAX, PMIN = 0, 8, 9
F_BUS, T_BUS, BR_X, RATE_A, TAP, BR_STATUS = 0, 1, 3, 5, 8, 10
COST_1 = 5  # linear factor of a polynomial cost row of degree 2
REF = 3

SHED_COST = 1000.0  # €/MWh: above every price below, so no load is shed
OVERLOAD_COST = 5000.0  # €/MWh

# case: (added to the k-th generator's linear cost, k times this, so that no two units tie;
#        ratings in MW by case row, lowered until they bind; taps by case row)
CASES = {
    # 2-3 binds from bus 2, 4-5 binds from bus 5 (the flow is negative)
    "case14": (1.0, {2: 60.0, 6: 50.0}, {}),
    # 1-2 and 2-6 bind; PYPOWER's case30 has no taps, so the IEEE 30-bus ones are set
    "case30": (0.1, {0: 25.0, 5: 30.0}, {10: 0.978, 11: 0.969, 14: 0.932, 35: 0.968}),
}


def make_case(name):
    tie, ratings, taps = CASES[name]
    case = copy.deepcopy(getattr(pypower, name)())
    for row, rate in ratings.items():
        case["branch"][row, RATE_A] = rate
    for row, tap in taps.items():
        case["branch"][row, TAP] = tap
    assert (case["branch"][:, BR_STATUS] > 0).all()
    cost = case["gencost"][:, COST_1] + tie * np.arange(len(case["gen"]))
    return case, cost


def dc_opf(case, cost, extra_load=None, extra_rating=None):
    """min Σ cost·Pg + SHED_COST·Σ shed + OVERLOAD_COST·Σ (p + n) over x = [Pg, shed, θ, p, n]
    (MW, rad): at every bus Σ Pg + shed − (flows leaving − flows arriving) = Pd; per branch
    −rate ≤ flow + p − n ≤ rate; θ = 0 at the reference bus. Prices come from the duals."""
    bus, gen, br = case["bus"], case["gen"], case["branch"]
    n_bus, n_gen, n_br = len(bus), len(gen), len(br)
    pos = {int(b): i for i, b in enumerate(bus[:, 0])}
    f = np.array([pos[int(b)] for b in br[:, F_BUS]])
    t = np.array([pos[int(b)] for b in br[:, T_BUS]])
    tap = np.where(br[:, TAP] == 0, 1.0, br[:, TAP])
    b = case["baseMVA"] / (tap * br[:, BR_X])
    k = np.arange(n_br)
    flow_of_theta = sp.csr_matrix((np.r_[b, -b], (np.r_[k, k], np.r_[f, t])), (n_br, n_bus))
    leaving = sp.csr_matrix((np.r_[np.ones(n_br), -np.ones(n_br)], (np.r_[f, t], np.r_[k, k])),
                            (n_bus, n_br))
    loaded = np.flatnonzero(bus[:, PD] > 0)
    at_gen = sp.csr_matrix((np.ones(n_gen), ([pos[int(v)] for v in gen[:, GEN_BUS]], range(n_gen))),
                           (n_bus, n_gen))
    at_load = sp.csr_matrix((np.ones(len(loaded)), (loaded, range(len(loaded)))),
                            (n_bus, len(loaded)))
    none = sp.csr_matrix((n_br, n_gen + len(loaded)))
    eye = sp.identity(n_br, format="csr")

    A_eq = sp.hstack([at_gen, at_load, -(leaving @ flow_of_theta),
                      sp.csr_matrix((n_bus, 2 * n_br))])
    b_eq = bus[:, PD] + (0.0 if extra_load is None else extra_load)
    A_ub = sp.vstack([sp.hstack([none, flow_of_theta, eye, -eye]),
                      sp.hstack([none, -flow_of_theta, -eye, eye])])
    rate = br[:, RATE_A] + (0.0 if extra_rating is None else extra_rating)
    c = np.r_[cost, np.full(len(loaded), SHED_COST), np.zeros(n_bus),
              np.full(2 * n_br, OVERLOAD_COST)]
    bounds = ([(g[PMIN], g[PMAX]) for g in gen] + [(0.0, bus[i, PD]) for i in loaded]
              + [(0.0, 0.0) if row[BUS_TYPE] == REF else (None, None) for row in bus]
              + [(0.0, None)] * (2 * n_br))
    res = linprog(c, A_ub=A_ub, b_ub=np.r_[rate, rate], A_eq=A_eq, b_eq=b_eq, bounds=bounds,
                  method="highs")
    assert res.status == 0, res.message
    theta = res.x[n_gen + len(loaded):n_gen + len(loaded) + n_bus]
    upper, lower = res.ineqlin.marginals[:n_br], res.ineqlin.marginals[n_br:]
    return dict(objective=res.fun, Pg=res.x[:n_gen], shed=res.x[n_gen:n_gen + len(loaded)],
                flows=flow_of_theta @ theta, lmp=res.eqlin.marginals, limit_duals=-(upper + lower))


@pytest.fixture(scope="module", params=sorted(CASES))
def oracle(request):
    case, cost = make_case(request.param)
    return SimpleNamespace(name=request.param, case=case, cost=cost, lp=dc_opf(case, cost))


@pytest.fixture(scope="module")
def solved(oracle):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        grid = circuit_from_case(oracle.case)
    for generator, c in zip(grid.generators, oracle.cost):
        generator.setAllCost1(float(c))
    for load in grid.loads:
        load.setAllCost1(SHED_COST)
    for kind in BRANCH_LISTS:
        for branch in getattr(grid, kind):
            branch.setAllOverloadCost(OVERLOAD_COST)
    results = tv.runLinearOpf(grid, tv.LinearOpfOptions(unit_commitment=False), [0], 1, True)
    return SimpleNamespace(**vars(oracle), rows=branch_rows(grid), results=results)


def test_oracle_prices_are_the_finite_differences(oracle):
    case, cost, lp = oracle.case, oracle.cost, oracle.lp
    n_bus, n_br = len(case["bus"]), len(case["branch"])
    for i in range(n_bus):
        more = dc_opf(case, cost, extra_load=np.eye(n_bus)[i])
        assert more["objective"] - lp["objective"] == pytest.approx(lp["lmp"][i], abs=1e-6)
    for k in range(n_br):
        wider = dc_opf(case, cost, extra_rating=np.eye(n_br)[k])
        assert lp["objective"] - wider["objective"] == pytest.approx(lp["limit_duals"][k], abs=1e-6)
    # The lowered ratings bind and nothing is shed or overloaded: the prices are the network's.
    assert np.flatnonzero(lp["limit_duals"] > 1e-3).tolist() == sorted(CASES[oracle.name][1])
    assert np.abs(lp["shed"]).max() < 1e-9
    assert (np.abs(lp["flows"]) <= case["branch"][:, RATE_A] + 1e-9).all()


def test_dispatch_and_cost_equal_the_oracle(solved):
    results, lp, cost = solved.results, solved.lp, solved.cost
    assert results.optimal.tolist() == [True] and results.relaxed.tolist() == [False]
    np.testing.assert_allclose(results.generator_power[0], lp["Pg"], atol=1e-4, rtol=0)
    generator_cost = results.generator_cost[0]
    assert generator_cost.sum() == pytest.approx(cost @ lp["Pg"], rel=1e-6, abs=0)
    np.testing.assert_allclose(generator_cost, cost * results.generator_power[0], rtol=1e-12,
                               atol=1e-9)
    np.testing.assert_allclose(results.branch_flows[0], lp["flows"][solved.rows], atol=1e-4, rtol=0)
    assert np.abs(results.load_shedding[0]).max() < 1e-9
    assert np.abs(results.branch_overloads[0]).max() < 1e-9


def test_flows_meet_the_nodal_balance(solved):
    bus, br, results = solved.case["bus"], solved.case["branch"], solved.results
    pos = {int(b): i for i, b in enumerate(bus[:, 0])}
    flows = results.branch_flows[0]
    injection = -bus[:, PD].copy()
    np.add.at(injection, [pos[int(b)] for b in solved.case["gen"][:, GEN_BUS]],
              results.generator_power[0])
    load_buses = np.flatnonzero((bus[:, PD] != 0) | (bus[:, QD] != 0))  # one load each, bus order
    np.add.at(injection, load_buses, results.load_shedding[0] * solved.case["baseMVA"])
    np.add.at(injection, [pos[int(b)] for b in br[solved.rows, F_BUS]], -flows)
    np.add.at(injection, [pos[int(b)] for b in br[solved.rows, T_BUS]], flows)
    np.testing.assert_allclose(injection, 0.0, atol=1e-6, rtol=0)


def test_prices_are_the_oracle_duals(solved):
    results, lp = solved.results, solved.lp
    np.testing.assert_allclose(results.nodal_shadow_prices[0], lp["lmp"], atol=1e-4, rtol=0)
    branch_prices = results.branch_shadow_prices[0]
    np.testing.assert_allclose(branch_prices, lp["limit_duals"][solved.rows], atol=1e-4, rtol=0)
    assert (branch_prices >= -1e-9).all()
