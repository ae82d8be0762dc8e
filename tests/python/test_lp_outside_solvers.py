"""The outside solvers (Xpress, Gurobi, CPLEX, SCIP) loaded at run time from their wheels, solved
for real on tiny models within their licences. Searches run in fresh processes: a driver is made
once per process."""
import importlib.util
import os
import subprocess
import sys

import numpy as np
import pytest

import _tarvik_lp_check as lp

WHEELS = {2: "xpress", 3: "gurobipy", 4: "cplex", 5: "pyscipopt"}
NAMES = {2: "XPRESS", 3: "GUROBI", 4: "CPLEX", 5: "SCIP"}


def has_wheel(code):
    return importlib.util.find_spec(WHEELS[code]) is not None


def run_list(env_extra, cwd=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARVIK_")}
    env.update(env_extra)
    code = "import _tarvik_lp_check as lp; print(','.join(lp.getAvailableSolverStrList()))"
    out = subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                         text=True, timeout=120, check=True)
    return out.stdout.strip().splitlines()[-1].split(","), out.stderr


def test_the_wheels_are_found_and_gurobi_needs_a_licence_for_its_c_library(tmp_path):
    names, err = run_list({}, cwd=tmp_path)
    expected = [NAMES[c] for c in (2, 3, 4, 5) if has_wheel(c) and (c != 3 or "GUROBI" in names)]
    assert names == expected + ["HIGHS"]
    if has_wheel(3) and "GUROBI" not in names:
        assert "Gurobi error: " in err
    assert os.listdir(tmp_path) == []


@pytest.mark.skipif(not has_wheel(5), reason="pyscipopt is not installed")
def test_a_relative_override_makes_a_solver_unavailable_and_an_absolute_one_is_used(tmp_path):
    names, _ = run_list({"TARVIK_SCIP_LIBRARY": "pyscipopt.libs/libscip.so"}, cwd=tmp_path)
    assert "SCIP" not in names
    names, _ = run_list({"TARVIK_SCIP_LIBRARY": str(tmp_path / "missing.so")}, cwd=tmp_path)
    assert "SCIP" not in names


def small_model(kind):
    m = lp.LpModel("small", -1)
    x = m.addVar("x", 0.0, 1e20, kind)
    y = m.addVar("y", 0.0, 1e20, kind)
    m.addNamedConstraints([lp.dot(np.array([1.0, 2.0]), [x, y]) <= 4.0,
                           lp.dot(np.array([3.0, 1.0]), [x, y]) <= 6.0], "rows")
    m.minimize(3.0 - x - y)
    return m


@pytest.mark.parametrize("code", [2, 3, 4, 5], ids=["xpress", "gurobi", "cplex", "scip"])
def test_each_available_solver_solves_lps_mips_and_relaxations(code):
    if not has_wheel(code):
        pytest.skip(f"{WHEELS[code]} is not installed")
    if NAMES[code] not in lp.getAvailableSolverStrList():
        pytest.skip(f"no licence serves the C library of {WHEELS[code]}")
    result = lp.solveLpModel(small_model(0), code)
    s = result.solution
    assert s.isOptimal() and not result.relaxed
    assert s.getObjective() == pytest.approx(0.2, abs=1e-9)
    np.testing.assert_allclose(s.getColValues(), [1.6, 1.2], atol=1e-9)
    if code in (2, 4):
        np.testing.assert_allclose(s.getRowRangeDuals("rows"), [-0.4, -0.2], atol=1e-9)

    result = lp.solveLpModel(small_model(1), code)
    values = result.solution.getColValues()
    assert result.solution.isOptimal() and not result.relaxed
    assert result.solution.getObjective() == pytest.approx(1.0, abs=1e-9)
    np.testing.assert_allclose(values, np.round(values), atol=1e-9)
    assert values[0] + 2 * values[1] <= 4 + 1e-9 and 3 * values[0] + values[1] <= 6 + 1e-9

    m = lp.LpModel("infeasible", -1)
    x = m.addVar("x", 0.0, 1.0, 0)
    m.addConstraint((x + 0.0) >= 5.0)
    m.minimize(x + 0.0)
    result = lp.solveLpModel(m, code)
    assert result.relaxed and result.solution.isOptimal()
    assert [e.value for e in result.report] == ["4.00"]
    assert result.solution.getObjective() == pytest.approx(5.0, abs=1e-9)


