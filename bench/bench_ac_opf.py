"""AC optimal power flow timings of tarvikpa against pandapower's runopp on a day of IEEE 118 in
96 quarter-hour steps: this engine's time series on one thread and on every core, and runopp
called once per step as its users run it. Not a test: run it by hand.

    pip install -r bench/requirements.txt
    PYTHONPATH=build/cmake python bench/bench_ac_opf.py [--steps 96] [--pp-steps 96] [--tied-costs] [--free]

Both solve the same grid: linear costs, wide reactive limits (±1000 MVAr) and every generator bus
held at its voltage set point (pandapower through equal bus voltage limits); loads follow one daily
swing. The costs are the case's linear terms (20 or 40 €/MWh) spread by up to ±5 % so that every
unit has its own price, as in a merit order; --tied-costs keeps the case's ties, whose optimum lies
between units of equal price (the trust region of the linearised steps has to find it). --free
solves the other formulation: the units' voltage set points as decisions
(optimize_voltage_set_points, max_iter 50), pandapower with the case's own bus voltage limits.
pandapower's time is measured over --pp-steps steps and scaled to the
series. The table also gives, per step, how far the two dispatch costs are apart, and checks that
one thread and every core give bitwise equal results.
"""

import argparse
import os
import pathlib
import sys
import time
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

import pandapower as pp  # noqa: E402
import pypower.api as pypower  # noqa: E402
from pandapower.converter.pypower import from_ppc  # noqa: E402

import tarvikpa as tv  # noqa: E402
from pypower_case import BRANCH_LISTS, circuit_from_case, pinned_linear_case  # noqa: E402

QMAX, QMIN = 3, 4
COST_B = 5
CORES = os.cpu_count() or 1
WIDE_Q = 1000.0
SHED_COST = 1000.0
OVERLOAD_COST = 1000.0


def profile(n):
    """Load factors of one day in n steps, between 0.8 at night and 1.05 at noon."""
    return 0.8 + 0.25 * np.sin(np.pi * np.arange(n) / n) ** 2


def prepared_case(tied_costs=False):
    case = pypower.case118()
    case["gen"][:, QMAX] = WIDE_Q
    case["gen"][:, QMIN] = -WIDE_Q
    costs = case["gencost"][:, COST_B].copy()
    if not tied_costs:
        costs *= 1.0 + 0.05 * np.sin(np.arange(len(costs)))
    return case, costs


def tarvik_circuit(case, costs, factors):
    grid = circuit_from_case(case, time_steps=len(factors))
    for load in grid.loads:
        p, q = load.getPAt(0), load.getQAt(0)
        load.P = p * factors
        load.Q = q * factors
        load.setAllCost1(SHED_COST)
    for generator, cost in zip(grid.generators, costs):
        generator.setAllCost1(float(cost))
    for branch in (b for lst in BRANCH_LISTS for b in getattr(grid, lst)):
        branch.setAllOverloadCost(OVERLOAD_COST)
    return grid


def pandapower_net(case, costs, free=False):
    pinned = pinned_linear_case(case, costs)
    if free:  # the case's own bus limits, the linear costs kept
        pinned["bus"] = case["bus"].copy()
    return from_ppc(pinned, f_hz=60, validate_conversion=False)


def run_tarvik(grid, n_threads, free=False):
    options = tv.NonlinearOpfOptions(max_iter=50 if free else 20)
    options.optimize_voltage_set_points = free
    start = time.perf_counter()
    results = tv.runNonlinearOpf(grid, options, time_indices=[], n_threads=n_threads, mute_pg_bar=True)
    return time.perf_counter() - start, results


def run_pandapower(net, factors):
    p0, q0 = net.load.p_mw.values.copy(), net.load.q_mvar.values.copy()
    costs, failed = [], 0
    start = time.perf_counter()
    for f in factors:
        net.load.p_mw = p0 * f
        net.load.q_mvar = q0 * f
        try:
            pp.runopp(net)
            costs.append(net.res_cost)
        except pp.OPFNotConverged:
            costs.append(np.nan)
            failed += 1
    return time.perf_counter() - start, np.array(costs), failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--steps", type=int, default=96)
    parser.add_argument("--pp-steps", type=int, default=96, help="steps of runopp timed (scaled to --steps)")
    parser.add_argument("--tied-costs", action="store_true", help="the case's own costs, with their ties")
    parser.add_argument("--free", action="store_true", help="voltage set points as decisions")
    args = parser.parse_args()

    case, costs = prepared_case(args.tied_costs)
    factors = profile(args.steps)
    grid = tarvik_circuit(case, costs, factors)
    serial_time, serial = run_tarvik(grid, 1, args.free)
    parallel_time, parallel = run_tarvik(grid, 0, args.free)
    members = ("voltage", "Sf", "generator_p", "generator_q", "generator_cost")
    equal = all(np.array_equal(getattr(serial, m), getattr(parallel, m)) for m in members)
    tarvik_cost = serial.generator_p @ costs

    pp_steps = min(args.pp_steps, args.steps)
    pp_time, pp_cost, failed = run_pandapower(pandapower_net(case, costs, args.free), factors[:pp_steps])
    pp_series = pp_time * args.steps / pp_steps

    gap = (tarvik_cost[:pp_steps] - pp_cost) / pp_cost
    print(f"IEEE 118, {args.steps} steps, {CORES} cores, voltage set points {'free' if args.free else 'held'}")
    print(f"{'':34}{'total (s)':>11}{'per step (ms)':>15}{'vs runopp':>11}")
    rows = [("tarvikpa, 1 thread", serial_time), (f"tarvikpa, {CORES} threads", parallel_time),
            (f"pandapower runopp ({pp_steps} steps timed)", pp_series)]
    for label, seconds in rows:
        print(f"{label:34}{seconds:11.3f}{1e3 * seconds / args.steps:15.2f}{pp_series / seconds:10.1f}x")
    print(f"threads speed-up {serial_time / parallel_time:.1f}x; one thread and {CORES} threads bitwise equal: {equal}")
    iterations = np.mean([s[0].iterations[0] for s in serial.stats])
    print(f"converged steps: tarvikpa {sum(serial.converged)}/{args.steps} ({iterations:.1f} iterations per step), "
          f"runopp {pp_steps - failed}/{pp_steps}")
    solved = ~np.isnan(pp_cost)
    total = (tarvik_cost[:pp_steps][solved].sum() - pp_cost[solved].sum()) / pp_cost[solved].sum()
    print(f"dispatch cost above runopp's: median {100 * np.nanmedian(gap):.3f} %, "
          f"min {100 * np.nanmin(gap):.3f} %, max {100 * np.nanmax(gap):.3f} %, "
          f"total {100 * total:.3f} % over {pp_steps} steps")


if __name__ == "__main__":
    main()
