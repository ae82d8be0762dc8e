"""N-1 contingency analysis of the IEEE 14-bus grid: one contingency group per line, each taking
its line out of service, solved with a full AC power flow per outage.

A contingency names a device by uuid, the property it changes ("active") and the new value (0);
a contingency group is one outage and holds one or more contingencies."""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tarvikpa as tv  # noqa: E402
from ieee14 import build_ieee14  # noqa: E402


def add_line_outages(grid):
    steps = grid.time_steps
    for line in grid.ac_lines:
        group = tv.ContingenciesGroup("", "", f"{line.name} out", steps, "")
        grid.addContingenciesGroup(group)
        grid.addContingency(tv.Contingency("", "", f"{line.name} open", steps, line.uuid, "active", 0.0, group))


def main():
    grid = build_ieee14()
    for line in grid.ac_lines:
        line.setAllRates(100.0)  # MW: the case has no ratings
        line.setAllContingencyrates(120.0)  # MW, the rating that holds after an outage
    add_line_outages(grid)
    options = tv.ContingencyAnalysisOptions(mode=tv.ContingencyAnalysisMode.Full)
    results = tv.runContingencyAnalysis(grid, options, [0])
    names = grid.getCalculationBranchNames()
    worst = np.abs(results.contingency_loading[0])  # per branch, the worst post-contingency loading (1 = rating)
    print(f"{grid.getContingenciesGroupNumber()} outages in {results.elapsed * 1e3:.1f} ms")
    for k in np.argsort(-worst)[:5]:
        print(f"  {names[k]:>6}: worst post-contingency loading {100 * worst[k]:.1f} %")
    print(f"  {len(results.report.entries)} overloads reported")
    return 0


if __name__ == "__main__":
    sys.exit(main())
