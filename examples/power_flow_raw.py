"""Power flow of a PSS/E RAW case: python examples/power_flow_raw.py CASE.raw

Reads the case into a circuit of one time step, solves it with Newton-Raphson and prints the bus
voltages and the branch flows (MW and MVAr at the from end, loading in % of the rating). Buses are
labelled with their PSS/E bus numbers, which the import keeps as each node's secondary_id."""

import pathlib
import sys

import numpy as np

import tarvikpa as tv


def main(path):
    grid = tv.openFile(pathlib.Path(path))  # any path-like object or str
    results = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-8), mute_pg_bar=True)
    print(f"{path}: {grid.getCalculationNodeNumber()} buses, {grid.getCalculationBranchNumber()} branches, "
          f"converged: {results.convergedAt(0)}")
    # Result columns follow the circuit's calculation nodes; F and T are positions among them.
    numbers = [node.secondary_id for node in grid.calculation_nodes]
    V = results.voltage[0]  # row 0 = the first requested step, one column per bus
    for number, name, v in zip(numbers, results.bus_names, V):
        print(f"  bus {number:>6} {name:>12}  |V| = {abs(v):.4f} p.u.  angle = {np.degrees(np.angle(v)):8.3f} deg")
    for name, f, t, s, loading in zip(results.branch_names, results.F, results.T, results.Sf[0], results.Loading[0]):
        print(f"  {name:>12}  bus {numbers[f]} -> bus {numbers[t]}: {s.real:8.2f} MW {s.imag:8.2f} MVAr "
              f"({100 * loading:.1f} % of the rating)")
    return 0 if results.convergedAt(0) else 1


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python examples/power_flow_raw.py CASE.raw")
    sys.exit(main(sys.argv[1]))
