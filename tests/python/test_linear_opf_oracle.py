"""The linear OPF against a DC OPF written here with scipy's linprog (HiGHS) on PYPOWER's IEEE 14
and 30-bus cases: linear costs, transformers with off-nominal taps, unit commitment off, and a few
ratings lowered until they bind (one of them against a flow running from the to bus). Both sides
solve the same problem: flow = Sbase·(θf − θt)/(tap·x), a balance row per bus, limit rows with
slacks at an overload price, shedding at a price above every LMP. The oracle's duals are checked by
finite differences first: one more MW of load at a bus costs its LMP, one more MW of rating on a
line saves its limit dual.

Then the cases' own quadratic costs against PYPOWER's rundcopf (a quadratic programme): the cost
of the dispatch within 0.1 % and within the piecewise-linear model's bound above the optimum, each
unit within one segment, prices equal to the slope of the segment in use, with unit commitment too."""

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


# ---- the cases' own quadratic costs against PYPOWER's rundcopf --------------------------------

COST_2, COST_0 = 4, 6  # quadratic and constant factors of a polynomial cost row of degree 2
LAM_P = 13  # PYPOWER's bus column of the active-power price
SEGMENTS = 20  # the default segment count of the linear OPF's cost model

# case: ratings in MW by case row, lowered until they bind (none binds in the published cases)
QUADRATIC_CASES = {"case14": {}, "case30": {}, "case30 congested": {0: 15.0}}


def quadratic_case(key):
    case = copy.deepcopy(getattr(pypower, key.split()[0])())
    for row, rate in QUADRATIC_CASES[key].items():
        case["branch"][row, RATE_A] = rate
    assert (case["gencost"][:, 0] == 2).all() and (case["gencost"][:, 3] == 3).all()
    return case


def run_rundcopf(case):
    from pypower.api import ppoption
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        # PIPS, the quadratic programme solver PYPOWER ships with.
        solved = pypower.rundcopf(case, ppoption(VERBOSE=0, OUT_ALL=0, OPF_ALG_DC=200))
    assert solved["success"]
    return solved


def quadratic_grid(case):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        grid = circuit_from_case(case)
    for generator, row in zip(grid.generators, case["gencost"]):
        generator.setAllCost2(float(row[COST_2]))
        generator.setAllCost1(float(row[COST_1]))
        generator.setAllCost0(float(row[COST_0]))
    for load in grid.loads:
        load.setAllCost1(SHED_COST)
    for kind in BRANCH_LISTS:
        for branch in getattr(grid, kind):
            branch.setAllOverloadCost(OVERLOAD_COST)
    return grid


def true_cost(gencost, Pg):
    return gencost[:, COST_2] * Pg**2 + gencost[:, COST_1] * Pg + gencost[:, COST_0]


def segment_edges(case, g, segments=SEGMENTS):
    """The breakpoints of unit g's cost model: equal segments from Pmin up to half a segment past
    what the unit can reach (the whole load, as no unit of these cases can absorb power), then on
    to Pmax."""
    Pmin, Pmax = case["gen"][g, PMIN], case["gen"][g, PMAX]
    load = case["bus"][:, PD].clip(min=0).sum()
    reach = load + (load - Pmin) / (2 * segments)
    if Pmin < reach < Pmax:
        return np.r_[np.linspace(Pmin, reach, segments + 1), Pmax]
    return np.linspace(Pmin, Pmax, segments + 1)


def segment_width(case, segments=SEGMENTS):
    return np.array([np.diff(segment_edges(case, g, segments))[0] for g in range(len(case["gen"]))])


def chord_gap(case, segments):
    """The largest amount by which the piecewise-linear model can overstate the optimum: the sum
    over the units of cost_2 h^2 / 4, h the width of the unit's segments."""
    return float(np.sum(case["gencost"][:, COST_2] * segment_width(case, segments)**2 / 4))


@pytest.fixture(scope="module", params=sorted(QUADRATIC_CASES))
def quadratic(request):
    case = quadratic_case(request.param)
    grid = quadratic_grid(case)
    results = tv.runLinearOpf(grid, tv.LinearOpfOptions(unit_commitment=False), [0], 1, True)
    return SimpleNamespace(name=request.param, case=case, pp=run_rundcopf(case), grid=grid, results=results,
                           rows=branch_rows(grid))


def test_rundcopf_setup_binds_what_it_lowers(quadratic):
    # PYPOWER's rate 0 means no limit: the circuit's 9999 MW stands in for it and never binds.
    pp_flows = quadratic.pp["branch"][:, 13]
    rates = quadratic.case["branch"][:, RATE_A]
    limited = rates > 0
    assert (np.abs(pp_flows[limited]) <= rates[limited] + 1e-6).all()
    binding = np.flatnonzero(limited & (np.abs(np.abs(pp_flows) - rates) < 1e-4))
    assert binding.tolist() == sorted(QUADRATIC_CASES[quadratic.name])
    # The quadratic term decides the dispatch: without it the merit order alone would.
    Pg = quadratic.pp["gen"][:, 1]
    assert (np.count_nonzero((Pg > 1e-3) & (Pg < quadratic.case["gen"][:, PMAX] - 1e-3))) >= 2


