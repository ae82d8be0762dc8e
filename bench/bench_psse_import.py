"""Time of openFile on a RAW case of about 10,000 buses: copies of IEEE_14_bus.raw with renumbered
buses, each copy joined to the one before by a line between their buses 1, written by this script into a temporary
folder. No peer reads RAW files in the venv, so the figure stands alone (with the time of a power
flow of the same grid for scale). Not a test: run it by hand.

    PYTHONPATH=build/cmake python bench/bench_psse_import.py [--copies 715] [--repeat 3]
"""

import argparse
import os
import pathlib
import sys
import tempfile
import time

import tarvikpa as tv

SHARED = os.environ.get("TARVIK_SHARED_DATA")
RAW = (pathlib.Path(SHARED) if SHARED else pathlib.Path(__file__).resolve().parents[2] / "shared" / "data") / "raw"

# Sections of a revision-33 file, and the fields of each that hold bus numbers.
BUS, LOAD, FIXED_SHUNT, GENERATOR, BRANCH, TRANSFORMER = range(6)
BUS_FIELDS = {BUS: (0,), LOAD: (0,), FIXED_SHUNT: (0,), GENERATOR: (0,), BRANCH: (0, 1)}


def sections_of(text):
    lines = text.splitlines()
    head, sections, current = lines[:3], [], []
    for line in lines[3:]:
        if line.strip().startswith("0 /") or line.strip() == "Q":
            sections.append((current, line))
            current = []
        else:
            current.append(line)
    return head, sections


def renumber(line, positions, offset):
    f = line.split(",")
    for k in positions:
        f[k] = str(int(f[k]) + offset)
    return ",".join(f)


def write_case(path, copies):
    head, sections = sections_of((RAW / "IEEE_14_bus.raw").read_text())
    out = list(head)
    for s, (records, marker) in enumerate(sections):
        body = records if s > TRANSFORMER else []
        for c in range(copies if s <= TRANSFORMER else 0):
            offset = 100 * c
            if s == TRANSFORMER:
                for k, line in enumerate(records):
                    body.append(renumber(line, (0, 1), offset) if k % 4 == 0 else line)
                continue
            for line in records:
                line = renumber(line, BUS_FIELDS[s], offset)
                if s == BUS and c > 0:  # one slack: bus 1 of every other copy is a PV bus
                    f = line.split(",")
                    f[3] = "2" if f[3].strip() == "3" else f[3]
                    line = ",".join(f)
                body.append(line)
            if s == BRANCH and c > 0:
                body.append(f"{offset + 1}, {offset - 100 + 1},'J ', 0.01, 0.05, 0.02")
        out += body + [marker]
    path.write_text("\n".join(out) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--copies", type=int, default=715)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    if not RAW.is_dir():
        sys.exit(f"RAW files not found at {RAW}")
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "ieee14_copies.raw"
        write_case(path, args.copies)
        size = path.stat().st_size / 2**20
        times = []
        for _ in range(args.repeat):
            start = time.perf_counter()
            grid = tv.openFile(str(path), 1)
            times.append(time.perf_counter() - start)
        buses = len(grid.calculation_nodes)
        start = time.perf_counter()
        results = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-8), mute_pg_bar=True)
        flow = time.perf_counter() - start
    best = min(times)
    print(f"{buses} buses, {size:.1f} MB of RAW text")
    print(f"openFile: {best * 1e3:.1f} ms best of {args.repeat} ({best / buses * 1e6:.2f} us per bus)")
    print(f"power flow of the same grid: {flow * 1e3:.1f} ms, converged {results.converged[0]}")


if __name__ == "__main__":
    main()
