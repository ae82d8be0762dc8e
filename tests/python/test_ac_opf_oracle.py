"""The AC optimal power flow against PYPOWER's interior-point OPF (PIPS), set up as this OPF holds
the grid: generator buses held at their voltage set points, branch limits on active power at both
ends, the cases' own reactive limits unless a case says otherwise. Every case must cost what
PIPS's optimum costs, be a power flow of the grid (PYPOWER's own power flow at that dispatch lands
on the same voltages) and keep every limit it promises: unit P and Q, bus voltages, flows at both
ends. The run must leave no file behind."""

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
PF, QF, PT, QT = 13, 14, 15, 16
COST_A, COST_B = 4, 5  # quadratic and linear terms of a three-term polynomial gencost row
PQ, REF = 1, 3

WIDE_Q = 1000.0  # MVAr
SHED_COST = 1000.0  # €/MWh, above every unit's cost: no load is worth shedding
OVERLOAD_COST = 1000.0  # €/MWh: a rate is kept whenever the grid can keep it
COST_GAP = 5e-4  # relative distance to PIPS's optimum
# A band (p.u.) around the set points for PIPS where an exact pin stalls its interior point; the
# engine holds them exactly, so the band can only make PIPS's optimum cheaper than the engine's.
PIN_BAND = 1e-6
LIMIT_TOL = 1e-3  # MW, MVAr and 1e-5 p.u.: what the solver reaches, well inside any margin


def ieee14_wide_q():
    """vm_max 1.1 at every bus, so that the set points of 1.07 and 1.09 leave room around them;
    the case's linear cost terms spread so that every unit has its own price."""
    case = pypower.case14()
    case["bus"][:, VMAX] = 1.1
    case["gen"][:, QMAX] = WIDE_Q
    case["gen"][:, QMIN] = -WIDE_Q
    return case, np.array([20.0, 25.0, 40.0, 45.0, 50.0]), None


def ieee14_own_q():
    """As above with the case's own reactive limits, which bind (unit 0 at [0, 10] MVAr)."""
    case, costs, _ = ieee14_wide_q()
    own = pypower.case14()
    case["gen"][:, [QMAX, QMIN]] = own["gen"][:, [QMAX, QMIN]]
    return case, costs, None


def ieee14_quadratic():
    """The case's own quadratic costs and reactive limits."""
    case, _, _ = ieee14_own_q()
    return case, case["gencost"][:, COST_B].copy(), case["gencost"][:, COST_A].copy()


def ieee30_linear():
    """The case's linear cost terms in €/MWh (×20), its own limits, and line 1-2 rated 25 MW so
    that it binds."""
    case = pypower.case30()
    line = np.flatnonzero((case["branch"][:, F_BUS] == 1) & (case["branch"][:, T_BUS] == 2))
    case["branch"][line, RATE_A] = 25.0
    return case, 20.0 * case["gencost"][:, COST_B], None


def ieee30_quadratic():
    """The case's own quadratic costs and limits."""
    case = pypower.case30()
    return case, case["gencost"][:, COST_B].copy(), case["gencost"][:, COST_A].copy()


def ieee118():
    """The case's linear cost terms (ties between units of equal price included) and wide
    reactive limits."""
    case = pypower.case118()
    case["gen"][:, QMAX] = WIDE_Q
    case["gen"][:, QMIN] = -WIDE_Q
    return case, case["gencost"][:, COST_B].copy(), None


def ieee118_own_data():
    """All the case's own data (quadratic costs, reactive limits that bind at a dozen units).
    From a flat start the search is led to a region where bus 32's unit sits at its Qmin and the
    bus cannot be balanced; it must find the optimum all the same. PIPS with the buses pinned
    exactly stops at a point that costs 2.7 % more: it gets the band."""
    case = pypower.case118()
    return case, case["gencost"][:, COST_B].copy(), case["gencost"][:, COST_A].copy()


