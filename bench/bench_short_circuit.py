"""Short-circuit timings of tarvikpa against pandapower's calc_sc, in one run on one machine: a
three-phase and a line-ground fault at one bus of case1354pegase over a 1,000-step series, with one
thread and with every core. Not a test: run it by hand.

    pip install -r bench/requirements.txt
    PYTHONPATH=build/cmake python bench/bench_short_circuit.py [--steps 1000] [--bus 100] [--repeat 3]

Both engines get the same sequence data: units with a subtransient reactance of 0.2 p.u. on their
rating, lines with zero-sequence impedance three times the positive one, star-star transformers
earthed on both sides with equal sequence impedances. The load of every step follows a daily swing,
so each step starts from its own power-flow voltages, on which tarvikpa superposes the fault (its
loads entering as their pre-fault admittances); the power flow is run once beforehand and is not
timed with the short circuit (its time is printed for reference).

pandapower solves one snapshot per call, so one tarvikpa step (the series time over the steps) is
set against one calc_sc call (the best of --repeat after a warm-up call, which compiles its numba
code). calc_sc runs as its users run it, with branch results on, so that both sides give bus
voltages and branch flows; its dense BLAS is held to one thread, because on a shared machine
OpenBLAS threads slow a 1,354-bus inverse down tenfold. The two engines do not compute the same
numbers (pandapower's calc_sc as called here is IEC 60909's equivalent voltage source: a flat
pre-fault voltage times c = 1.1, no loads, and its unit correction factors);
the three-phase currents at the fault bus are printed side by side only as a check that both see
a fault of the same size.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # before numpy is loaded
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import logging  # noqa: E402
import math  # noqa: E402
import pathlib  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
import warnings  # noqa: E402

import numpy as np  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")
logging.getLogger("pandapower").setLevel(logging.ERROR)  # "branch results are in beta mode"

import pandapower.networks as pn  # noqa: E402
import pandapower.shortcircuit as sc  # noqa: E402
from pandapower.converter.pypower import to_ppc  # noqa: E402

import tarvikpa as tv  # noqa: E402
from bench_support import CORES, timed  # noqa: E402
from pypower_case import BRANCH_LISTS, circuit_from_case  # noqa: E402

CASE = "case1354pegase"
X_UNIT = 0.2  # p.u. on the unit's rating
ZERO_FACTOR = 3.0  # zero- over positive-sequence line impedance
GRID_SC_MVA = 10000.0  # short-circuit power of the external grid
FAULTS = [("three-phase", tv.ShortCircuitType.ThreePhase, "3ph"), ("line-ground", tv.ShortCircuitType.LineGround, "1ph")]


def unit_rating(p_max):
    return max(abs(float(p_max)), 10.0)


def pandapower_net():
    """case1354pegase with the sequence data calc_sc needs."""
    net = getattr(pn, CASE)()
    eg = net.ext_grid
    eg["s_sc_max_mva"], eg["rx_max"], eg["x0x_max"], eg["r0x0_max"] = GRID_SC_MVA, 0.0, 1.0, 0.0
    net.gen["sn_mva"] = [unit_rating(p) for p in net.gen.max_p_mw]
    net.gen["vn_kv"] = net.bus.vn_kv.loc[net.gen.bus].values
    net.gen["xdss_pu"], net.gen["rdss_ohm"], net.gen["cos_phi"] = X_UNIT, 0.0, 0.85
    net.sgen["k"], net.sgen["sn_mva"] = 1.2, np.maximum(net.sgen.p_mw.abs(), 1.0)
    net.line["r0_ohm_per_km"] = ZERO_FACTOR * net.line.r_ohm_per_km
    net.line["x0_ohm_per_km"] = ZERO_FACTOR * net.line.x_ohm_per_km
    net.line["c0_nf_per_km"] = net.line.c_nf_per_km
    net.trafo["vector_group"] = "YNyn"
    net.trafo["vk0_percent"], net.trafo["vkr0_percent"] = net.trafo.vk_percent, net.trafo.vkr_percent
    net.trafo["mag0_percent"], net.trafo["mag0_rx"], net.trafo["si0_hv_partial"] = 100.0, 0.0, 0.9
    return net


def tarvik_grid(net, steps):
    """The same grid as a HybridCircuit of `steps` steps, its loads on a daily swing, and the
    circuit position of each pandapower bus."""
    ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
    ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
    grid = circuit_from_case(ppc, time_steps=steps)
    swing = 0.9 + 0.1 * np.sin(2 * np.pi * np.arange(steps) / 24)
    for load in grid.loads:
        load.P = load.P[0] * swing
        load.Q = load.Q[0] * swing
    base = grid.Sbase
    for gen in grid.generators:
        # On the system base: x on the unit's rating, which pandapower takes from the same Pmax.
        x = X_UNIT * base / unit_rating(gen.Pmax)
        gen.r, gen.x, gen.r0, gen.x0, gen.r2, gen.x2 = 0.0, x, 0.0, x, 0.0, x
    slack = [g for g in grid.generators if g.calc_node[0].slack]
    for gen in slack:  # the external grid: its short-circuit power, as pandapower models it
        x = base / GRID_SC_MVA
        gen.r, gen.x, gen.r0, gen.x0, gen.r2, gen.x2 = 0.0, x, 0.0, x, 0.0, x
    for lst in BRANCH_LISTS:
        for br in getattr(grid, lst):
            factor = ZERO_FACTOR if lst == "ac_lines" else 1.0
            br.r0, br.x0, br.b0 = factor * br.r, factor * br.x, br.b
            br.r2, br.x2, br.b2 = br.r, br.x, br.b
    position = {int(node.name): k for k, node in enumerate(grid.calculation_nodes)}
    lookup = net._pd2ppc_lookups["bus"]
    return grid, lambda pp_bus: position[int(lookup[pp_bus])]


def three_phase_current_ka(res, pf, grid, k, step=0):
    """The three-phase fault current at bus k from its short-circuit power, SCC = Sbase |U|^2 / Z1*."""
    vn = grid.calculation_nodes[k].nominal_voltage
    return abs(res.SCC[step, k]) / (abs(pf.voltage[step, k]) * math.sqrt(3) * vn)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--steps", type=int, default=1000)
    parser.add_argument("--bus", type=int, default=100, help="pandapower bus index of the fault")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    net = pandapower_net()
    grid, position = tarvik_grid(net, args.steps)
    k = position(args.bus)
    start = time.perf_counter()
    pf = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-8), [], 0, True)
    t_pf = time.perf_counter() - start
    print(f"{CASE}: {len(grid.calculation_nodes)} buses, fault at pandapower bus {args.bus} "
          f"(circuit bus {k}), {args.steps} steps, {CORES} cores")
    print(f"power flow of the series (every core, not part of the figures): {t_pf:.2f} s, "
          f"converged in {int(np.sum(pf.converged))} of {args.steps} steps")
    print("seconds; per step = series / steps; ratio = pandapower call / tarvikpa step "
          "(above 1: tarvikpa faster)")
    print(f"{'fault':<13}{'threads':<9}{'series':>9}{'per step':>11}{'calc_sc':>10}{'ratio':>9}"
          f"{'cores/1':>9}  three-phase |I| at the bus (kA): tarvikpa, pandapower")
    for label, tpe, pp_fault in FAULTS:
        options = tv.ShortCircuitOptions(tpe, k, 0j)
        sc.calc_sc(net, fault=pp_fault, case="max", bus=args.bus, branch_results=True)  # numba warm-up
        t_pp = timed(lambda: sc.calc_sc(net, fault=pp_fault, case="max", bus=args.bus, branch_results=True),
                     args.repeat)
        ikss = float(net.res_bus_sc.ikss_ka.at[args.bus])
        check = tpe == tv.ShortCircuitType.ThreePhase
        t_one = None
        for threads, name in ((1, "1"), (0, str(CORES))):
            res = None

            def run():
                nonlocal res
                res = tv.runShortCircuit(grid, options, pf, [], threads, True)

            t = timed(run, args.repeat)
            per_step = t / args.steps
            t_one = t if threads == 1 else t_one
            scaling = f"{t_one / t:9.1f}" if threads != 1 else f"{'':>9}"
            print(f"{label:<13}{name:<9}{t:9.3f}{per_step * 1e3:9.3f}ms{t_pp:10.3f}{t_pp / per_step:9.0f}"
                  f"{scaling}  " + (f"{three_phase_current_ka(res, pf, grid, k):.2f}, {ikss:.2f}" if check else ""))


if __name__ == "__main__":
    main()
