"""Solving through the LP layer against highspy: an LP of 10^5 columns and about 10^6 row
coefficients is built through the layer's operators, converted to HiGHS's arrays and solved by the
layer's HiGHS driver; highspy then solves the very same arrays. Prints building, conversion and
solve times. Not a test: run it by hand after `make build`.

    PYTHONPATH=build/cmake LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libmimalloc.so.2 \\
        .venv/bin/python bench/bench_lp_solve.py [--cols N]
"""
import argparse
import time

import highspy
import numpy as np
import scipy.sparse as sp

import _tarvik_lp_check as lp


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cols", type=int, default=100_000)
    parser.add_argument("--per-row", type=int, default=10)
    args = parser.parse_args()
    n, k = args.cols, args.per_row
    rows = n  # about 10^6 coefficients for 10^5 columns with 10 per row
    rng = np.random.default_rng(7)
    # Covering rows A x >= b, costs c > 0, 0 <= x <= 10, in independent blocks of 40 rows and
    # columns (as the time steps and areas of a dispatch), each row with k entries in its block.
    r = np.repeat(np.arange(rows), k)
    c = (r // 40) * 40 + rng.integers(0, 40, size=r.size)
    A = sp.csc_matrix((rng.uniform(0.5, 2.0, size=r.size), (r, c)), shape=(rows, n))
    A.sum_duplicates()
    b = 0.1 * (A @ rng.uniform(0.0, 10.0, size=n))
    cost = rng.uniform(1.0, 3.0, size=n)

    t0 = time.perf_counter()
    m = lp.LpModel("bench", -1)
    x = m.addVars("x", n, 0.0, 10.0, 0)
    m.addRangeConstraints(b, lp.mul(A, x), np.full(rows, 1e20))
    m.minimize(lp.dot(cost, x))
    t_build = time.perf_counter() - t0

    t0 = time.perf_counter()
    arrays = lp.buildHighsModel(m)
    t_convert = time.perf_counter() - t0

    t0 = time.perf_counter()
    result = lp.solveLpModel(m, 1)
    t_layer = time.perf_counter() - t0

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("threads", 0)
    h.setOptionValue("presolve", "on")
    model = highspy.HighsLp()
    model.num_col_, model.num_row_ = n, rows
    model.col_cost_ = arrays["col_cost"]
    model.col_lower_, model.col_upper_ = arrays["col_lower"], arrays["col_upper"]
    model.row_lower_, model.row_upper_ = arrays["row_lower"], arrays["row_upper"]
    model.a_matrix_.format_ = highspy.MatrixFormat.kRowwise
    model.a_matrix_.start_ = arrays["a_start"]
    model.a_matrix_.index_ = arrays["a_index"]
    model.a_matrix_.value_ = arrays["a_value"]
    h.passModel(model)
    t0 = time.perf_counter()
    h.run()
    t_highs = time.perf_counter() - t0
    ref = h.getInfo().objective_function_value

    print(f"columns {n}, rows {rows}, coefficients {m.getNnz()}")
    print(f"building through the layer   {t_build:8.3f} s")
    print(f"conversion to HiGHS arrays   {t_convert:8.3f} s")
    print(f"solveLpModel (all included)  {t_layer:8.3f} s, objective {result.solution.getObjective():.6f}")
    print(f"highspy on the same arrays   {t_highs:8.3f} s, objective {ref:.6f}")
    print(f"(building + conversion) / highspy solve = {(t_build + t_convert) / t_highs:.1%}")


if __name__ == "__main__":
    main()
