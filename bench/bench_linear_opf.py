"""A year of hourly DC optimal power flows on IEEE 118: tarvikpa's runLinearOpf (one thread and every
core) against PyPSA (linopy with highspy, the same day models solved by the same HiGHS) and
pandapower's rundcopp (one OPF per step, a sample extrapolated to the year), in one run on one
machine. Not a test: run it by hand after `make build`.

    PYTHONPATH=build/cmake LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libmimalloc.so.2 \\
        .venv/bin/python bench/bench_linear_opf.py [--steps 8760] [--pypsa-days 30] [--pp-steps 48]

The grid is pandapower's case118 with linear costs (the secant slope c1 + c2·Pmax of each unit's
quadratic cost, so units rarely tie), every branch rated at 150 % of its DC flow in the case's own
dispatch, and every load scaled by one hourly profile of at most 1.1. Scaling every injection of
the case's dispatch by the profile keeps each flow within its rating, so each step is feasible
without shedding or overloads. Groups are calendar days; unit commitment is off.

Besides the times, the run prints the cross-checks that make the times comparable: the year's cost
of the engine and of PyPSA, and the per-step cost of the engine and of pandapower on the sample.
What building, passing and reading back a group costs is the single-thread run's wall time minus
HiGHS's own run time, summed from the solver log that run prints (captured, not shown). As a
second reference, highspy solves day 1's LP written in the engine's form (angles, flows, two limit
rows with slacks, shedding, the demand row) on one thread. "cores busy" is the process's CPU time
over its wall time: on a loaded machine it shows how much of it the run actually got.
"""

import argparse
import contextlib
import logging
import math
import os
import pathlib
import sys
import tempfile
import time
import warnings

import numpy as np
import pandas as pd
import scipy.sparse as sp

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")
os.environ["TZ"] = "UTC"  # days are cut at midnight of the stamps below
time.tzset()

import highspy  # noqa: E402
import pandapower as pp  # noqa: E402
import pandapower.networks as pn  # noqa: E402
from pandapower.converter.pypower import to_ppc  # noqa: E402

import tarvikpa as tv  # noqa: E402
from pypower_case import BRANCH_LISTS, circuit_from_case  # noqa: E402

try:
    import pypsa
except ImportError:  # PyPSA is optional: the rest still runs
    pypsa = None

GEN_BUS, PMAX, PMIN = 0, 8, 9
F_BUS, T_BUS, BR_X, RATE_A, TAP = 0, 1, 3, 5, 8
PD = 2
SHED_COST = 5000.0  # €/MWh
OVERLOAD_COST = 20000.0  # €/MWh
START = 1735689600  # 2025-01-01 00:00 UTC
CORES = os.cpu_count() or 1


def load_profile(steps):
    """An hourly scale of the case's loads: a daily shape, a weekly dip and a seasonal swing."""
    t = np.arange(steps)
    hour, day = t % 24, t // 24
    daily = 0.12 * np.sin(2 * np.pi * (hour - 9) / 24) + 0.05 * np.sin(4 * np.pi * (hour - 3) / 24)
    weekly = np.where(day % 7 >= 5, -0.08, 0.0)
    seasonal = 0.1 * np.cos(2 * np.pi * day / 365)
    noise = np.random.default_rng(118).normal(0.0, 0.015, steps)
    return np.clip(0.86 + daily + weekly + seasonal + noise, 0.5, 1.1)


class Case:
    """pandapower's case118 with linear costs and 150 % ratings, and the same data as a PYPOWER
    case in pandapower's own conversion (buses and branches in the net's order: lines, then
    transformers; the external grid is the first generator)."""

    def __init__(self):
        net = pn.case118()
        pp.rundcpp(net)
        base_flow = np.r_[net.res_line.p_from_mw.values, net.res_trafo.p_hv_mw.values]
        self.rate = 1.5 * np.abs(base_flow)

        ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
        ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
        n_line = len(net.line)
        ppc["branch"][:n_line, TAP] = 0.0  # lines carry no tap
        ppc["branch"][:, RATE_A] = self.rate
        # Costs by generator row: the external grid first, then the generators in the net's order.
        cost = net.poly_cost.set_index(["et", "element"])
        units = [("ext_grid", i) for i in net.ext_grid.index] + [("gen", i) for i in net.gen.index]
        pmax = np.r_[net.ext_grid.max_p_mw.values, net.gen.max_p_mw.values]
        c1 = np.array([cost.loc[u, "cp1_eur_per_mw"] for u in units])
        c2 = np.array([cost.loc[u, "cp2_eur_per_mw2"] for u in units])
        self.cost = c1 + c2 * pmax
        lookup = net._pd2ppc_lookups["bus"]
        assert (ppc["gen"][:, GEN_BUS] == lookup[np.r_[net.ext_grid.bus, net.gen.bus]]).all()
        assert np.allclose(ppc["gen"][:, PMAX], pmax)

        # The same costs and ratings in the net for rundcopp.
        net.poly_cost["cp1_eur_per_mw"] = self.cost
        net.poly_cost["cp2_eur_per_mw2"] = 0.0
        net.poly_cost["cp0_eur"] = 0.0
        net.poly_cost.index = range(len(units))
        net.poly_cost["et"] = [u[0] for u in units]
        net.poly_cost["element"] = [u[1] for u in units]
        line_mva = np.sqrt(3) * net.line.max_i_ka * net.line.df * net.line.parallel * \
            net.bus.vn_kv.loc[net.line.from_bus].values
        net.line["max_loading_percent"] = 100.0 * self.rate[:n_line] / line_mva.values
        net.trafo["max_loading_percent"] = 100.0 * self.rate[n_line:] / (
            net.trafo.sn_mva * net.trafo.parallel).values
        self.net, self.ppc = net, ppc
        self.base_load = net.load.p_mw.values.copy()


