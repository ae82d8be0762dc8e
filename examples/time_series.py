"""A day of hourly power flows on the IEEE 14-bus grid whose loads follow a daily profile.

Every time-series property (here Load.P and Load.Q) holds one value per time step; runPowerFlow
solves the requested steps (all of them by default) and returns one row per step."""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tarvikpa as tv  # noqa: E402
from ieee14 import build_ieee14  # noqa: E402

HOURS = 24


def main():
    grid = build_ieee14(time_steps=HOURS)
    grid.time_array = np.arange(HOURS, dtype=np.uint64) * 3600  # Unix seconds of each step
    shape = 0.7 + 0.3 * np.sin(np.linspace(0, 2 * np.pi, HOURS, endpoint=False) - np.pi / 2) ** 2
    for load in grid.loads:
        load.P = load.P * shape
        load.Q = load.Q * shape
    results = tv.runPowerFlow(grid, time_indices=[], mute_pg_bar=True)  # [] = every step, on every core
    losses = results.Losses.real.sum(axis=1)  # MW per hour
    worst = 100 * np.abs(results.Loading).max(axis=1)  # Loading is a fraction of the rating
    for hour in range(HOURS):
        print(f"hour {hour:2d}: load x{shape[hour]:.2f}, losses {losses[hour]:6.2f} MW, "
              f"min |V| {np.abs(results.voltage[hour]).min():.4f} p.u., worst loading {worst[hour]:.1f} % of the rating")
    return 0 if all(results.convergedAt(h) for h in range(HOURS)) else 1


if __name__ == "__main__":
    sys.exit(main())
