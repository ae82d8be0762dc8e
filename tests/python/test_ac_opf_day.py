"""The AC optimal power flow through a day of IEEE 118 (load following one daily swing), with the
case's linear prices spread so that every unit has its own, and with the case's ties. The steps
below are those where the search used to run out of iterations; each must converge, hold every
limit it promises and cost what PYPOWER's interior-point OPF (PIPS) finds with the same
formulation: generator buses held at their set points, wide reactive limits."""

import warnings

import numpy as np
import pytest

import tarvikpa as tv
from pypower_case import BRANCH_LISTS, branch_rows, circuit_from_case, pinned_linear_case

pypower = pytest.importorskip("pypower.api")
from pypower.ppoption import ppoption  # noqa: E402

PD, QD, VMAX, VMIN = 2, 3, 11, 12
QMAX, QMIN, PMAX, PMIN = 3, 4, 8, 9
RATE_A = 5
COST_B = 5
STEPS = 96
WIDE_Q = 1000.0
PRICE = 1000.0  # shedding and overloads, above every unit's price
LIMIT_TOL = 1e-3  # MW, MVAr


def load_factor(step):
    """Between 0.8 at night and 1.05 at noon."""
    return 0.8 + 0.25 * np.sin(np.pi * step / STEPS) ** 2


def day_case(step, tied):
    case = pypower.case118()
    case["gen"][:, QMAX] = WIDE_Q
    case["gen"][:, QMIN] = -WIDE_Q
    case["bus"][:, [PD, QD]] *= load_factor(step)
    costs = case["gencost"][:, COST_B].copy()
    if not tied:
        costs *= 1.0 + 0.05 * np.sin(np.arange(len(costs)))
    return case, costs


def pips_cost(case, costs):
    pinned = pinned_linear_case(case, costs)
    solved = pypower.runopf(pinned, ppoption(VERBOSE=0, OUT_ALL=0, OPF_FLOW_LIM=1))
    assert solved["success"]
    return solved["f"]


@pytest.mark.parametrize("step,tied", [(40, False), (56, False), (40, True), (56, True)])
def test_a_step_of_the_day_converges_to_the_optimum_within_every_limit(step, tied):
    case, costs = day_case(step, tied)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        grid = circuit_from_case(case)
    for generator, cost in zip(grid.generators, costs):
        generator.setAllCost1(float(cost))
    for load in grid.loads:
        load.setAllCost1(PRICE)
    for branch in (b for lst in BRANCH_LISTS for b in getattr(grid, lst)):
        branch.setAllOverloadCost(PRICE)
    results = tv.runNonlinearOpf(grid, tv.NonlinearOpfOptions(), mute_pg_bar=True)
    assert results.converged == [True]

    P, Q, V = results.generator_p[0], results.generator_q[0] * case["baseMVA"], results.voltage[0]
    gen = case["gen"]
    assert np.all(P >= gen[:, PMIN] - LIMIT_TOL) and np.all(P <= gen[:, PMAX] + LIMIT_TOL)
    assert np.all(Q >= gen[:, QMIN] - LIMIT_TOL) and np.all(Q <= gen[:, QMAX] + LIMIT_TOL)
    # The reactive limits both sides are given wider than the case's do not bind.
    assert np.all(np.abs(Q) < WIDE_Q - 1.0)
    vm = np.abs(V)
    assert np.all(vm >= case["bus"][:, VMIN] - 1e-5) and np.all(vm <= case["bus"][:, VMAX] + 1e-5)
    rates = case["branch"][branch_rows(grid), RATE_A]
    assert np.all(np.abs(results.Sf[0].real) <= rates + LIMIT_TOL)
    assert np.all(np.abs(results.St[0].real) <= rates + LIMIT_TOL)
    np.testing.assert_array_equal(results.branch_overload[0], 0.0)
    np.testing.assert_array_equal(results.bus_voltage_deviation[0], 0.0)
    np.testing.assert_allclose(results.load_shedding[0], 0.0, atol=1e-6)
    assert costs @ P == pytest.approx(pips_cost(case, costs), rel=1e-3)
