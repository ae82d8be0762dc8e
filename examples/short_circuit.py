"""A three-phase fault at bus 4 of the IEEE 14-bus grid, from the pre-fault
power flow of the same step. Generators get their sequence reactances (p.u.)."""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tarvikpa as tv  # noqa: E402
from ieee14 import build_ieee14  # noqa: E402


def main():
    grid = build_ieee14()
    for unit in grid.generators:
        unit.x, unit.x0, unit.x2 = 0.2, 0.1, 0.2
    fault_bus = 3  # position of "Bus 4"
    pf = tv.runPowerFlow(grid, mute_pg_bar=True)
    for kind in (tv.ShortCircuitType.ThreePhase,):
        options = tv.ShortCircuitOptions(kind, fault_bus, 0.0)
        sc = tv.runShortCircuit(grid, options, pf, [], 1, True)
        print(f"{kind.name}: short-circuit power at Bus 4 {abs(sc.SCC[0, fault_bus]):.1f} MVA, "
              f"positive-sequence |V| there {abs(sc.voltage1[0, fault_bus]):.3f} p.u., "
              f"lowest elsewhere {np.sort(np.abs(sc.voltage1[0]))[1]:.3f} p.u.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
