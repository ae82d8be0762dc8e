"""Continuation power flow of the IEEE 14-bus grid: every load and generator scaled together from
the base case towards twice the base case, up to the nose of the PV curve.

lambda = 0 is the base injection Sbus_base, lambda = 1 the target Sbus_target (both per unit)."""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import tarvikpa as tv  # noqa: E402
from ieee14 import build_ieee14  # noqa: E402


def main():
    grid = build_ieee14()
    base = tv.runPowerFlow(grid, mute_pg_bar=True)
    Sbus = tv.getSbus(grid)[0]  # p.u., row = time step, column = bus
    inputs = tv.ContinuationPowerFlowInputs()
    inputs.voltage = base.voltage[0]
    inputs.Sbus_base = Sbus
    inputs.Sbus_target = 2 * Sbus
    options = tv.ContinuationPowerFlowOptions(step=0.05, stop_at=tv.CpfStopAt.Nose, verbose=False)
    trace = tv.runContinuationPowerFlowAt(0, grid, inputs, options).results[0]
    lmbda = np.asarray(trace.lmbda)
    nose = int(np.argmax(lmbda))
    weakest = int(np.argmin(np.abs(trace.voltages[nose])))
    print(f"{len(lmbda)} points; loadability margin lambda = {lmbda[nose]:.3f} "
          f"(load x{1 + lmbda[nose]:.2f}); weakest bus {trace.bus_names[weakest]} at "
          f"{abs(trace.voltages[nose][weakest]):.3f} p.u.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
