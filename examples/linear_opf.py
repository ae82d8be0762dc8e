"""Linear (DC) optimal power flow of the IEEE 14-bus grid over four hours: the generators are
dispatched at least cost (cost_c + cost_b P + cost_a P^2 per hour, P in MW) under their limits and
the DC network; branch ratings bind where a branch has an overload cost."""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tarvikpa as tv  # noqa: E402
from ieee14 import build_ieee14  # noqa: E402

HOURS = 4


def main():
    grid = build_ieee14(time_steps=HOURS)
    for unit, price in zip(grid.generators, (20.0, 25.0, 40.0, 45.0, 50.0)):
        unit.setAllCost1(price)  # money per MWh
    for load in grid.loads:
        load.setAllCost1(1000.0)  # price of shedding: without it the cheapest dispatch sheds every load
    for load in grid.loads:
        load.P = load.P * np.linspace(0.8, 1.1, HOURS)
    options = tv.LinearOpfOptions(unit_commitment=False)
    results = tv.runLinearOpf(grid, options, time_indices=list(range(HOURS)), mute_pg_bar=True)
    names = [unit.name for unit in grid.generators]
    for hour in range(HOURS):
        dispatch = ", ".join(f"{n} {p:.1f}" for n, p in zip(names, results.generator_power[hour]))
        print(f"hour {hour}: optimal {bool(results.optimal[hour])}; MW: {dispatch}; "
              f"price at Bus 14 {results.nodal_shadow_prices[hour, 13]:.2f}/MWh")
    return 0 if all(results.optimal) else 1


if __name__ == "__main__":
    sys.exit(main())
