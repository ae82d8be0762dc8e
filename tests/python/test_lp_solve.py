"""Solving LP layer models through `_tarvik_lp_check`, with highspy and scipy's linprog as oracles."""
import itertools

import highspy
import numpy as np
import pytest
from scipy.optimize import linprog

import _tarvik_lp_check as lp
import tarvikpa

HIGHS = 1
INF = 1e20

# Diet: minimise c'x subject to A x >= b, 0 <= x <= 10 (a unique, non-degenerate optimum).
COST = np.array([2.0, 3.5, 8.0, 1.5])
NUTRIENTS = np.array([[4.0, 8.0, 12.0, 2.0], [1.0, 3.0, 5.0, 0.5], [0.5, 2.0, 1.0, 1.0]])
NEEDS = np.array([20.0, 8.0, 4.0])


def diet_model(constant=0.0):
    m = lp.LpModel("diet", -1)
    x = m.addVars("x", 4, 0.0, 10.0, 0)
    rows = [lp.dot(NUTRIENTS[i], x) >= NEEDS[i] for i in range(3)]
    m.addNamedConstraints(rows, "nutrients")
    m.minimize(lp.dot(COST, x) + constant)
    return m


def highspy_diet():
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    model = highspy.HighsLp()
    model.num_col_, model.num_row_ = 4, 3
    model.col_cost_ = COST
    model.col_lower_, model.col_upper_ = np.zeros(4), np.full(4, 10.0)
    model.row_lower_, model.row_upper_ = NEEDS, np.full(3, highspy.kHighsInf)
    model.a_matrix_.format_ = highspy.MatrixFormat.kRowwise
    model.a_matrix_.start_ = np.array([0, 4, 8, 12])
    model.a_matrix_.index_ = np.tile(np.arange(4), 3)
    model.a_matrix_.value_ = NUTRIENTS.ravel()
    h.passModel(model)
    h.run()
    return h.getSolution(), h.getInfo().objective_function_value


def test_diet_lp_matches_highspy_and_linprog():
    m = diet_model()
    result = lp.solveLpModel(m, HIGHS)
    s = result.solution
    assert s.isOptimal() and s.isSolved() and not result.relaxed and result.report == []
    ref = linprog(COST, A_ub=-NUTRIENTS, b_ub=-NEEDS, bounds=[(0, 10)] * 4, method="highs")
    assert s.getObjective() == pytest.approx(ref.fun, rel=1e-9)
    np.testing.assert_allclose(s.getVarRange("x"), ref.x, atol=1e-7)
    hs, objective = highspy_diet()
    assert objective == pytest.approx(ref.fun, rel=1e-9)
    duals = s.getRowRangeDuals("nutrients")
    np.testing.assert_allclose(duals, np.array(hs.row_dual), atol=1e-7)
    assert np.any(np.abs(duals) > 1e-6)
    np.testing.assert_allclose(s.getColDuals(), COST - NUTRIENTS.T @ duals, atol=1e-7)
    np.testing.assert_allclose(s.getRowValues(), NUTRIENTS @ ref.x, atol=1e-7)

    shifted = lp.solveLpModel(diet_model(constant=10.0), HIGHS).solution
    assert shifted.getObjective() == pytest.approx(ref.fun + 10.0, rel=1e-9)