def tarvik_grid(case, scale):
    steps = len(scale)
    grid = circuit_from_case(case.ppc, time_steps=steps, name="case118")
    grid.time_array = START + np.arange(steps, dtype=np.uint64) * 3600
    for generator, c in zip(grid.generators, case.cost):
        generator.setAllCost1(float(c))
    for load in grid.loads:
        load.P = load.P[0] * scale
        load.setAllCost1(SHED_COST)
    for kind in BRANCH_LISTS:
        for branch in getattr(grid, kind):
            branch.setAllOverloadCost(OVERLOAD_COST)
    return grid


@contextlib.contextmanager
def captured_stdout(path):
    """Sends what the process writes to its standard output (the solver's log) into a file."""
    sys.stdout.flush()
    saved = os.dup(1)
    with open(path, "w") as sink:
        os.dup2(sink.fileno(), 1)
        try:
            yield
        finally:
            os.dup2(saved, 1)
            os.close(saved)


def run_tarvik(grid, n_threads):
    """Wall time, busy cores on average, the results, and HiGHS's own time as its log reports it
    (the serial run prints one log per group; the threaded run prints none)."""
    options = tv.LinearOpfOptions(grouping=tv.TimeGrouping.Daily, unit_commitment=False)
    with tempfile.TemporaryDirectory() as folder:
        log = pathlib.Path(folder) / "solver.log"
        with captured_stdout(log):
            wall, cpu = time.perf_counter(), time.process_time()
            results = tv.runLinearOpf(grid, options, [], n_threads, True)
            wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        highs = sum(float(line.split(":")[1]) for line in log.read_text().splitlines()
                    if line.startswith("HiGHS run time"))
    return wall, cpu / wall, results, highs


def run_pypsa(case, scale, days, threads=1):
    """The same grid in PyPSA: every branch a line of reactance tap·x (per unit on 1 MVA at 1 kV,
    so its DC flow is Sbase·Δθ/(tap·x) as in the engine), the same costs, ratings and loads;
    one optimisation per day (rolling horizon of 24 steps without overlap)."""
    ppc, base = case.ppc, case.ppc["baseMVA"]
    n = pypsa.Network()
    n.set_snapshots(range(24 * days))
    buses = [str(i) for i in range(len(ppc["bus"]))]
    n.add("Bus", buses, v_nom=1.0)
    br = ppc["branch"]
    tap = np.where(br[:, TAP] == 0, 1.0, br[:, TAP])
    n.add("Line", [f"br{k}" for k in range(len(br))],
          bus0=[buses[int(b)] for b in br[:, F_BUS]], bus1=[buses[int(b)] for b in br[:, T_BUS]],
          x=tap * br[:, BR_X] / base, r=0.0, s_nom=br[:, RATE_A])
    gen = ppc["gen"]
    n.add("Generator", [f"g{k}" for k in range(len(gen))],
          bus=[buses[int(b)] for b in gen[:, GEN_BUS]], p_nom=gen[:, PMAX], p_min_pu=0.0,
          marginal_cost=case.cost)
    loaded = np.flatnonzero(ppc["bus"][:, PD] != 0)
    names = [f"l{i}" for i in loaded]
    n.add("Load", names, bus=[buses[i] for i in loaded])
    n.loads_t.p_set = pd.DataFrame(
        np.outer(scale[:24 * days], ppc["bus"][loaded, PD]), index=n.snapshots, columns=names)
    logging.getLogger("pypsa").setLevel(logging.ERROR)
    logging.getLogger("linopy").setLevel(logging.ERROR)
    start = time.perf_counter()
    n.optimize.optimize_with_rolling_horizon(
        horizon=24, overlap=0, solver_name="highs",
        solver_options={"threads": threads, "output_flag": False})
    elapsed = time.perf_counter() - start
    cost = (n.generators_t.p.values * case.cost).sum()
    return elapsed, cost