def case39_cheap_slack():
    """A 39-bus grid whose slack unit (bus 31, Pmax 646 MW) is the cheapest: it must stop at its
    Pmax although the losses are handed to it by the power flow."""
    case = pypower.case39()
    case["bus"][35, VMAX] = 1.07  # room for the set point of 1.0636 of the unit at bus 36
    costs = np.array([30.0, 10.0, 20.0, 25.0, 28.0, 22.0, 27.0, 24.0, 26.0, 29.0])
    return case, costs, None


def case24_rts():
    """The 24-bus IEEE reliability test system with its linear cost terms. Bus 15 holds five
    units of [0, 6] MVAr and one of [-50, 80]: at the optimum the bus absorbs reactive power, which
    only the large unit can take; the small ones stay at their Qmin of 0."""
    case = pypower.case24_ieee_rts()
    return case, case["gencost"][:, COST_B].copy(), None


def own_quadratic(name):
    """A published case with all its own data: quadratic costs, reactive and voltage limits,
    ratings."""
    def build():
        case = getattr(pypower, name)()
        return case, case["gencost"][:, COST_B].copy(), case["gencost"][:, COST_A].copy()
    build.__doc__ = own_quadratic.__doc__
    return build


CASES = {
    "ieee14-wide-q": ieee14_wide_q,
    "ieee14-own-q": ieee14_own_q,
    "ieee14-quadratic": ieee14_quadratic,
    "ieee30-linear": ieee30_linear,
    "ieee30-quadratic": ieee30_quadratic,
    "ieee118": ieee118,
    "ieee118-own-data": ieee118_own_data,
    "case39-cheap-slack": case39_cheap_slack,
    "case24-rts": case24_rts,
}

# The same OPF with the units' voltage set points as decisions (optimize_voltage_set_points):
# PIPS with the cases' own bus limits, nothing pinned.
FREE_CASES = {
    "ieee14-free": own_quadratic("case14"),
    "ieee30-free": own_quadratic("case30"),
    "case57-free": own_quadratic("case57"),
    "case118-free": own_quadratic("case118"),
}
FREE_COST_GAP = 1e-3
BANDED = {"ieee118-own-data"}
# Shedding and overloads priced at 10,000 €/MWh: their price sets that of an imbalance during the
# search, and with it the path to one of the held problem's local optima (see the xfail below).
PENALTIES = {"ieee118-own-data": 1e4}


def bus_rows(case):
    return {int(b): k for k, b in enumerate(case["bus"][:, BUS_I])}


def generator_rows(case):
    rows = bus_rows(case)
    return np.array([rows[int(b)] for b in case["gen"][:, GEN_BUS]])


def cost_of(P, costs, quadratic):
    return np.dot(costs, P) + (0.0 if quadratic is None else np.dot(quadratic, P**2))


def pips_run(case, costs, quadratic, free=False, band=0.0):
    """PYPOWER's OPF with active-power flow limits and every generator bus pinned at its set
    point, or within `band` of it (free: within its own limits); the solved case, success flag
    included. No load is shed and no rate exceeded in PIPS: the engine's results show that its
    priced shedding and overloads do not bind."""
    pinned = copy.deepcopy(case)
    for k, g in zip(generator_rows(case), case["gen"]):
        if not free:
            pinned["bus"][k, VMIN], pinned["bus"][k, VMAX] = g[VG] - band, g[VG] + band
    a = np.zeros_like(costs) if quadratic is None else quadratic
    pinned["gencost"] = np.array([[2, 0, 0, 3, qa, c, 0] for qa, c in zip(a, costs)], dtype=float)
    return pypower.runopf(pinned, ppoption(VERBOSE=0, OUT_ALL=0, OPF_FLOW_LIM=1))


def pips(case, costs, quadratic, free=False, band=0.0):
    solved = pips_run(case, costs, quadratic, free, band)
    assert solved["success"]
    return solved