def test_knapsack_mip_equals_enumeration_and_products_solve_exactly():
    weights = np.array([12.0, 7.0, 11.0, 8.0, 9.0, 6.0])
    values = np.array([24.0, 13.0, 23.0, 15.0, 16.0, 11.0])
    capacity = 26.0
    m = lp.LpModel("knapsack", 1)
    take = m.addVars("take", 6, 0.0, 1.0, 1)
    m.addConstraint(lp.dot(weights, take) <= capacity)
    m.maximize(lp.dot(values, take))
    s = lp.solveLpModel(m, HIGHS).solution
    best = max(values @ np.array(c) for c in itertools.product([0, 1], repeat=6)
               if weights @ np.array(c) <= capacity)
    assert s.getObjective() == pytest.approx(best)
    picked = s.getVarRange("take")
    np.testing.assert_allclose(picked, np.round(picked), atol=1e-9)
    assert values @ np.round(picked) == pytest.approx(best)

    # w = b·y with y in [2, 5]: b = 0 must stay possible, so the minimum is 0.
    p = lp.LpModel("product", -1)
    b = p.addBinaryVar("b")
    y = p.addVar("y", 2.0, 5.0, 0)
    w = p.addVar("w", -INF, INF, 0)
    body = lp.LpSequence(lp.LpTerm(1.0, b, y))
    lp.addVarTerm(body, -1.0, w)
    p.addConstraint(body == 0.0)
    p.minimize(w + 0.0)
    result = lp.solveLpModel(p, HIGHS)
    assert result.solution.isOptimal() and not result.relaxed
    assert result.solution.getObjective() == pytest.approx(0.0, abs=1e-9)
    p.maximize(w + 0.0)
    assert lp.solveLpModel(p, HIGHS).solution.getObjective() == pytest.approx(5.0)


@pytest.mark.parametrize("lower,upper,value,coefficient,optimum", [
    (5.0, INF, "4.00", 1.0, 5.0),
    (-INF, -2.0, "-2.00", -1.0, 2.0),
])
def test_an_infeasible_row_is_reported_relaxed_and_solved(lower, upper, value, coefficient, optimum):
    m = lp.LpModel("relax", -1)
    x = m.addVar("x", 0.0, 1.0, 0)
    m.addRangeConstraint(lower, x + 0.0, upper)
    m.minimize(x + 0.0)
    result = lp.solveLpModel(m, HIGHS)
    assert result.relaxed
    [entry] = result.report
    assert (entry.type, entry.element, entry.idx, entry.value, entry.min, entry.max, entry.severity) == (
        "Infeasible constraint", "Constraint", 0, value, "0.00", "0.00", 1)
    relaxation = m.getVars()[1]
    assert relaxation.getName() == "relaxation10"
    terms = m.getConstraint(0).getTerms()
    assert terms[1].getVar1().getUuid() == relaxation.getUuid()
    assert terms[1].getCoef() == coefficient
    assert result.solution.isOptimal()
    assert result.solution.getObjective() == pytest.approx(optimum)


def test_only_the_conflicting_rows_are_reported():
    m = lp.LpModel("conflict", -1)
    x = m.addVar("x", -INF, INF, 0)
    y = m.addVar("y", 0.0, 3.0, 0)
    m.addConstraint((x + 0.0) >= 5.0)
    m.addConstraint((x + 0.0) <= -2.0)
    m.addConstraint((y + 0.0) <= 2.0)
    m.minimize(y + 0.0)
    before = m.getConstraint(0).toString()
    report = lp.analyzeInfeasibilities(m, HIGHS)
    assert m.getConstraint(0).toString() == before and len(m.getVars()) == 2
    assert not report.feasible
    assert {r.row for r in report.infeasible_rows} <= {0, 1}
    assert sum(abs(r.slack) for r in report.infeasible_rows) == pytest.approx(7.0)
    assert [e.idx for e in report.report] == [r.row for r in report.infeasible_rows]


def test_solver_codes():
    m = diet_model()
    for code in (0, 6):
        with pytest.raises(RuntimeError, match="Unspecified solver :\\("):
            lp.solveLpModel(m, code)
    assert len(m.getVars()) == 4 and len(m.getConstraints()) == 3
    # An outside solver that is not available falls back to HiGHS with the same answer.
    if "GUROBI" not in lp.getAvailableSolverStrList():
        assert lp.solveLpModel(m, 3).solution.getObjective() == pytest.approx(
            lp.solveLpModel(m, HIGHS).solution.getObjective(), rel=1e-12)
    with pytest.raises(RuntimeError, match="The objective function size is zero"):
        lp.solveLpModel(lp.LpModel("empty", -1), HIGHS)


def test_available_solvers_end_with_highs():
    names = tarvikpa.getAvailableSolverStrList()
    assert names[-1] == "HIGHS"
    assert set(names) <= {"XPRESS", "GUROBI", "CPLEX", "SCIP", "HIGHS"}