@pytest.mark.parametrize("code", [1, 2, 3, 4, 5], ids=["highs", "xpress", "gurobi", "cplex", "scip"])
def test_each_solver_takes_both_senses_and_both_kinds_of_variable(code):
    # Every driver maps the objective sense and the variable kind to its library's own codes: a
    # sense or kind mapped the wrong way round gives the other optimum.
    if code != 1 and not has_wheel(code):
        pytest.skip(f"{WHEELS[code]} is not installed")
    if code != 1 and NAMES[code] not in lp.getAvailableSolverStrList():
        pytest.skip(f"no licence serves the C library of {WHEELS[code]}")
    cases = [  # sense, kind, objective, x, y
        ("max", 0, 2.8, 1.6, 1.2),
        ("max", 1, 2.0, None, None),
        ("min", 0, -2.8, 1.6, 1.2),
        ("min", 1, -2.0, None, None),
    ]
    for sense, kind, objective, x_value, y_value in cases:
        m = lp.LpModel("senses", -1 if sense == "max" else 1)  # the call below sets the sense
        x = m.addVar("x", 0.0, 1e20, kind)
        y = m.addVar("y", 0.0, 1e20, kind)
        m.addConstraints([lp.dot(np.array([1.0, 2.0]), [x, y]) <= 4.0,
                          lp.dot(np.array([3.0, 1.0]), [x, y]) <= 6.0])
        if sense == "max":
            m.maximize(x + y)
        else:
            m.minimize(0.0 - x - y)
        assert m.getSense() == (1 if sense == "max" else -1)
        s = lp.solveLpModel(m, code).solution
        assert s.isOptimal(), (sense, kind)
        assert s.getObjective() == pytest.approx(objective, abs=1e-9), (sense, kind)
        values = s.getColValues()
        if x_value is not None:
            np.testing.assert_allclose(values, [x_value, y_value], atol=1e-9)
        else:
            np.testing.assert_allclose(values, np.round(values), atol=1e-9)


FALLBACK_SCRIPT = """
import numpy as np
import _tarvik_lp_check as lp

def model():
    m = lp.LpModel("small", -1)
    x = m.addVar("x", 0.0, 1e20, 0)
    y = m.addVar("y", 0.0, 1e20, 0)
    m.addNamedConstraints([lp.dot(np.array([1.0, 2.0]), [x, y]) <= 4.0,
                           lp.dot(np.array([3.0, 1.0]), [x, y]) <= 6.0], "rows")
    m.minimize(3.0 - x - y)
    return m

answers = [lp.solveLpModel(model(), solver).solution.getObjective() for solver in (5, 5, 3, 1)]
print("quiet", answers, flush=True)
lp.solveLpModel(model(), 5, verbose=True)
"""


def test_a_solver_replaced_by_highs_is_a_warning_even_without_verbose(tmp_path):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARVIK_")}
    env.update({"TARVIK_SCIP_LIBRARY": str(tmp_path / "missing-scip.so"),
                "TARVIK_GUROBI_LIBRARY": str(tmp_path / "missing-gurobi.so")})
    out = subprocess.run([sys.executable, "-c", FALLBACK_SCRIPT], env=env, cwd=tmp_path, capture_output=True,
                         text=True, timeout=120, check=True)
    quiet = out.stdout.split("quiet", 1)
    # Without verbose nothing reaches standard output; each replaced solver is warned about once per
    # process on standard error, and HiGHS gives the answer.
    assert "falling back" not in quiet[0]
    assert out.stderr.count("Warning: SCIP not available, falling back to Highs\n") == 1
    assert out.stderr.count("Warning: Gurobi not available, falling back to Highs\n") == 1
    answers = [float(v) for v in quiet[1].split("\n", 1)[0].strip(" []").split(",")]
    assert answers == pytest.approx([0.2] * 4, abs=1e-9)
    # With verbose every later replacement says so in the solve's trace as well.
    assert "SCIP not available, falling back to Highs\n" in quiet[1]