def engine(case, costs, quadratic, free=False, penalty=None):
    """The engine's OPF of the case; `penalty` (€/MWh) prices shedding and overloads instead of
    SHED_COST and OVERLOAD_COST."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        grid = circuit_from_case(case)
    for k, (generator, cost) in enumerate(zip(grid.generators, costs)):
        generator.setAllCost1(float(cost))
        generator.setAllCost2(0.0 if quadratic is None else float(quadratic[k]))
    for load in grid.loads:
        load.setAllCost1(SHED_COST if penalty is None else penalty)
    for branch in (b for lst in BRANCH_LISTS for b in getattr(grid, lst)):
        branch.setAllOverloadCost(OVERLOAD_COST if penalty is None else penalty)
    # Set points that move take more programs than the default max_iter of 20 allows.
    options = tv.NonlinearOpfOptions(max_iter=60 if free else 20)
    options.optimize_voltage_set_points = free
    return grid, tv.runNonlinearOpf(grid, options, mute_pg_bar=True)


def power_flow_at(case, dispatch, V):
    """PYPOWER's power flow with the units at the dispatch and the generator buses at the solved
    magnitudes; the slack unit takes the losses, no reactive limit is enforced."""
    fixed = copy.deepcopy(case)
    fixed["gen"][:, PG] = dispatch
    fixed["gen"][:, VG] = np.abs(V[generator_rows(case)])
    solved, ok = pypower.runpf(fixed, ppoption(VERBOSE=0, OUT_ALL=0, PF_TOL=1e-10))
    assert ok
    return solved


def relative_angles(va, case):
    return va - va[np.flatnonzero(case["bus"][:, BUS_TYPE] == REF)[0]]


@pytest.fixture(scope="module")
def solved_cases():
    """Each case solved once by PIPS and by the engine (in an empty folder)."""
    return {}


def solve(name, tmp_path, monkeypatch, cache):
    if name not in cache:
        free = name in FREE_CASES
        case, costs, quadratic = (FREE_CASES if free else CASES)[name]()
        reference = pips(case, costs, quadratic, free, PIN_BAND if name in BANDED else 0.0)
        monkeypatch.chdir(tmp_path)
        grid, results = engine(case, costs, quadratic, free, PENALTIES.get(name))
        assert os.listdir(tmp_path) == []
        cache[name] = (case, costs, quadratic, reference, grid, results)
    return cache[name]


@pytest.mark.parametrize("name", list(CASES) + list(FREE_CASES))
def test_cost_is_pips_optimum(name, tmp_path, monkeypatch, solved_cases):
    case, costs, quadratic, reference, _, results = solve(name, tmp_path, monkeypatch, solved_cases)
    assert results.converged == [True], results.logger
    P = results.generator_p[0]
    gap = FREE_COST_GAP if name in FREE_CASES else COST_GAP
    assert cost_of(P, costs, quadratic) == pytest.approx(reference["f"], rel=gap)
    # The reported cost is the cost of the reported dispatch, on the whole curve.
    expected = costs * P + (0.0 if quadratic is None else quadratic * P**2)
    np.testing.assert_allclose(results.generator_cost[0], expected, rtol=1e-9, atol=1e-9)


@pytest.mark.parametrize("name", list(CASES) + list(FREE_CASES))
def test_dispatch_keeps_every_limit_and_is_a_power_flow(name, tmp_path, monkeypatch, solved_cases):
    case, _, _, _, grid, results = solve(name, tmp_path, monkeypatch, solved_cases)
    assert results.converged == [True], results.logger
    base = case["baseMVA"]
    P = results.generator_p[0]
    Q = results.generator_q[0] * base
    V = results.voltage[0]

    # Units: P and Q within their limits, the slack unit included.
    gen = case["gen"]
    assert np.all(P >= gen[:, PMIN] - LIMIT_TOL) and np.all(P <= gen[:, PMAX] + LIMIT_TOL)
    assert np.all(Q >= gen[:, QMIN] - LIMIT_TOL) and np.all(Q <= gen[:, QMAX] + LIMIT_TOL)
    # Bus voltages within their limits at every bus; held ones at their set points.
    vm = np.abs(V)
    assert np.all(vm >= case["bus"][:, VMIN] - 1e-5) and np.all(vm <= case["bus"][:, VMAX] + 1e-5)
    if name not in FREE_CASES:
        np.testing.assert_allclose(vm[generator_rows(case)], gen[:, VG], atol=1e-9, rtol=0)
    # Active flows within the rates at both ends; the rates used are reported.
    rows = branch_rows(grid)
    rates = case["branch"][rows, RATE_A]
    limited = rates > 0
    np.testing.assert_array_equal(results.rates[0][limited], rates[limited])
    assert np.all(np.abs(results.Sf[0].real[limited]) <= rates[limited] + LIMIT_TOL)
    assert np.all(np.abs(results.St[0].real[limited]) <= rates[limited] + LIMIT_TOL)
    # Nothing is violated, nothing is shed.
    np.testing.assert_array_equal(results.bus_voltage_deviation[0], 0.0)
    np.testing.assert_array_equal(results.branch_overload[0], 0.0)
    np.testing.assert_allclose(results.load_shedding[0], 0.0, atol=1e-6)
    np.testing.assert_allclose(results.load_q[0], 0.0, atol=1e-8)  # reactive shedding, p.u.

    # The dispatch is a power flow of the grid: PYPOWER lands on the same voltages and gives the
    # slack unit what the engine reports for it, and every unit its reactive power.
    solved = power_flow_at(case, P, V)
    np.testing.assert_allclose(vm, solved["bus"][:, VM], atol=1e-5, rtol=0)
    np.testing.assert_allclose(relative_angles(np.angle(V), case),
                               relative_angles(np.radians(solved["bus"][:, VA]), case), atol=1e-5, rtol=0)
    np.testing.assert_allclose(P, solved["gen"][:, PG], atol=LIMIT_TOL, rtol=0)
    # Units sharing a bus share its reactive power their own way: compare per bus.
    buses = generator_rows(case)
    for b in np.unique(buses):
        at = buses == b
        assert Q[at].sum() == pytest.approx(solved["gen"][at, QG].sum(), abs=LIMIT_TOL)
    np.testing.assert_allclose(results.Sf[0].real, solved["branch"][rows, PF], atol=LIMIT_TOL, rtol=0)
    np.testing.assert_allclose(results.St[0].real, solved["branch"][rows, PT], atol=LIMIT_TOL, rtol=0)


def test_the_cheap_slack_unit_stops_at_its_pmax(tmp_path, monkeypatch, solved_cases):
    case, _, _, reference, _, results = solve("case39-cheap-slack", tmp_path, monkeypatch, solved_cases)
    slack = 1  # the unit at bus 31
    assert case["gen"][slack, PMAX] == 646.0
    assert reference["gen"][slack, PG] == pytest.approx(646.0, abs=0.01)  # the limit binds in PIPS
    assert results.generator_p[0][slack] == pytest.approx(646.0, abs=LIMIT_TOL)


def test_own_reactive_limits_bind_and_move_the_dispatch(tmp_path, monkeypatch, solved_cases):
    """The case's reactive limits bind on IEEE 14 and cost something over the wide ones."""
    _, _, _, wide_ref, _, wide = solve("ieee14-wide-q", tmp_path, monkeypatch, solved_cases)
    case, _, _, own_ref, _, own = solve("ieee14-own-q", tmp_path, monkeypatch, solved_cases)
    Q = own.generator_q[0] * case["baseMVA"]
    at_limit = np.isclose(Q, case["gen"][:, QMAX], atol=LIMIT_TOL) | np.isclose(Q, case["gen"][:, QMIN],
                                                                               atol=LIMIT_TOL)
    assert at_limit.any()
    assert own_ref["f"] > wide_ref["f"] * (1 + 10 * COST_GAP)
    assert wide.converged == [True] and own.converged == [True]


