"""Time-series reduction timings: resampleCircuit of an hourly year (8,760 steps) of
case1354pegase with one load profile per load, to k = 24 and k = 168 representative steps, with
the loads' active power or the nodal injections as features; next to tsam's k-means aggregation
of the same load matrix (one-hour periods) where tsam is installed. Not a test: run it by hand.

    PYTHONPATH=build/cmake python bench/bench_time_series_reduction.py [--quick]

tsam (version 4) is optional and not among the project's requirements; install it (with
scikit-learn) where the benchmark runs to compare. Its k-means runs with one start, like ours.
"""

import argparse
import pathlib
import sys
import time
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

import pandapower.networks as pn  # noqa: E402
from pandapower.converter.pypower import to_ppc  # noqa: E402

import tarvikpa as tv  # noqa: E402
from pypower_case import circuit_from_case  # noqa: E402

try:
    import pandas as pd
    import tsam
except ImportError:  # tsam is optional
    tsam = None


def load_profiles(n_steps, n_loads, seed=7):
    """Hourly factors per load: a daily and a yearly swing with a phase of its own, and noise."""
    rng = np.random.default_rng(seed)
    t = np.arange(n_steps)[:, None]
    phase = rng.uniform(0, 2 * np.pi, n_loads)[None, :]
    return (0.8 + 0.12 * np.sin(2 * np.pi * t / 24 + phase) + 0.06 * np.sin(2 * np.pi * t / 8760 + phase)
            + 0.02 * rng.standard_normal((n_steps, n_loads)))


def build_circuit(steps):
    ppc = to_ppc(pn.case1354pegase(), init="flat", calculate_voltage_angles=True)
    ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
    grid = circuit_from_case(ppc, time_steps=steps)
    factors = load_profiles(steps, len(grid.loads))
    P = np.empty_like(factors)
    for i, load in enumerate(grid.loads):
        P[:, i] = load.getPAt(0) * factors[:, i]
        load.P = P[:, i]
    return grid, P


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="a shorter series (for a smoke run)")
    args = parser.parse_args()
    steps = 720 if args.quick else 8760
    print(f"case1354pegase, {steps} hourly steps; times in seconds (best of 3); "
          "ratio = tsam / tarvikpa (above 1: tarvikpa faster)")
    for k in (24, 168):
        for nodal in (False, True):
            best = np.inf
            for _ in range(3):
                grid, P = build_circuit(steps)
                start = time.perf_counter()
                tv.resampleCircuit(grid, k, use_nodal_injections=nodal)
                best = min(best, time.perf_counter() - start)
                assert len(grid.time_array) == k
            line = f"k = {k:4d}  features = {'nodal injections' if nodal else 'load P':16s}  tarvikpa {best:8.3f}"
            if tsam is not None and not nodal:
                frame = pd.DataFrame(P, index=pd.date_range("2030-01-01", periods=steps, freq="h"))
                start = time.perf_counter()
                # One-hour periods: every step is a point, as in resampleCircuit; one k-means start.
                tsam.aggregate(frame, k, period_duration=1, temporal_resolution=1,
                               cluster=tsam.ClusterConfig(method=tsam.KMeans(n_init=1, random_state=0),
                                                          representation="medoid"),
                               preserve_column_means=False)
                t_tsam = time.perf_counter() - start
                line += f"  tsam {t_tsam:8.3f}  ratio {t_tsam / best:6.2f}"
            print(line, flush=True)
    print(f"({len(build_circuit(24)[0].loads)} loads)")


if __name__ == "__main__":
    main()
