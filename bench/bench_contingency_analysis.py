"""N-1 over every branch: tarvikpa's contingency analysis (Full and Linear, one thread and every
core) against pandapower (one runpp per outage for Full, makePTDF + makeLODF and the post-outage
flows for Linear) and lightsim2grid (when installed: ContingencyAnalysisCPP for Full; its DC power
flow, its LODF and the post-outage flows as one numpy product for Linear), on IEEE 118,
case1354pegase, case2869pegase, case1888rte and case6495rte (whose base case Newton-Raphson does not
solve from its start: the outages then start from the solved base case; both have bus ties), in one
run on one machine. Not a test: run it by hand.

    PYTHONPATH=build/cmake python bench/bench_contingency_analysis.py [--sample 50] [--repeat 3]
        [--cases ...] [--outages N] [--modes Full Linear] [--threads 1 0] [--no-pandapower]

--outages N times the outages of the case's first N branch rows only (both tools the same ones);
--threads 0 is every core.

The script runs itself again with mimalloc preloaded when it is installed (as `make test` runs the
tests): the threads of a run then allocate without contending for the C library's heap; both tools
run on the same allocator.

pandapower's Full time is estimated from the first --sample outages (the output says so). Each
time is the best of --repeat runs, the runs of the two tools interleaved.
"""

import argparse
import glob
import os
import pathlib
import sys
import warnings


def preload_mimalloc():
    found = sorted(glob.glob("/usr/lib/*/libmimalloc.so.2") + glob.glob("/usr/lib/libmimalloc.so.2"))
    if found and "mimalloc" not in os.environ.get("LD_PRELOAD", ""):
        env = dict(os.environ, LD_PRELOAD=" ".join(filter(None, [os.environ.get("LD_PRELOAD"), found[0]])))
        os.execve(sys.executable, [sys.executable, *sys.argv], env)


if __name__ == "__main__":
    preload_mimalloc()

import numpy as np  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

import pandapower as pp  # noqa: E402
import pandapower.networks as pn  # noqa: E402
from pandapower.converter.pypower import to_ppc  # noqa: E402
from pandapower.pypower.makeLODF import makeLODF  # noqa: E402
from pandapower.pypower.makePTDF import makePTDF  # noqa: E402

import tarvikpa as tv  # noqa: E402
from bench_support import CORES, timed  # noqa: E402
from pypower_case import BRANCH_LISTS, circuit_from_case  # noqa: E402

try:
    from lightsim2grid.contingencyAnalysis import ContingencyAnalysisCPP
    from lightsim2grid.network import init_from_pandapower
except ImportError:  # lightsim2grid is optional
    ContingencyAnalysisCPP = None

CASES = ["case118", "case1354pegase", "case2869pegase", "case1888rte", "case6495rte"]
TOL = 1e-8


class Tarvik:
    def __init__(self, net, outages=None):
        ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
        ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
        self.grid = circuit_from_case(ppc)
        self.groups = 0
        for lst in BRANCH_LISTS:
            for branch in getattr(self.grid, lst):
                if outages is not None and int(branch.secondary_id) >= outages:
                    continue
                group = tv.ContingenciesGroup("", "", f"out {branch.name}", 1, "")
                self.grid.addContingenciesGroup(group)
                self.grid.addContingency(tv.Contingency("", "", branch.name, 1, branch.uuid, "active", 0.0, group))
                self.groups += 1
        pf = tv.PowerFlowOptions(tolerance=TOL, max_iter=20)
        self.options = {mode: tv.ContingencyAnalysisOptions(pf_options=pf, mode=mode)
                        for mode in (tv.ContingencyAnalysisMode.Full, tv.ContingencyAnalysisMode.Linear)}

    def run(self, mode, threads):
        tv.runContingencyAnalysisAt(0, self.grid, self.options[mode], False, threads != 1, threads)


class Pandapower:
    def __init__(self, net):
        self.net = net
        pp.runpp(net, numba=False)
        self.branches = [("line", i) for i in net.line.index] + [("trafo", i) for i in net.trafo.index]

    def full(self, count):
        for table, i in self.branches[:count]:
            getattr(self.net, table).at[i, "in_service"] = False
            try:
                pp.runpp(self.net, numba=False)
            except Exception:  # an outage that splits the grid: counted like a solve
                pass
            getattr(self.net, table).at[i, "in_service"] = True

    def linear(self):
        pp.rundcpp(self.net)
        ppc = self.net._ppc
        slack = int(np.flatnonzero(ppc["bus"][:, 1] == 3)[0])
        H = makePTDF(ppc["baseMVA"], ppc["bus"], ppc["branch"], slack, using_sparse_solver=True)
        L = makeLODF(ppc["branch"], H)
        flows = ppc["branch"][:, 13].real
        with np.errstate(all="ignore"):
            post = flows[:, None] + L * flows[None, :]
        return np.nanmax(np.abs(post), axis=1)