def test_quadratic_terms_change_the_optimum(tmp_path, monkeypatch, solved_cases):
    """The quadratic cost terms are optimised, not only reported: the linear terms alone give a
    different dispatch, and the engine follows PIPS on the quadratic one."""
    case, _, _, reference, _, results = solve("ieee30-quadratic", tmp_path, monkeypatch, solved_cases)
    np.testing.assert_allclose(results.generator_p[0], reference["gen"][:, PG], atol=1.0)
    linear = pips(case, case["gencost"][:, COST_B], None)
    assert np.abs(linear["gen"][:, PG] - reference["gen"][:, PG]).max() > 10.0


def test_units_of_one_bus_with_different_reactive_ranges_take_what_the_bus_needs(tmp_path, monkeypatch,
                                                                                   solved_cases):
    """Bus 15 of the 24-bus case absorbs reactive power: the five units whose Qmin is 0 stay
    there and the large unit takes all of it, so the bus leaves no imbalance behind."""
    case, _, _, reference, _, results = solve("case24-rts", tmp_path, monkeypatch, solved_cases)
    at_bus = case["gen"][:, 0] == 15
    Q = results.generator_q[0][at_bus] * case["baseMVA"]
    small = case["gen"][at_bus, QMIN] == 0.0
    assert small.sum() == 5
    assert reference["gen"][at_bus, QG].sum() < -1.0  # the bus absorbs in PIPS's optimum too
    np.testing.assert_allclose(Q[small], 0.0, atol=LIMIT_TOL)
    assert Q.sum() == pytest.approx(reference["gen"][at_bus, QG].sum(), abs=0.01)
    assert results.converged == [True]