def run_pandapower(case, scale):
    net = case.net
    costs, start = [], time.perf_counter()
    for s in scale:
        net.load["p_mw"] = case.base_load * s
        pp.rundcopp(net)
        costs.append(net.res_cost)
    return time.perf_counter() - start, np.array(costs)


def highs_day_time(case, scale):
    """HiGHS alone on one day's LP in the engine's form, per unit on Sbase: x = [Pg, shed, θ,
    flow, p, n] per step; flow − b·(θf − θt) = 0; Pg + shed − Pd = Σ flows out − in per bus;
    flow + p − n ≤ rate and flow + p − n ≥ −rate as two rows; Σ Pg + Σ shed ≤ Σ Pd; θ = 0 at the
    slack. Returns (seconds, objective in €)."""
    ppc, base = case.ppc, case.ppc["baseMVA"]
    bus, br, gen = ppc["bus"], ppc["branch"], ppc["gen"]
    nb, nk, ng = len(bus), len(br), len(gen)
    loaded = np.flatnonzero(bus[:, PD] != 0)
    nl = len(loaded)
    f, t = br[:, F_BUS].astype(int), br[:, T_BUS].astype(int)
    b = 1.0 / (np.where(br[:, TAP] == 0, 1.0, br[:, TAP]) * br[:, BR_X])
    k = np.arange(nk)
    theta_to_flow = sp.csr_matrix((np.r_[b, -b], (np.r_[k, k], np.r_[f, t])), (nk, nb))
    out = sp.csr_matrix((np.r_[np.ones(nk), -np.ones(nk)], (np.r_[f, t], np.r_[k, k])), (nb, nk))
    at_gen = sp.csr_matrix((np.ones(ng), (gen[:, GEN_BUS].astype(int), range(ng))), (nb, ng))
    at_load = sp.csr_matrix((np.ones(nl), (loaded, range(nl))), (nb, nl))
    eye, zero = sp.identity(nk), lambda r, c: sp.csr_matrix((r, c))
    step = sp.vstack([
        sp.hstack([zero(nk, ng + nl), -theta_to_flow, eye, zero(nk, 2 * nk)]),
        sp.hstack([at_gen, at_load, zero(nb, nb), -out, zero(nb, 2 * nk)]),
        sp.hstack([zero(nk, ng + nl + nb), eye, eye, -eye]),
        sp.hstack([zero(nk, ng + nl + nb), eye, eye, -eye]),
        sp.hstack([np.ones((1, ng + nl)), zero(1, nb + 3 * nk)])]).tocsc()
    nv, nr = step.shape[1], step.shape[0]
    slack = int(np.flatnonzero(bus[:, 1] == 3)[0])
    cols = {key: [] for key in ("cost", "lo", "hi")}
    rows_lo, rows_hi = [], []
    for s in scale[:24]:
        load = bus[loaded, PD] * s / base
        cols["cost"] += [case.cost * base, np.full(nl, SHED_COST * base), np.zeros(nb + nk),
                         np.full(2 * nk, OVERLOAD_COST * base)]
        theta_lo, theta_hi = np.full(nb, -6.28), np.full(nb, 6.28)
        theta_lo[slack] = theta_hi[slack] = 0.0
        cols["lo"] += [gen[:, PMIN] / base, np.zeros(nl), theta_lo, np.full(nk, -1e20),
                       np.zeros(2 * nk)]
        cols["hi"] += [gen[:, PMAX] / base, load, theta_hi, np.full(nk, 1e20), np.full(2 * nk, 1e20)]
        demand = np.zeros(nb)
        np.add.at(demand, loaded, load)
        rate = br[:, RATE_A] / base
        rows_lo += [np.zeros(nk), demand, np.full(nk, -1e20), -rate, [-1e20]]
        rows_hi += [np.zeros(nk), demand, rate, np.full(nk, 1e20), [load.sum()]]
    A = sp.block_diag([step] * 24, format="csc")
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = 24 * nv, 24 * nr
    lp.col_cost_ = np.concatenate(cols["cost"])
    lp.col_lower_, lp.col_upper_ = np.concatenate(cols["lo"]), np.concatenate(cols["hi"])
    lp.row_lower_, lp.row_upper_ = np.concatenate(rows_lo), np.concatenate(rows_hi)
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_, lp.a_matrix_.index_, lp.a_matrix_.value_ = A.indptr, A.indices, A.data
    best, objective = math.inf, None
    for _ in range(3):
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.setOptionValue("threads", 1)
        h.passModel(lp)
        start = time.perf_counter()
        h.run()
        best = min(best, time.perf_counter() - start)
        objective = h.getInfo().objective_function_value
    return best, objective


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--steps", type=int, default=8760)
    parser.add_argument("--pypsa-days", type=int, default=30,
                        help="days PyPSA solves (its time is extrapolated to --steps)")
    parser.add_argument("--pp-steps", type=int, default=48,
                        help="steps pandapower solves (its time is extrapolated to --steps)")
    args = parser.parse_args()
    steps, days = args.steps, args.steps // 24
    scale = load_profile(steps)
    case = Case()
    grid = tarvik_grid(case, scale)
    print(f"IEEE 118: {len(case.ppc['bus'])} buses, {len(case.ppc['branch'])} branches, "
          f"{len(case.ppc['gen'])} units; {steps} hourly steps in {days} daily groups; "
          f"load scale {scale.min():.2f} to {scale.max():.2f}; {CORES} cores")

    t1, busy_1, r1, highs_in_engine = run_tarvik(grid, 1)
    tn, busy_n, rn, _ = run_tarvik(grid, 0)
    cost_1 = r1.generator_cost.sum()
    same = all(np.array_equal(getattr(r1, name), getattr(rn, name))
               for name in ("generator_power", "branch_flows", "nodal_shadow_prices"))
    print(f"tarvikpa, 1 thread          {t1:8.2f} s   ({1e3 * t1 / days:6.1f} ms per day, "
          f"{busy_1:.1f} cores busy)")
    print(f"tarvikpa, {CORES} threads         {tn:8.2f} s   speed-up {t1 / tn:4.1f}x, "
          f"{busy_n:.1f} cores busy; results bitwise equal: {same}")
    print(f"  all rows optimal: {bool(r1.optimal.all())}, relaxed rows: {int(r1.relaxed.sum())}, "
          f"shed {r1.load_shedding.sum() * case.ppc['baseMVA']:.3g} MWh, "
          f"overloads {np.abs(r1.branch_overloads).sum():.3g} MWh, year's cost {cost_1:,.2f} €")
    if highs_in_engine > 0:
        print(f"  HiGHS's own run time (its log, 1 thread) {highs_in_engine:8.2f} s; building, passing "
              f"and reading back: {t1 - highs_in_engine:.2f} s = "
              f"{(t1 - highs_in_engine) / highs_in_engine:.0%} of it")
    else:
        print("  HiGHS printed no run time of its own (no solver log reached stdout)")

    highs, highs_obj = highs_day_time(case, scale)
    day_cost = r1.generator_cost[:24].sum()
    print(f"highspy alone, day 1's LP   {1e3 * highs:8.1f} ms (objective {highs_obj:,.4f} €, "
          f"engine {day_cost:,.4f} €); engine per day / this = {t1 / days / highs:.2f}")

    if pypsa is None:
        print("PyPSA is not installed: pip install -r bench/requirements.txt")
        t_pypsa = None
    else:
        pdays = min(args.pypsa_days, days)
        t_run, cost = run_pypsa(case, scale, pdays)
        t_pypsa = t_run * days / pdays
        mine = r1.generator_cost[:24 * pdays].sum()
        note = "" if pdays == days else f", {pdays} days solved, extrapolated"
        print(f"PyPSA {pypsa.__version__} + HiGHS, 1 thread {t_pypsa:8.2f} s{note}; cost "
              f"{cost:,.2f} € vs engine {mine:,.2f} € (relative {abs(cost - mine) / mine:.1e})")

    n_pp = min(args.pp_steps, steps)
    t_run, pp_costs = run_pandapower(case, scale[:n_pp])
    t_pp = t_run * steps / n_pp
    mine = r1.generator_cost[:n_pp].sum(axis=1)
    print(f"pandapower rundcopp         {t_pp:8.2f} s ({n_pp} steps solved, extrapolated); "
          f"largest step cost difference {np.abs(pp_costs - mine).max() / mine.max():.1e} relative")

    print("ratios (peer time / tarvikpa time):")
    for label, peer in (("PyPSA", t_pypsa), ("pandapower", t_pp)):
        if peer is not None:
            print(f"  {label:10s} vs 1 thread {peer / t1:7.1f}x   vs {CORES} threads {peer / tn:7.1f}x")


if __name__ == "__main__":
    main()
