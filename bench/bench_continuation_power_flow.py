"""Continuation power flow timings of tarvikpa against pandapower and lightsim2grid, measured in one
run on the same grids: every load grows in proportion (P and Q, generation held, the slack takes
the increase) from the base case, lambda = 1 doubling the load, and the curve is traced to its
nose. Not a test: run it by hand.

    pip install -r bench/requirements.txt
    PYTHONPATH=build/cmake python bench/bench_continuation_power_flow.py [--cases ...] [--repeat N]

tarvikpa traces with each parametrisation (step 0.05, adaptive up to 0.2, corrector tolerance
1e-8 p.u.) and stops one point past the nose. pandapower has no continuation: it solves the
power flow at each lambda point of tarvikpa's pseudo-arc-length trace up to the nose, one runpp
call per point, as its users run it (its defaults: numba on, tolerance 1e-8 MVA); the largest
voltage difference to tarvikpa's point (below 99 % of the nose) is printed too. lightsim2grid traces its own curve
(natural parametrisation with its adaptive step, tolerance 1e-8) to its nose; its set-up (the
ContinuationPowerFlow object on a grid already converted) is not timed, while tarvikpa's time
includes compiling the circuit. Times are the best
of --repeat runs; points per second count the recorded points of a trace. pandapower's "to nose"
ratio compares its sweep over tarvikpa's points with tarvikpa's trace of them.
"""

import argparse
import math
import pathlib
import sys
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

import pandapower as pp  # noqa: E402
import pandapower.networks as pn  # noqa: E402
from pandapower.converter.pypower import to_ppc  # noqa: E402

import tarvikpa as tv  # noqa: E402
from bench_support import best_of  # noqa: E402
from pypower_case import circuit_from_case  # noqa: E402

try:
    from lightsim2grid.continuationPowerflow import ContinuationPowerFlow
    from lightsim2grid.network import init_from_pandapower
except ImportError:  # bench/requirements.txt installs it; without it its row is left out
    ContinuationPowerFlow = None

CASES = ["case118", "case1354pegase"]
LOADING = 2.0  # the load at lambda = 1, times the base load
TOL = 1e-8


def circuit_of(net):
    ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
    ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
    return circuit_from_case(ppc)


class Tarvik:
    def __init__(self, case):
        self.grid = circuit_of(getattr(pn, case)())
        # The target from the pandapower loads alone: the case's static generators, which the
        # conversion adds to the bus loads, stay as they are.
        net = getattr(pn, case)()
        net.load.p_mw *= LOADING
        net.load.q_mvar *= LOADING
        target = circuit_of(net)
        base = tv.runPowerFlow(self.grid, tv.PowerFlowOptions(tolerance=1e-10), [0], 1, True)
        assert base.converged[0], "tarvikpa: the base case does not solve"
        self.inputs = tv.ContinuationPowerFlowInputs()
        self.inputs.voltage = base.voltage[0]
        self.inputs.Sbus_base = tv.compileAt(self.grid, 0).getInjections().S0
        self.inputs.Sbus_target = tv.compileAt(target, 0).getInjections().S0

    def trace(self, parametrization):
        options = tv.ContinuationPowerFlowOptions(step=0.05, approximation_order=parametrization, adapt_step=True,
                                                  step_max=0.2, tol=TOL, stop_at=tv.CpfStopAt.Nose, verbose=False)
        island = tv.runContinuationPowerFlowAt(0, self.grid, self.inputs, options).results[0]
        assert island.convergedAt, "tarvikpa: the trace failed"
        return island


