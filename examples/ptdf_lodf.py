"""Linear sensitivities of the IEEE 14-bus grid: PTDF (branch flow change per MW injected at a bus)
and LODF (flow change on each branch per MW of a branch that trips)."""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tarvikpa as tv  # noqa: E402
from ieee14 import build_ieee14  # noqa: E402


def main():
    grid = build_ieee14()
    lin = tv.runLinearAnalysisAt(0, grid, tv.LinearAnalysisOptions())
    print(f"PTDF {lin.PTDF.shape} (branches x buses), LODF {lin.LODF.shape} (branches x branches)")
    # injecting 10 MW at bus 14 (taken at the slack) moves each branch flow by 10 x PTDF
    bus = lin.bus_names.index("Bus 14")
    for name, factor in zip(lin.branch_names, lin.PTDF[:, bus]):
        if abs(factor) > 0.05:
            print(f"  {name:>6}: {10 * factor:+.2f} MW")
    # when branch 1-2 trips, its flow moves onto the others by its LODF column
    out = lin.branch_names.index("1-2")
    shares = np.round(lin.LODF[:, out], 3)
    print("LODF column of 1-2:", dict(zip(lin.branch_names, shares)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
