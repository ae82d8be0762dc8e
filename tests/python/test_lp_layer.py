"""The LP modelling layer through the test-only module `_tarvik_lp_check`: Python operators,
vector forms, and the exactness of the rows that replace products of variables."""
import itertools

import numpy as np
import pytest
import scipy.sparse as sp

import _tarvik_lp_check as lp

INF = 1e20


def evaluate(expr_terms, values):
    """The value of a list of terms for a dict uuid -> value (products included)."""
    total = 0.0
    for t in expr_terms:
        v = values[t.getVar1().getUuid()]
        if not t.isLinear():
            v *= values[t.getVar2().getUuid()]
        total += t.getCoef() * v
    return total


def admits(model, rows, values, tol=1e-9):
    """True when the values lie in every variable's bounds and satisfy every given row."""
    for var in model.getVars():
        v = values.get(var.getUuid())
        if v is not None and not (var.getLowerBound() - tol <= v <= var.getUpperBound() + tol):
            return False
    for row in rows:
        a = evaluate(row.getTerms(), values)
        if not (row.getLowerBound() - tol <= a <= row.getUpperBound() + tol):
            return False
    return True


def test_python_operators_follow_the_engine_tables():
    m = lp.LpModel("ops", -1)
    x, y = m.addVar("x", 0, 10, 0), m.addVar("y", 0, 10, 0)
    s = 2.0 * (y + 0.0) + x - 3.0
    assert s.toString() == " + 2.0000000000 y + x - 3.0000000000"
    assert (2.0 + x).toString() == " + x + 2.0000000000"
    assert (1.0 - s).toString() == " - 2.0000000000 y - 1.0000000000 x + 4.0000000000"
    assert (x - lp.makeLpTerm(3.0, y)).toString() == " + x - 3.0000000000 y"
    same = s
    s += x
    s -= 1.0
    assert same is s and s.toString() == " + 2.0000000000 y + 2.0000000000 x - 4.0000000000"
    row = s <= 6.0
    assert (row.getLowerBound(), row.getUpperBound()) == (-INF, 10.0)
    assert s.getConstant() == 0.0  # moved into the bounds of the shared expression
    assert ((x + 1.0) >= 2.0).getLowerBound() == 1.0
    assert (3.0 <= (x + 1.0)).getLowerBound() == 2.0
    assert ((x + 0.0) == (y + 1.0)).toString() == " + x - 1.0000000000 y = 1.0000000000"
    assert (x == 4.0).toString() == " + x = 4.0000000000"
    with pytest.raises(TypeError):
        x * 2.0  # only the number on the left scales


def test_vector_forms_sparse_products_and_reductions():
    m = lp.LpModel("vec", -1)
    v = m.addVars("v", 3, 0, 1, 0)
    w = m.addVars("w", 3, 0, 1, 0)
    a = lp.add(v, w)
    assert [e.toString() for e in a] == [" + v0 + w0", " + v1 + w1", " + v2 + w2"]
    d = lp.sub(v, np.array([1.0, 2.0, 3.0]))
    assert d[2].toString() == " + v2 - 3.0000000000"
    A = sp.csc_matrix(np.array([[1.0, 0, 2.0], [0, 0, 0]]))
    prod = lp.mul(A, v)
    assert [e.toString() for e in prod] == [" + v0 + 2.0000000000 v2", ""]
    assert lp.mul(A, a)[0].toString() == " + v0 + w0 + 2.0000000000 v2 + 2.0000000000 w2"
    assert lp.sum(v).toString() == " + v0 + v1 + v2"
    assert lp.dot(np.array([2.0, 3.0]), [v[0] + 5.0, v[1] + 0.0]).toString() == (
        " + 2.0000000000 v0 + 3.0000000000 v1")
    shared = lp.add([None, a[1]], [a[0], None])
    assert shared[0] is a[0]
    lp.addVarTerm(shared[0], 1.0, v[2])
    assert a[0].getNumTerms() == 3  # a lone operand is shared, not copied
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        lp.add(v, w[:2])
    with pytest.raises(ValueError):
        lp.sum([v[0] + 0.0, None])
    rows = lp.eq([v[0] + 1.0, v[1] + 0.0], np.array([2.0, 3.0]))
    assert [r.toString() for r in rows] == [" + v0 = 1.0000000000", " + v1 = 3.0000000000"]
    with pytest.raises(RuntimeError, match="lhs size not matching rhs size"):
        lp.eq(v, [v[0] + 0.0])


def test_model_ranges_names_and_identity_map():
    m = lp.LpModel("m", 1)
    p = m.addVars("p", 3, 0, 5, 0)
    m.addVars("p", 2, 0, 5, 0)
    assert m.getVarRanges() == {"p": (0, 3)}
    m.addNamedConstraints([p[0] + p[1] <= 1.0, p[2] + 0.0 >= 0.5], "rows")
    m.addConstraint((p[0] + 0.0) == 1.0)
    assert m.getConstraintRanges() == {"rows": (0, 2)}
    assert [r.getName() for r in m.getConstraints()] == ["_C1", "_C2", "_C3"]
    assert m.getNnz() == 4
    assert m.getVarIndexMap() == {var.getUuid(): i for i, var in enumerate(m.getVars())}
    with pytest.raises(IndexError):
        m.getConstraint(3)
    assert m.getConstraint(2).getName() == "_C3"


LINEARISED = [
    # (name, x, y): the factor kinds the model replaces by rows
    ("binary*binary", (0, 1, 1), (0, 1, 1)),
    ("binary*positive", (0, 1, 1), (2.0, 5.0, 0)),
    ("binary*from-zero", (0, 1, 1), (0.0, 4.0, 0)),
    ("binary*mixed", (0, 1, 1), (-2.0, 3.0, 0)),
    ("binary*negative", (0, 1, 1), (-5.0, -1.0, 0)),
    ("binary*zero-top", (0, 1, 1), (-3.0, 0.0, 0)),
]


@pytest.mark.parametrize("name,xb,yb", LINEARISED, ids=[c[0] for c in LINEARISED])
def test_products_are_replaced_exactly(name, xb, yb):
    m = lp.LpModel("prod", -1)
    x = m.addVar("x", *xb)
    y = m.addVar("y", *yb)
    row = lp.LpConstraint()
    row.getExpression().addTerm(lp.LpTerm(1.0, x, y))
    m.addConstraint(row)
    z = m.getVars()[-1]
    assert z.getName() == "Z_1"
    rows = m.getConstraints()[:-1]
    assert m.getConstraints()[-1].toString() == " + Z_1"
    L, U = yb[0], yb[1]
    ys = [0.0, 1.0] if yb[2] == 1 else [L, (L + U) / 2, U]
    ids = x.getUuid(), y.getUuid(), z.getUuid()
    for xv, yv in itertools.product([0.0, 1.0], ys):
        exact = dict(zip(ids, (xv, yv, xv * yv)))
        assert admits(m, rows, exact), (xv, yv)
        for delta in (0.25, -0.25):
            off = dict(zip(ids, (xv, yv, xv * yv + delta)))
            assert not admits(m, rows, off), (xv, yv, delta)
