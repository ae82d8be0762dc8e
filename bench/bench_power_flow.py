"""Power-flow timings of tarvikpa against lightsim2grid and pandapower, measured in one run on the
same grids: one cold power flow, and time series of scaled loads and generation with one thread
and with every core. Not a test: run it by hand.

    pip install -r bench/requirements.txt
    PYTHONPATH=build/cmake python bench/bench_power_flow.py [--quick] [--cases ...]
    PYTHONPATH=build/cmake python bench/bench_power_flow.py --year-memory case2869pegase

pandapower runs as its users run it: runpp with its defaults (numba on, warm starts from the last
result), one step per call, one thread; its series are estimated from a shorter run. Its own Newton
is timed: with lightsim2grid installed, runpp would hand the solve to lightsim2grid's solver unless
told not to. lightsim2grid
is timed with ac_pf for one power flow and its injection sweep for the series; like this engine it
starts every step of a series from the same voltages. Loads and generation follow one daily and
yearly swing, so every step of the large grids stays solvable.

The one-power-flow rows are the first solve of the grid in a solver that has not seen it (cold)
and the best of five solves after it (warm: the factorisation's ordering is kept from run to run). The
cold solve runs on one thread, and on every core as runPowerFlow does by default (one step then
spreads its compilation over the cores; lightsim2grid has one thread either way). A
single timing of a few tens of milliseconds swings with whatever else the machine does, so the
cold row is the best of five cold solves, each on a fresh copy of the grid (tarvikpa: after a
power flow of another grid; lightsim2grid: a fresh model), the two engines taking turns. The
series rows, each the best of three runs, also check that one thread and every core give bitwise
equal results; the run ends with the throughput of every core against one thread, of both engines.

--year-memory runs an 8,760-step year on one grid with every core and prints the peak resident
memory of the process before and after the run (results included).
"""

import argparse
import math
import pathlib
import resource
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
from bench_support import CORES, timed  # noqa: E402
from pypower_case import circuit_from_case  # noqa: E402

try:
    from lightsim2grid.injectionSweep import InjectionSweepCPP
    from lightsim2grid.network import init_from_pandapower
except ImportError:  # bench/requirements.txt installs it; without it the ratio is not measured
    InjectionSweepCPP = None

CASES = ["case118", "case2869pegase", "case9241pegase"]
TOL = 1e-8


def profile(n):
    """Hourly factors of load and generation: a daily and a yearly swing around 0.85."""
    t = np.arange(n)
    return 0.85 + 0.1 * np.sin(2 * np.pi * t / 24) + 0.05 * np.sin(2 * np.pi * t / 8760)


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
        for gen in self.grid.generators:
            gen.P = gen.getPAt(0) * factors
        self.options = tv.PowerFlowOptions(tolerance=TOL, max_iter=20)

    def run(self, steps, threads):
        r = tv.runPowerFlow(self.grid, self.options, list(range(steps)), threads, True)
        assert all(r.converged), "tarvikpa did not converge"
        return r


class Pandapower:
    name = "pandapower"

    def __init__(self, net):
        self.net = net
        self.p0 = net.load.p_mw.values.copy()
        self.q0 = net.load.q_mvar.values.copy()
        self.g0 = net.gen.p_mw.values.copy()
        self.s0 = net.sgen.p_mw.values.copy()

    def single(self):
        pp.runpp(self.net, init="flat", lightsim2grid=False)

    def run(self, steps):
        for f in profile(steps):
            self.net.load.p_mw = self.p0 * f
            self.net.load.q_mvar = self.q0 * f
            self.net.gen.p_mw = self.g0 * f
            self.net.sgen.p_mw = self.s0 * f
            pp.runpp(self.net, lightsim2grid=False)


class LightSim:
    name = "lightsim2grid"

    def __init__(self, net):
        pp.runpp(net)
        self.net = net
        self.model = init_from_pandapower(net)
        self.V0 = np.ones(self.model.total_bus(), dtype=complex)
        self.gen_p = np.array([g.target_p_mw for g in self.model.get_generators()])
        self.sgen_p = np.array([g.target_p_mw for g in self.model.get_static_generators()])
        self.load_p = np.array([load.target_p_mw for load in self.model.get_loads()])
        self.load_q = np.array([load.target_q_mvar for load in self.model.get_loads()])

    def cold(self):
        model = init_from_pandapower(self.net)  # a solver that has not seen the grid
        return timed(lambda: model.ac_pf(self.V0.copy(), 20, TOL))

    def single(self):
        V = self.model.ac_pf(self.V0.copy(), 20, TOL)
        assert V.size, "lightsim2grid did not converge"

    def run(self, steps, threads):
        f = profile(steps)[:, None]
        sweep = InjectionSweepCPP(self.model)
        sweep.nb_thread = threads
        status = sweep.compute_Vs(self.gen_p * f, self.sgen_p * f, self.load_p * f, self.load_q * f,
                                  self.V0.copy(), 20, TOL)
        assert status == 1, "lightsim2grid did not converge"