def test_ieee30_with_line_1_2_at_25_mw_is_pips_optimum_within_a_hundredth_of_a_percent(tmp_path, monkeypatch,
                                                                                     solved_cases):
    """The cheaper of two units far from the binding line must run: a search that stops where a
    narrowed trust region hides it costs 0.7 % more."""
    case, costs, _, reference, _, results = solve("ieee30-linear", tmp_path, monkeypatch, solved_cases)
    assert results.converged == [True]
    assert cost_of(results.generator_p[0], costs, None) == pytest.approx(reference["f"], rel=1e-4)
    np.testing.assert_allclose(results.generator_p[0], reference["gen"][:, PG], atol=0.05)


def test_free_set_points_move_and_cost_less_than_held_ones(tmp_path, monkeypatch, solved_cases):
    """On case57 with its own data the held problem has no feasible optimum for PIPS, the free one
    has; the engine's free set points differ from the case's and stay within the bus limits."""
    case, _, _, reference, _, results = solve("case57-free", tmp_path, monkeypatch, solved_cases)
    vm = np.abs(results.voltage[0])[generator_rows(case)]
    assert np.abs(vm - case["gen"][:, VG]).max() > 1e-3
    np.testing.assert_allclose(vm, reference["bus"][generator_rows(case), VM], atol=0.02)


def test_ieee118_held_from_a_flat_start_is_the_optimum_pips_misses_when_pinned_exactly(tmp_path, monkeypatch,
                                                                                       solved_cases):
    """The engine holds the set points exactly and still costs less than PIPS with the exact pin,
    within the band of PIPS's banded optimum; the units at bus 32 and others sit at a reactive
    limit, as in PIPS's optimum."""
    case, costs, quadratic, reference, _, results = solve("ieee118-own-data", tmp_path, monkeypatch, solved_cases)
    assert results.converged == [True], results.logger
    cost = cost_of(results.generator_p[0], costs, quadratic)
    exact = pips_run(case, costs, quadratic)
    assert exact["success"] and exact["f"] > cost * (1 + 0.02)
    Q = results.generator_q[0] * case["baseMVA"]
    at_bus_32 = case["gen"][:, GEN_BUS] == 32
    np.testing.assert_allclose(Q[at_bus_32], case["gen"][at_bus_32, QMIN], atol=LIMIT_TOL)
    assert reference["gen"][at_bus_32, QG] == pytest.approx(case["gen"][at_bus_32, QMIN], abs=0.01)


