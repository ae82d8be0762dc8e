"""The AC optimal power flow on published cases against PYPOWER's runopf (PIPS), in both of this
engine's formulations, each case with all its own data (quadratic costs, reactive and voltage
limits, ratings; loads priced for shedding and branches for overload far above the units' prices).
Not a test (the big cases take too long for CI): run it by hand.

    PYTHONPATH=build/cmake python bench/bench_ac_opf_cases.py [--cases case57 case118 ...] [--runopp]

held:  generator voltages at their set points (the default formulation). PIPS gets the same
       problem with every generator bus pinned (Vmin = Vmax = Vg) and within a band of 1e-6 p.u.
       around the set point (the exact pin can stall it); the cheaper answer counts. "nan": PIPS
       fails both ways.
free:  optimize_voltage_set_points=True; PIPS with the case's own bus limits.
Both with PIPS's branch limits on active power (OPF_FLOW_LIM=1), as this engine's ratings bind.

For each case and formulation the table gives PIPS's optimum, the engine's cost and its gap, whether
the engine converged, its iterations and time, and the largest breach of any limit the result
promises (unit P and Q in MW/MVAr, bus voltages in p.u., flows at both ends in MW), computed from
the returned numbers. --runopp adds pandapower's runopp time on the free problem.
"""

import argparse
import copy
import pathlib
import sys
import time
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

import pypower.api as pypower  # noqa: E402
from pypower.ppoption import ppoption  # noqa: E402

import tarvikpa as tv  # noqa: E402
from pypower_case import BRANCH_LISTS, branch_rows, circuit_from_case  # noqa: E402

BUS_I, VMAX, VMIN = 0, 11, 12
GEN_BUS, PG, QG, QMAX, QMIN, VG, GEN_STATUS, PMAX, PMIN = 0, 1, 2, 3, 4, 5, 7, 8, 9
RATE_A = 5
SHED_COST = 1e4
OVERLOAD_COST = 1e4
BAND = 1e-6


def generator_rows(case):
    rows = {int(b): k for k, b in enumerate(case["bus"][:, BUS_I])}
    return np.array([rows[int(b)] for b in case["gen"][:, GEN_BUS]])


def pips(case, held, band=0.0):
    """PIPS's answer (None when it fails) and its time."""
    c = copy.deepcopy(case)
    if held:
        for k, g in zip(generator_rows(case), case["gen"]):
            if g[GEN_STATUS] > 0:
                c["bus"][k, VMIN], c["bus"][k, VMAX] = g[VG] - band, g[VG] + band
    start = time.perf_counter()
    solved = pypower.runopf(c, ppoption(VERBOSE=0, OUT_ALL=0, OPF_FLOW_LIM=1))
    return (solved if solved["success"] else None), time.perf_counter() - start


def engine_grid(case):
    grid = circuit_from_case(case)
    for generator, cost in zip(grid.generators, case["gencost"]):
        c2, c1, c0 = cost[4:7]
        generator.setAllCost2(float(c2))
        generator.setAllCost1(float(c1))
        generator.setAllCost0(float(c0))
    for load in grid.loads:
        load.setAllCost1(SHED_COST)
    for branch in (b for lst in BRANCH_LISTS for b in getattr(grid, lst)):
        branch.setAllOverloadCost(OVERLOAD_COST)
    return grid


def run_engine(case, free, max_iter=100):
    grid = engine_grid(case)
    options = tv.NonlinearOpfOptions(max_iter=max_iter)
    options.optimize_voltage_set_points = free
    start = time.perf_counter()
    r = tv.runNonlinearOpf(grid, options, mute_pg_bar=True)
    return grid, r, time.perf_counter() - start


def worst_breach(case, grid, r, free):
    """The largest breach of a promised limit: (MW or MVAr of units and flows, p.u. of voltages)."""
    base = case["baseMVA"]
    gen = case["gen"]
    on = gen[:, GEN_STATUS] > 0
    P, Q = r.generator_p[0], r.generator_q[0] * base
    power = max(0.0, np.max((gen[on, PMIN] - P[on]).tolist() + (P[on] - gen[on, PMAX]).tolist()),
                np.max((gen[on, QMIN] - Q[on]).tolist() + (Q[on] - gen[on, QMAX]).tolist()))
    rows = branch_rows(grid)
    rates = case["branch"][rows, RATE_A]
    lim = rates > 0
    flows = np.maximum(np.abs(r.Sf[0].real), np.abs(r.St[0].real))
    power = max(power, np.max(flows[lim] - rates[lim], initial=0.0))
    vm = np.abs(r.voltage[0])
    vmin, vmax = case["bus"][:, VMIN].copy(), case["bus"][:, VMAX].copy()
    if not free:  # held buses are promised their set points, not their limits
        held = generator_rows(case)[on]
        vmin[held] = vmax[held] = gen[on, VG]
    volt = max(0.0, np.max(vmin - vm), np.max(vm - vmax))
    return power, volt


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", nargs="*", default=["case14", "case30", "case57", "case118", "case300"])
    parser.add_argument("--runopp", action="store_true", help="time pandapower's runopp on the free problem")
    args = parser.parse_args()
    header = (f"{'case':9}{'form':6}{'PIPS':>12}{'engine':>12}{'gap %':>9}{'conv':>6}{'iter':>6}"
              f"{'time s':>8}{'PIPS s':>8}{'breach MW':>11}{'breach pu':>11}")
    print(header)
    for name in args.cases:
        case = getattr(pypower, name)()
        for free in (False, True):
            reference, pips_time = pips(case, held=not free)
            if not free:
                # The exact pin can stall PIPS, or stop it at a dearer point (case118): the
                # cheaper of the two answers.
                banded, banded_time = pips(case, held=True, band=BAND)
                pips_time += banded_time
                if banded is not None and (reference is None or banded["f"] < reference["f"]):
                    reference = banded
            grid, r, seconds = run_engine(case, free)
            cost = float(np.sum(r.generator_cost[0]) + np.sum(r.load_shedding_cost[0]))
            f = reference["f"] if reference is not None else float("nan")
            gap = 100 * (cost - f) / f
            power, volt = worst_breach(case, grid, r, free)
            print(f"{name:9}{'free' if free else 'held':6}{f:12.2f}{cost:12.2f}{gap:9.4f}"
                  f"{str(r.converged[0]):>6}{r.stats[0][0].iterations[0]:6d}{seconds:8.2f}{pips_time:8.2f}"
                  f"{power:11.2e}{volt:11.2e}")
            if not r.converged[0]:
                for line in r.logger[:5]:
                    print("    " + line)
        if args.runopp:
            import pandapower as pp
            from pandapower.converter.pypower import from_ppc
            net = from_ppc(case, f_hz=60, validate_conversion=False)
            start = time.perf_counter()
            try:
                pp.runopp(net)
                print(f"    runopp {time.perf_counter() - start:.2f} s, cost {net.res_cost:.2f}")
            except pp.OPFNotConverged:
                print(f"    runopp did not converge ({time.perf_counter() - start:.2f} s)")


if __name__ == "__main__":
    main()