COLD_REPEAT = 5
SERIES_REPEAT = 3


def cold_single(case, light=None, repeat=COLD_REPEAT, threads=1):
    """The first power flow of a grid, best of `repeat`: each of ours runs on a fresh copy of the
    grid after a power flow of another grid on as many threads, so nothing of an earlier solve of it
    is kept and the matrices are ordered and factorised from scratch; lightsim2grid's (when given)
    alternate with ours, each on a fresh model. Returns (ours, lightsim2grid's or None)."""
    other = Tarvik(pn.case9(), 1)
    grids = [Tarvik(getattr(pn, case)(), 1) for _ in range(repeat)]
    ours, theirs = math.inf, math.inf
    for grid in grids:
        other.run(1, threads)
        ours = min(ours, timed(lambda: grid.run(1, threads)))
        if light:
            theirs = min(theirs, light.cold())
    return ours, (theirs if light else None)


def year_memory(case):
    ours = Tarvik(getattr(pn, case)(), 8760)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    start = time.perf_counter()
    results = ours.run(8760, 0)
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"{case}: 8,760 steps on {CORES} threads in {elapsed:.2f} s; peak resident memory "
          f"{before:.0f} MiB before the run, {after:.0f} MiB after it (results held: "
          f"{results.voltage.nbytes / 2**20:.0f} MiB of voltages)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="shorter series (for a smoke run)")
    parser.add_argument("--cases", nargs="+", default=CASES)
    parser.add_argument("--steps", nargs="+", type=int, default=[100], help="series lengths")
    parser.add_argument("--year-memory", metavar="CASE")
    args = parser.parse_args()
    if args.year_memory:
        year_memory(args.year_memory)
        return
    series = [24] if args.quick else args.steps
    pp_sample = 5 if args.quick else 20

    print(f"{CORES} cores; times in seconds; ratio = other / tarvikpa (above 1: tarvikpa faster)")
    rows = []
    scaling = []  # (case, steps, {threads: (ours, lightsim2grid's)}) of the series
    for case in args.cases:
        ours = Tarvik(getattr(pn, case)(), max(series))
        panda = Pandapower(getattr(pn, case)())
        light = LightSim(getattr(pn, case)()) if InjectionSweepCPP is not None else None

        panda.single()  # numba compiles on the first call
        t_pp = timed(panda.single, 3)
        for threads, label in ((1, "1"), (0, f"{CORES}")):
            t_cold, t_light_cold = cold_single(case, light, threads=threads)
            rows.append((case, "1 pf, cold", label, t_cold, t_pp, t_light_cold))
        rows.append((case, "1 pf, warm", "1", timed(lambda: ours.run(1, 1), 5), t_pp,
                     timed(light.single, 5) if light else None))

        per_step_pp = timed(lambda: panda.run(pp_sample)) / pp_sample
        for steps in series:
            one = ours.run(steps, 1)
            every = ours.run(steps, 0)
            assert np.array_equal(one.voltage, every.voltage), "results differ between thread counts"
            by_threads = {}
            for threads, label in ((1, "1"), (0, f"{CORES}")):
                t_ours = timed(lambda: ours.run(steps, threads), SERIES_REPEAT)
                t_light = (timed(lambda: light.run(steps, threads if threads else CORES), SERIES_REPEAT)
                           if light else None)
                by_threads[threads] = (t_ours, t_light)
                rows.append((case, f"{steps} steps", label, t_ours, per_step_pp * steps, t_light))
            scaling.append((case, steps, by_threads))

    print(f"{'case':<16}{'job':<13}{'threads':>8}{'tarvikpa':>10}{'lightsim2grid':>15}{'ratio':>7}"
          f"{'pandapower':>12}{'ratio':>7}")
    for case, job, threads, t_ours, t_pp, t_light in rows:
        light = f"{t_light:15.4f}{t_light / t_ours:7.2f}" if t_light is not None else f"{'n/a':>15}{'':>7}"
        print(f"{case:<16}{job:<13}{threads:>8}{t_ours:10.4f}{light}{t_pp:12.4f}{t_pp / t_ours:7.2f}")
    print(f"pandapower (numba) runs one thread; its series are estimated from {pp_sample} steps. "
          "Results of one thread and every core were bitwise equal.")
    print(f"Throughput of {CORES} threads against one (one-thread time / {CORES}-thread time):")
    for case, steps, by_threads in scaling:
        (one, light_one), (every, light_every) = by_threads[1], by_threads[0]
        light = f", lightsim2grid {light_one / light_every:.2f}x" if light_one is not None else ""
        print(f"  {case:<16}{steps:>5} steps: tarvikpa {one / every:.2f}x{light}")


if __name__ == "__main__":
    main()