def test_quadratic_costs_reach_the_rundcopf_optimum(quadratic):
    r, case, pp = quadratic.results, quadratic.case, quadratic.pp
    assert r.optimal.tolist() == [True] and r.relaxed.tolist() == [False]
    Pg = r.generator_power[0]
    # The reported cost is the true quadratic cost of the reported dispatch.
    np.testing.assert_allclose(r.generator_cost[0], np.where(np.abs(Pg) > 1e-9, true_cost(case["gencost"], Pg), 0.0),
                               rtol=1e-12, atol=1e-9)
    cost, optimum = r.generator_cost[0].sum(), pp["f"]
    # No dispatch beats the optimum; the model's own bound and 0.1 % hold above it.
    assert cost >= optimum * (1 - 1e-7)
    assert cost - optimum <= min(1e-3 * optimum, chord_gap(case, SEGMENTS))
    # Each unit within one segment of PYPOWER's dispatch.
    h = segment_width(case)
    assert (np.abs(Pg - pp["gen"][:, 1]) <= h + 1e-6).all(), (Pg, pp["gen"][:, 1])
    # Every limit the result promises: unit limits, ratings at both ends (a DC flow is the same at
    # both), the balance of generation and load, nothing shed or overloaded.
    assert (Pg >= case["gen"][:, PMIN] - 1e-7).all() and (Pg <= case["gen"][:, PMAX] + 1e-7).all()
    rates = np.where(case["branch"][:, RATE_A] > 0, case["branch"][:, RATE_A], 9999.0)[quadratic.rows]
    np.testing.assert_array_equal(r.rates[0], rates)
    assert (np.abs(r.branch_flows[0]) <= rates + 1e-6).all()
    assert Pg.sum() == pytest.approx(case["bus"][:, PD].sum(), abs=1e-6)
    assert np.abs(r.load_shedding).max() < 1e-9 and np.abs(r.branch_overloads).max() == 0.0


def test_prices_are_the_marginal_cost_of_the_segment_in_use(quadratic):
    r, case = quadratic.results, quadratic.case
    gen, gencost = case["gen"], case["gencost"]
    bus_of = {int(b): i for i, b in enumerate(case["bus"][:, 0])}
    lmp = r.nodal_shadow_prices[0]
    marginal = 0
    for g, P in enumerate(r.generator_power[0]):
        edges = segment_edges(case, g)
        k = np.searchsorted(edges, P)
        if k == 0 or k == len(edges) or P - edges[k - 1] < 1e-6 or edges[k] - P < 1e-6:
            continue  # at a breakpoint the price may lie anywhere between two slopes
        slope = gencost[g, COST_1] + gencost[g, COST_2] * (edges[k - 1] + edges[k])
        assert lmp[bus_of[int(gen[g, GEN_BUS])]] == pytest.approx(slope, abs=1e-6)
        marginal += 1
    assert marginal >= 1
    if not QUADRATIC_CASES[quadratic.name]:
        # One price everywhere, within one slope step of the largest of PYPOWER's.
        h = segment_width(case)
        step = np.max(2 * gencost[:, COST_2] * h)
        np.testing.assert_allclose(lmp, quadratic.pp["bus"][:, LAM_P], atol=step, rtol=0)


@pytest.mark.parametrize("key", ["case14", "case30 congested"])
def test_the_gap_to_the_optimum_stays_within_the_chord_bound(key):
    case = quadratic_case(key)
    grid = quadratic_grid(case)
    optimum = run_rundcopf(case)["f"]
    gaps = []
    for segments in (1, 4, SEGMENTS):
        options = tv.LinearOpfOptions(unit_commitment=False)
        options.cost_segments = segments
        r = tv.runLinearOpf(grid, options, [0], 1, True)
        assert r.optimal.all()
        gap = r.generator_cost[0].sum() - optimum
        assert -1e-7 * optimum <= gap <= chord_gap(case, segments) + 1e-6
        gaps.append(gap)
    # One segment is the chord of the whole range: the quadratic term shows in the answer.
    assert gaps[0] > 10 * gaps[2]


def test_unit_commitment_with_quadratic_costs_commits_and_dispatches_as_rundcopf():
    case = quadratic_case("case14")
    pp = run_rundcopf(case)
    r = tv.runLinearOpf(quadratic_grid(case), tv.LinearOpfOptions(), [0], 1, True)
    assert r.optimal.tolist() == [True]
    assert (np.abs(r.generator_power[0] - pp["gen"][:, 1]) <= segment_width(case) + 1e-6).all()
    assert r.generator_cost[0].sum() == pytest.approx(pp["f"], rel=1e-3)
    # The units that produce are committed; a MIP has no prices.
    assert (r.generator_active[0][r.generator_power[0] > 1e-6] == 1).all()
    assert np.isnan(r.nodal_shadow_prices).all()
