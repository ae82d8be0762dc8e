"""The main job: builds the shipped IEEE 14-bus grid and prints its power-flow bus and branch
tables."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tarvikpa as tv  # noqa: E402
from ieee14 import build_ieee14  # noqa: E402


def main():
    print(f"tarvikpa {tv.get_version()}")
    grid = build_ieee14()
    results = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-8), mute_pg_bar=True)
    state = "converged" if results.convergedAt(0) else "did NOT converge"
    print(f"IEEE 14-bus power flow {state} (error {results.getMaxErrorAt(0):.3g} p.u., "
          f"{results.elapsed * 1e3:.2f} ms)")
    print("\nBuses")
    print(results.getBusesTableAt(0))
    print("\nBranches")
    print(results.getBranchesTableAt(0))
    return 0 if results.convergedAt(0) else 1


if __name__ == "__main__":
    sys.exit(main())
