"""Reading results from Python: an hourly loop over a year of IEEE 118 power flows that reads one
voltage row per hour through the property (results.voltage[t]), against the year's power flow
itself and against the same loop over one numpy copy of the matrix. The properties hand out
read-only views of the results' storage, so a read costs no copy of the whole matrix. Not a test:
run it by hand.

    PYTHONPATH=build/cmake python bench/bench_results_reads.py
"""

import pathlib
import sys
import time
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

import pandapower.networks as pn  # noqa: E402
from bench_power_flow import Tarvik  # noqa: E402

HOURS = 8760


def loop(read_row):
    start = time.perf_counter()
    lowest = np.inf
    for t in range(HOURS):
        lowest = min(lowest, np.abs(read_row(t)).min())
    return time.perf_counter() - start, lowest


def main():
    engine = Tarvik(pn.case118(), HOURS)
    start = time.perf_counter()
    results = engine.run(HOURS, 0)
    run = time.perf_counter() - start
    through_property, low_a = loop(lambda t: results.voltage[t])
    copy = np.array(results.voltage)
    through_copy, low_b = loop(lambda t: copy[t])
    assert low_a == low_b
    print(f"IEEE 118, {HOURS} hourly steps ({results.voltage.shape[1]} buses)")
    print(f"  year power flow, every core        {run:8.3f} s")
    print(f"  {HOURS} reads of results.voltage[t]  {through_property:8.3f} s "
          f"({1e6 * through_property / HOURS:.1f} us per read)")
    print(f"  {HOURS} reads of a numpy copy's row  {through_copy:8.3f} s")
    print(f"  property loop / power flow         {through_property / run:8.3f}")


if __name__ == "__main__":
    main()