class LightSim:
    def __init__(self, net, outages=None):
        pp.runpp(net, numba=False)
        self.model = init_from_pandapower(net)
        self.outages = outages
        self.V0 = np.ones(self.model.total_bus(), dtype=complex)
        # Its contingency analysis refuses a base case that does not converge from the start it is
        # given: where Newton-Raphson fails from flat (case1888rte, case6495rte), the DC power
        # flow's voltages, from which it converges, as pandapower's init="dc" would start.
        self.start = self.V0
        if self.model.ac_pf(self.V0.copy(), 20, TOL).size == 0:
            self.start = self.model.dc_pf(self.V0.copy(), 10, TOL)

    def run(self, threads):
        ca = ContingencyAnalysisCPP(self.model)
        ca.nb_thread = threads
        if self.outages is None:
            ca.add_all_n1()
        else:  # its branch ids are the case's branch rows
            ca.add_multiple_n1(list(range(self.outages)))
        ca.compute(self.start.copy(), 20, TOL)

    def linear(self):
        """DC power flow, LODF, and every outage's post-outage flows with their worst per branch."""
        self.model.dc_pf(self.V0.copy(), 10, TOL)
        L = self.model.get_lodf()
        flows = np.concatenate([self.model.get_line_res1()[0], self.model.get_trafo_res1()[0]])
        post = flows[:, None] + L * flows[None, :]
        return np.nanmax(np.abs(post), axis=1)


def interleaved(fns, repeat):
    """The best time of each function over `repeat` rounds, the functions taking turns."""
    best = [float("inf")] * len(fns)
    for _ in range(repeat):
        for i, fn in enumerate(fns):
            best[i] = min(best[i], timed(fn))
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample", type=int, default=50, help="outages timed for pandapower's Full estimate")
    parser.add_argument("--repeat", type=int, default=3, help="interleaved runs of each tool; the best counts")
    parser.add_argument("--cases", nargs="*", default=CASES)
    parser.add_argument("--outages", type=int, default=None, help="only the outages of the first N branch rows")
    parser.add_argument("--modes", nargs="*", default=["Full", "Linear"], choices=["Full", "Linear"])
    parser.add_argument("--threads", nargs="*", type=int, default=[1, 0], help="thread counts; 0: every core")
    parser.add_argument("--no-pandapower", action="store_true", help="leave pandapower out (it is slow)")
    args = parser.parse_args()
    print(f"{CORES} cores; N-1 over every branch; seconds; ratio = other / tarvikpa (above 1: tarvikpa faster)")
    print(f"{'case':<16}{'mode':<8}{'threads':<10}{'tarvikpa':>10}{'pandapower':>12}{'ratio':>8}"
          f"{'lightsim2grid':>15}{'ratio':>8}  note")
    for case in args.cases:
        ours = Tarvik(getattr(pn, case)(), args.outages)
        panda = None if args.no_pandapower else Pandapower(getattr(pn, case)())
        light = LightSim(getattr(pn, case)(), args.outages) if ContingencyAnalysisCPP is not None else None
        n = ours.groups
        sample = min(args.sample, n)
        t_pp_full = timed(lambda: panda.full(sample)) * n / sample if panda and "Full" in args.modes else None
        t_pp_linear = timed(panda.linear) if panda and "Linear" in args.modes else None
        t_one = None
        for threads in args.threads:
            label = str(threads) if threads else str(CORES)
            full = [lambda: ours.run(tv.ContingencyAnalysisMode.Full, threads)]
            linear = [lambda: ours.run(tv.ContingencyAnalysisMode.Linear, threads)]
            if light:
                full.append(lambda: light.run(threads if threads else CORES))
                linear.append(light.linear)
            if "Full" in args.modes:
                t_full, *t_light = interleaved(full, args.repeat)
                note = f"{n} outages; pandapower est. from {sample}" if panda else f"{n} outages"
                if threads == 1:
                    t_one = t_full
                elif t_one is not None:
                    note += f"; our cores / one thread: {t_one / t_full:.1f}x"
                light_cells = f"{t_light[0]:15.3f}{t_light[0] / t_full:8.2f}" if light else f"{'n/a':>15}{'':>8}"
                pp_cells = f"{t_pp_full:12.3f}{t_pp_full / t_full:8.1f}" if panda else f"{'n/a':>12}{'':>8}"
                print(f"{case:<16}{'Full':<8}{label:<10}{t_full:10.3f}{pp_cells}{light_cells}  {note}", flush=True)
            if "Linear" in args.modes:
                t_linear, *t_light_linear = interleaved(linear, args.repeat)
                light_cells = (f"{t_light_linear[0]:15.3f}{t_light_linear[0] / t_linear:8.2f}" if light
                               else f"{'n/a':>15}{'':>8}")
                pp_cells = f"{t_pp_linear:12.3f}{t_pp_linear / t_linear:8.1f}" if panda else f"{'n/a':>12}{'':>8}"
                print(f"{case:<16}{'Linear':<8}{label:<10}{t_linear:10.3f}{pp_cells}{light_cells}  "
                      f"pandapower: makePTDF + makeLODF + flows; "
                      f"lightsim2grid: DC power flow + LODF + flows (one thread)", flush=True)

if __name__ == "__main__":
    main()