class Pandapower:
    def __init__(self, net):
        self.net = net
        self.p0 = net.load.p_mw.values.copy()
        self.q0 = net.load.q_mvar.values.copy()
        # Its own Newton: with lightsim2grid installed, runpp would otherwise use lightsim2grid's.
        pp.runpp(net, lightsim2grid=False)  # numba compiles on the first call

    def at(self, lmbda):
        self.net.load.p_mw = self.p0 * (1.0 + (LOADING - 1.0) * lmbda)
        self.net.load.q_mvar = self.q0 * (1.0 + (LOADING - 1.0) * lmbda)
        try:
            pp.runpp(self.net, lightsim2grid=False)
        except pp.LoadflowNotConverged:
            return None
        vm, va = self.net.res_bus.vm_pu.values, np.deg2rad(self.net.res_bus.va_degree.values)
        return vm * np.exp(1j * va)

    def sweep(self, lmbdas):
        return [self.at(lmbda) for lmbda in lmbdas]


def lightsim_trace(cpf):
    return cpf.run(loading_factor=LOADING, gen_steering=0.0, tol=TOL, adapt_step=True, max_steps=5000)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", nargs="+", default=CASES)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    print("times in seconds; ratios = other / tarvikpa pseudo-arc-length (above 1: tarvikpa faster), of the time to the"
          " nose and of the time per point")
    print(f"{'case':<16}{'solver':<36}{'points':>7}{'nose lambda':>13}{'time':>9}{'points/s':>10}"
          f"{'to nose':>9}{'per point':>11}")

    def row(case, solver, points, nose, seconds, reference=None):
        ratios = f"{'':>20}"
        if reference is not None:
            ratios = f"{seconds / reference[0]:>9.2f}{(seconds / points) / (reference[0] / reference[1]):>11.2f}"
        print(f"{case:<16}{solver:<36}{points:>7}{nose:>13.5f}{seconds:>9.4f}{points / seconds:>10.0f}{ratios}")

    for case in args.cases:
        ours = Tarvik(case)
        traces = {}
        for parametrization in (tv.CpfParametrization.PseudoArcLength, tv.CpfParametrization.ArcLength,
                                tv.CpfParametrization.Natural):
            seconds, island = best_of(lambda: ours.trace(parametrization), args.repeat)
            traces[parametrization] = (seconds, island)
            row(case, f"tarvikpa {parametrization.name}", len(island.lmbda), island.lmbda.max(), seconds)
        seconds, island = traces[tv.CpfParametrization.PseudoArcLength]
        reference = (seconds, len(island.lmbda))

        # pandapower at the points of the upper branch, the nose included.
        upper = slice(0, int(np.argmax(island.lmbda)) + 1)
        lmbdas = island.lmbda[upper]
        panda = Pandapower(getattr(pn, case)())
        t_pp, voltages = best_of(lambda: panda.sweep(lmbdas), args.repeat)
        solved = [k for k, V in enumerate(voltages) if V is not None]
        slack = int(np.flatnonzero(panda.net.ext_grid.bus.values[0] == panda.net.bus.index.values)[0])

        def turned(V):  # the slack's angle taken out: the two grids may differ in their reference angle
            return V * np.conj(V[slack]) / abs(V[slack])

        # Below 99 % of the nose: at the nose itself the power flow is singular and the solutions
        # of both solvers move by the square root of their tolerances.
        away = [k for k in solved if lmbdas[k] <= 0.99 * lmbdas[-1]]
        diff = max((np.max(np.abs(turned(voltages[k]) - turned(island.voltages[upper][k]))) for k in away),
                   default=math.nan)
        row(case, f"pandapower runpp ({len(solved)} solved)", len(lmbdas), lmbdas[solved[-1]] if solved else math.nan,
            t_pp, reference)
        print(f"{'':<16}  largest voltage difference to tarvikpa at the solved points below 99 % of the nose: "
              f"{diff:.2e} p.u.")

        if ContinuationPowerFlow is not None:
            cpf = ContinuationPowerFlow(init_from_pandapower(getattr(pn, case)()))  # set-up, not timed
            t_ls, res = best_of(lambda: lightsim_trace(cpf), args.repeat)
            row(case, "lightsim2grid ContinuationPowerFlow", res.lam.size, res.lam_max, t_ls, reference)
            if not res.success:
                print(f"{'':<16}  lightsim2grid: {res.msg}")


if __name__ == "__main__":
    main()
