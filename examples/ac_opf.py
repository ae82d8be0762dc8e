"""AC optimal power flow of the IEEE 14-bus grid with linear generator costs.

Active power results are in MW and reactive power in per unit of the system base (Sbase = 100 MVA),
as the results give them."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tarvikpa as tv  # noqa: E402
from ieee14 import build_ieee14  # noqa: E402


def main():
    grid = build_ieee14()
    for unit, price in zip(grid.generators, (20.0, 25.0, 40.0, 45.0, 50.0)):
        unit.setAllCost1(price)  # money per MWh
    for load in grid.loads:
        load.setAllCost1(1000.0)  # price of shedding: without it the cheapest dispatch sheds every load
    results = tv.runNonlinearOpf(grid, tv.NonlinearOpfOptions(), mute_pg_bar=True)
    print(f"converged: {results.convergedAt(0)}, cost {results.generator_cost[0].sum():.1f} per hour")
    for name, p, q in zip(results.generator_names, results.generator_p[0], results.generator_q[0]):
        print(f"  {name}: {p:7.2f} MW  {q * grid.Sbase:7.2f} MVAr")
    return 0 if results.convergedAt(0) else 1


if __name__ == "__main__":
    sys.exit(main())
