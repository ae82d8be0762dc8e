"""PTDF + LODF timings and peak memory of tarvikpa against pandapower's makePTDF (sparse solver)
+ makeLODF and lightsim2grid's get_ptdf + get_lodf (when installed), on case1354pegase and
case2869pegase, one run each on the same machine. Every measurement runs in a fresh process, so its
peak memory (the growth of the resident set above what the process held once the grid was built)
is its own. Not a test: run it by hand.

    PYTHONPATH=build/cmake python bench/bench_linear_analysis.py [--cases case118 ...]
"""

import argparse
import json
import pathlib
import resource
import subprocess
import sys
import time
import warnings

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

CASES = ["case1354pegase", "case2869pegase"]
TOOLS = ["tarvikpa", "pandapower", "lightsim2grid"]


def resident_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() / 2**20


def measure(tool, case):
    """(seconds, peak MB above the start) of PTDF + LODF by one tool, in this process."""
    import numpy as np
    import pandapower as pp
    import pandapower.networks as pn

    net = getattr(pn, case)()
    if tool == "tarvikpa":
        import tarvikpa as tv
        from pandapower.converter.pypower import to_ppc
        from pypower_case import circuit_from_case

        ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
        ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
        grid = circuit_from_case(ppc)
        options = tv.LinearAnalysisOptions(distribute_slack=False, correct_values=False)

        def run():
            r = tv.runLinearAnalysisAt(0, grid, options)
            return r.PTDF.shape, r.LODF.shape
    elif tool == "pandapower":
        from pandapower.pypower.makeLODF import makeLODF
        from pandapower.pypower.makePTDF import makePTDF

        pp.rundcpp(net)
        ppc = net._ppc
        slack = int(np.flatnonzero(ppc["bus"][:, 1] == 3)[0])

        def run():
            H = makePTDF(ppc["baseMVA"], ppc["bus"], ppc["branch"], slack, using_sparse_solver=True)
            L = makeLODF(ppc["branch"], H)
            return H.shape, L.shape
    else:
        from lightsim2grid.network import init_from_pandapower

        pp.rundcpp(net)
        model = init_from_pandapower(net)
        V = model.dc_pf(np.ones(model.total_bus(), dtype=complex), 10, 1e-8)
        assert V.size, "lightsim2grid: no DC solution"

        def run():
            return model.get_ptdf().shape, model.get_lodf().shape
    start_mb = resident_mb()
    start = time.perf_counter()
    shapes = run()
    seconds = time.perf_counter() - start
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024 - start_mb
    return {"seconds": seconds, "peak_mb": peak_mb, "shapes": [list(s) for s in shapes]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", nargs="*", default=CASES)
    parser.add_argument("--one", nargs=2, metavar=("TOOL", "CASE"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        print(json.dumps(measure(*args.one)))
        return

    print("PTDF + LODF: seconds and peak memory (MB above the built grid); ratio = other / tarvikpa")
    print(f"{'case':<16}{'tool':<15}{'seconds':>10}{'peak MB':>10}{'time ratio':>12}{'memory ratio':>14}  shapes")
    for case in args.cases:
        ours = None
        for tool in TOOLS:
            done = subprocess.run([sys.executable, __file__, "--one", tool, case], capture_output=True, text=True)
            lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
            if done.returncode != 0 or not lines:
                reason = (done.stderr.strip().splitlines() or ["failed"])[-1]
                print(f"{case:<16}{tool:<15}{'n/a':>10}  {reason[:80]}")
                continue
            m = json.loads(lines[-1])
            if tool == "tarvikpa":
                ours = m
            ratio = f"{m['seconds'] / ours['seconds']:12.2f}{m['peak_mb'] / max(ours['peak_mb'], 1e-9):14.2f}" \
                if ours else ""
            print(f"{case:<16}{tool:<15}{m['seconds']:10.3f}{m['peak_mb']:10.0f}{ratio}  {m['shapes']}")


if __name__ == "__main__":
    main()