@pytest.mark.parametrize("name, band", [("case57", 0.0), ("case57", PIN_BAND), ("case300", PIN_BAND)])
def test_pips_finds_no_held_optimum_on_the_cases_own_data(name, band):
    """Where PIPS fails on the held problem there is no optimum to compare with. case300 also
    holds four set points outside their buses' limits (1.0735 at bus 149 above 1.06, 0.929 at bus
    170 below 0.94): the engine holds them and names those limits as broken, PIPS pinned there
    fails all the same. case300's PIPS run takes about 10 s: it is the only way to show that
    its held problem has no PIPS optimum."""
    case = getattr(pypower, name)()
    solved = pips_run(case, case["gencost"][:, COST_B], case["gencost"][:, COST_A], band=band)
    assert not solved["success"]


def test_case57_held_converges_and_keeps_every_limit(tmp_path, monkeypatch):
    """PIPS fails on it; the engine converges, with the set points held and every limit kept."""
    case = pypower.case57()
    monkeypatch.chdir(tmp_path)
    grid, results = engine(case, case["gencost"][:, COST_B], case["gencost"][:, COST_A])
    assert results.converged == [True], results.logger
    base = case["baseMVA"]
    gen = case["gen"]
    P, Q = results.generator_p[0], results.generator_q[0] * base
    assert np.all(P >= gen[:, PMIN] - LIMIT_TOL) and np.all(P <= gen[:, PMAX] + LIMIT_TOL)
    assert np.all(Q >= gen[:, QMIN] - LIMIT_TOL) and np.all(Q <= gen[:, QMAX] + LIMIT_TOL)
    vm = np.abs(results.voltage[0])
    assert np.all(vm >= case["bus"][:, VMIN] - 1e-5) and np.all(vm <= case["bus"][:, VMAX] + 1e-5)
    np.testing.assert_allclose(vm[generator_rows(case)], gen[:, VG], atol=1e-9, rtol=0)
    rows = branch_rows(grid)
    rates = case["branch"][rows, RATE_A]
    limited = rates > 0
    assert np.all(np.abs(results.Sf[0].real[limited]) <= rates[limited] + LIMIT_TOL)
    assert np.all(np.abs(results.St[0].real[limited]) <= rates[limited] + LIMIT_TOL)
    # Held, the grid sheds half a MW at one load (at 1000 €/MWh) rather than break a limit: the
    # shedding is named in the log.
    shed = np.flatnonzero(np.abs(results.load_shedding[0]) > 1e-6)
    assert 0 < len(shed) <= 1 and results.load_shedding[0].sum() < 1.0
    for k in shed:
        assert any(f"load {results.load_names[k]} shed " in line for line in results.logger), results.logger


@pytest.mark.xfail(strict=True, reason="with shedding and overloads at 1000 €/MWh the search converges to "
                   "another local optimum of the held problem, 138,255 (2.2 % above PIPS's banded one); "
                   "from a flat start only a stalled search is made again from a power flow")
def test_ieee118_held_with_cheaper_penalties_reaches_the_same_optimum():
    case, costs, quadratic = ieee118_own_data()
    reference = pips(case, costs, quadratic, band=PIN_BAND)
    _, results = engine(case, costs, quadratic)
    assert results.converged == [True]
    assert cost_of(results.generator_p[0], costs, quadratic) == pytest.approx(reference["f"], rel=COST_GAP)
