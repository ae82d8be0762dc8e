"""Power-flow timings of tarvikpa against pandapower (and lightsim2grid when installed), measured
in one run on the same grids: one power flow, a 1,000-step time series and an 8,760-step hourly
year of scaled loads, on IEEE 118, case1354pegase and case2869pegase, with one thread and with
every core. Not a test: run it by hand.

    PYTHONPATH=build/cmake python bench/bench_power_flow.py [--quick]

pandapower solves one step per runpp call on one thread; its longer series are estimated from a
shorter run (the output says which). lightsim2grid is timed with its injection sweep, which, like
this engine, starts every step from the same voltages.
"""

import argparse
import math
import os
import pathlib
import sys
import time
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

import pandapower as pp  # noqa: E402
import pandapower.networks as pn  # noqa: E402
from pandapower.converter.pypower import to_ppc  # noqa: E402

import tarvikpa as tv  # noqa: E402
from pypower_case import circuit_from_case  # noqa: E402

try:
    from lightsim2grid.injectionSweep import InjectionSweepCPP
    from lightsim2grid.network import init_from_pandapower
except ImportError:  # lightsim2grid is optional
    InjectionSweepCPP = None

CASES = ["case118", "case1354pegase", "case2869pegase"]
TOL = 1e-8
CORES = os.cpu_count() or 1


def profile(n):
    """Hourly load factors: a daily and a yearly swing around 0.85."""
    t = np.arange(n)
    return 0.85 + 0.1 * np.sin(2 * np.pi * t / 24) + 0.05 * np.sin(2 * np.pi * t / 8760)


def timed(fn, repeat=1):
    best = math.inf
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


class Tarvik:
    name = "tarvikpa"

    def __init__(self, net, steps):
        ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
        ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
        self.grid = circuit_from_case(ppc, time_steps=steps)
        factors = profile(steps)
        for load in self.grid.loads:
            p, q = load.getPAt(0), load.getQAt(0)
            load.P = p * factors
            load.Q = q * factors
        self.options = tv.PowerFlowOptions(tolerance=TOL, max_iter=20)

    def run(self, steps, threads):
        r = tv.runPowerFlow(self.grid, self.options, list(range(steps)), threads, True)
        assert all(r.converged), "tarvikpa did not converge"


class Pandapower:
    name = "pandapower"

    def __init__(self, net):
        self.net = net
        self.p0 = net.load.p_mw.values.copy()
        self.q0 = net.load.q_mvar.values.copy()

    def run(self, steps):
        factors = profile(steps)
        for f in factors:
            self.net.load.p_mw = self.p0 * f
            self.net.load.q_mvar = self.q0 * f
            pp.runpp(self.net, numba=False, init="flat")


class LightSim:
    name = "lightsim2grid"

    def __init__(self, net):
        self.net = net
        pp.runpp(net, numba=False)
        self.model = init_from_pandapower(net)
        self.V0 = np.ones(self.model.total_bus(), dtype=complex)
        self.gen_p = np.array([g.target_p_mw for g in self.model.get_generators()])
        self.sgen_p = np.array([g.target_p_mw for g in self.model.get_static_generators()])
        self.load_p = np.array([load.target_p_mw for load in self.model.get_loads()])
        self.load_q = np.array([load.target_q_mvar for load in self.model.get_loads()])

    def single(self):
        V = self.model.ac_pf(self.V0.copy(), 20, TOL)
        assert V.size, "lightsim2grid did not converge"

    def run(self, steps, threads):
        f = profile(steps)[:, None]
        sweep = InjectionSweepCPP(self.model)
        sweep.nb_thread = threads
        status = sweep.compute_Vs(np.tile(self.gen_p, (steps, 1)), np.tile(self.sgen_p, (steps, 1)),
                                  self.load_p * f, self.load_q * f, self.V0.copy(), 20, TOL)
        assert status == 1, "lightsim2grid did not converge"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="shorter series (for a smoke run)")
    args = parser.parse_args()
    series = [24, 48] if args.quick else [1000, 8760]
    pp_sample = 10 if args.quick else 50

    print(f"{CORES} cores; times in seconds; ratio = other / tarvikpa (above 1: tarvikpa faster)")
    rows = []
    for case in CASES:
        net = getattr(pn, case)()
        ours = Tarvik(net, max(series))
        panda = Pandapower(getattr(pn, case)())
        light = LightSim(getattr(pn, case)()) if InjectionSweepCPP is not None else None

        t_ours = timed(lambda: ours.run(1, 1), 5)
        t_pp = timed(lambda: panda.run(1), 3)
        rows.append((case, "1 power flow", "1 thread", t_ours, t_pp, "", timed(light.single, 5) if light else None))

        per_step_pp = timed(lambda: panda.run(pp_sample)) / pp_sample
        for steps in series:
            for threads, label in ((1, "1 thread"), (0, f"{CORES} threads")):
                t_ours = timed(lambda: ours.run(steps, threads))
                t_light = timed(lambda: light.run(steps, threads if threads else CORES)) if light else None
                rows.append((case, f"{steps} steps", label, t_ours, per_step_pp * steps,
                             f"est. from {pp_sample} steps", t_light))

    print(f"{'case':<16}{'job':<14}{'threads':<11}{'tarvikpa':>10}{'pandapower':>12}{'ratio':>8}"
          f"{'lightsim2grid':>15}{'ratio':>8}  note")
    for case, job, threads, t_ours, t_pp, note, t_light in rows:
        light = f"{t_light:15.4f}{t_light / t_ours:8.2f}" if t_light is not None else f"{'n/a':>15}{'':>8}"
        pandas = f"{t_pp:12.4f}{t_pp / t_ours:8.2f}"
        print(f"{case:<16}{job:<14}{threads:<11}{t_ours:10.4f}{pandas}{light}  {note}")
    print("pandapower runs one thread: its times are the same in both thread rows.")


if __name__ == "__main__":
    main()
