"""Saving and opening model files, beside pandapower's to_json/from_json of the same data: case2869pegase
with hourly P and Q profiles over a year (8,760 steps, drawn with a fixed seed) on every one of its
1,511 loads, which pandapower holds as DataFrames in net.profiles; case2869pegase with one step; and
IEEE 118 with a year of load and generation profiles (ours alone). Not a test: run it by hand.

    PYTHONPATH=build/cmake python bench/bench_model_files.py [--quick] [--year-only] [--repeat N]

Measured on the development machine (8 cores of a virtual machine, otherwise idle, unpinned),
best of 3:
    case2869pegase, 8760 h    save  5.15 s   open 10.6 s    size 211.3 MB
    pandapower to_json/from_json    6.01 s        11.6 s         431.7 MB
    ratio pandapower / tarvikpa     save 1.17 x,    open 1.10 x
    case2869pegase, 1 step    save  0.12 s   open  1.10 s   size   1.2 MB
    pandapower to_json/from_json    0.06 s         0.53 s          1.3 MB
    IEEE 118, 8760 steps      save  0.58 s   open  0.83 s   size  15.7 MB
Another run gave 5.18 s against 6.25 s (1.21 x). The machine's speed moves by 10 to 20 % from
minute to minute: saves run in turn, three to a process, over three rounds gave 5.13 to 5.61 s
against to_json's 5.64 to 5.99 s. Before the work below, on the same machine: 6.1 to 7.4 s
against 5.5 to 7.1 s (0.85 to 0.96 x); the year's stream was 213.8 MB.
The year is 441 MB of tar, nearly all noisy decimal digits, which the parse codes as some 90
million matches of 4.9 bytes on average. Saving is bound by the LZMA range coder's thread: each
match is about 16 modelled binary decisions and 10 to 14 direct bits of a serial range coder. The
encoder alone (bench_lzma_encoder on the year's data.tar) takes 4.8 to 5.0 s, about 90 MB/s, where
it took 5.7 to 5.9 s (8.1 s before the work of the session before). What made it faster:
- the parse takes the longer of two candidates, the last positions of the next 4 and the next 6
  bytes (the slots of the likely next packet fetched ahead): 9 % fewer matches, 7 % fewer coder
  instructions, for a parse 60 % longer, which now runs on a thread of its own (4.0 to 4.5 s);
- a bit is coded with one multiply and a select, and a tree's probabilities are indexed by the
  symbol led by a 1: fewer instructions than a next range with a multiply of its own, which has
  the shorter dependency chain but left the coder some 8 % slower (it issues more than it waits);
- the documents are written on half the cores (4 % faster saves in turn; a quarter, the same).
In a save the coder's thread runs some 10 % slower than alone (the other threads share the
machine); the check's decoding does not account for it (saves without it took the same time).
Tried and left out: a deeper parse in 8 MB stretches on three threads with a 4 MB window (matches
of 5.7 bytes, but 20 s of processor time per save: it held the coder back); windows of 2 and 4 MB
on one parse thread (22.6 and 21.2 million matches per 120 MB instead of 24.3, for a parse three
and four times longer); a third candidate for the next 8 bytes (no fewer matches); a flexible parse
that shortens a match when the next one gets longer (more matches, with these candidates); skipping
the 4-byte candidate after a 6-byte match (the same stream, no faster); closing the replaced file
on another thread (no measurable gain).
Earlier work: a run of direct bits is coded in the stretches between the range's shifts, which its
bit width fixes, without a branch on the count; a carry out of low is added without a branch; the
adapted probabilities are looked up; low and range stay in registers while a block of packets is
coded. Tried then and left out: a shift of the range without a branch (35 % slower); the coder in
two stages on two threads (the encoder alone 10 % faster, but for 45 % more processor time).
A save also decodes what it writes before it replaces the file: the encoder records its state every
4 MB, and our own decoder checks the stretches between those checkpoints against the tar on four
threads while the stream is written (about 60 MB/s each; liblzma's decoder, on one thread, held the
save back). The new archive goes to the disk in 8 MB stretches while it is written, so that the
closing fsync takes 0.01 to 0.16 s.
Opening is 80 % liblzma's decoder (about 50 MB/s on this stream); the rest is unpacking the folder
and reading the documents (parsed on several threads). pandapower's profiles come back rounded to
15 significant digits; ours bit-equal. With one step, opening is mostly the work files of
some 9,000 devices (0.57 s to unpack them).
"""

import argparse
import os
import pathlib
import sys
import tempfile
import warnings

import numpy as np
import pandas as pd

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
warnings.filterwarnings("ignore")

import pandapower as pp  # noqa: E402
import pandapower.networks as pn  # noqa: E402
from pandapower.converter.pypower import to_ppc  # noqa: E402

import tarvikpa as tv  # noqa: E402
from bench_support import best_of  # noqa: E402
from pypower_case import circuit_from_case  # noqa: E402


def circuit(net, steps):
    ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
    ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
    grid = circuit_from_case(ppc, time_steps=steps)
    if steps > 1:
        t = np.arange(steps)
        rng = np.random.default_rng(1)
        daily = 0.85 + 0.1 * np.sin(2 * np.pi * t / 24)
        for load in grid.loads:
            noise = 1.0 + 0.02 * rng.standard_normal(steps)
            load.P = load.getPAt(0) * daily * noise
            load.Q = load.getQAt(0) * daily * noise
        for gen in grid.generators:
            gen.P = gen.getPAt(0) * (0.9 + 0.1 * np.cos(2 * np.pi * t / 24))
    return grid


def yearly_load_profiles(net, steps, seed=5):
    """Hourly P and Q of every load of the net over `steps` hours: a daily shape and 2 % noise, drawn
    with a fixed seed, as (p_mw, q_mvar) arrays of shape (steps, loads)."""
    rng = np.random.default_rng(seed)
    t = np.arange(steps)
    daily = 0.85 + 0.1 * np.sin(2 * np.pi * t / 24)
    shape = daily[:, None] * (1.0 + 0.02 * rng.standard_normal((steps, len(net.load))))
    return net.load.p_mw.to_numpy() * shape, net.load.q_mvar.to_numpy() * shape


def year_case(work, steps, repeat):
    """case2869pegase with hourly P and Q on every load, on both sides: tarvikpa's loads hold them as
    profiles; pandapower's net holds them as DataFrames (net.profiles), which to_json writes."""
    net = pn.case2869pegase()
    p, q = yearly_load_profiles(net, steps)
    ppc = to_ppc(net, init="flat", calculate_voltage_angles=True)
    ppc["bus"][ppc["bus"][:, 9] == 0, 9] = 1.0
    ppc["bus"][:, 2:4] = 0.0  # to_ppc sums the loads of a bus: they are added one by one below
    grid = circuit_from_case(ppc, time_steps=steps)
    nodes = {node.name: node for node in grid.calculation_nodes}
    lookup = net._pd2ppc_lookups["bus"]
    loads = []
    for k, bus in enumerate(net.load.bus.to_numpy()):
        load = tv.Load(name=f"load {k}", calc_node=nodes[str(int(lookup[bus]))], time_steps=steps)
        load.P = p[:, k]
        load.Q = q[:, k]
        grid.addLoad(load)
        loads.append(load)
    net.profiles = {"load.p_mw": pd.DataFrame(p, columns=net.load.index),
                    "load.q_mvar": pd.DataFrame(q, columns=net.load.index)}

    path = work / "pegase_year.tarvik"
    save, _ = best_of(lambda: tv.saveFile(grid, str(path)), repeat)
    open_, back = best_of(lambda: tv.openFile(str(path)), repeat)
    for k in (0, len(loads) // 2, len(loads) - 1):
        assert np.array_equal(back.loads[k].P, p[:, k]) and np.array_equal(back.loads[k].Q, q[:, k])
    row(f"tarvikpa case2869pegase, {steps} h", save, open_, path.stat().st_size)

    json_path = work / "pegase_year.json"
    pp_save, _ = best_of(lambda: pp.to_json(net, str(json_path)), repeat)
    pp_open, pp_back = best_of(lambda: pp.from_json(str(json_path)), repeat)
    # pandas writes 15 significant digits: pandapower's profiles come back rounded, not bit-equal.
    assert np.allclose(pp_back.profiles["load.p_mw"].to_numpy(), p, rtol=1e-13, atol=0)
    row("pandapower to_json/from_json", pp_save, pp_open, json_path.stat().st_size)
    print(f"{'ratio pandapower / tarvikpa':<34} save {pp_save / save:9.2f} x    open {pp_open / open_:9.2f} x")


def row(label, save, open_, size):
    print(f"{label:<34} save {save * 1e3:9.1f} ms   open {open_ * 1e3:9.1f} ms   size {size / 1e6:8.2f} MB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="one repetition, 720 steps")
    parser.add_argument("--year-only", action="store_true", help="only case2869pegase with a year of load profiles")
    parser.add_argument("--repeat", type=int, help="repetitions of each measurement (default 3, 1 with --quick)")
    args = parser.parse_args()
    repeat = args.repeat or (1 if args.quick else 3)
    year = 720 if args.quick else 8760
    work = pathlib.Path(tempfile.mkdtemp(prefix="tarvik_bench_"))
    try:
        year_case(work, year, repeat)
        if args.year_only:
            return
        net = pn.case2869pegase()
        grid = circuit(net, 1)
        path = work / "pegase.tarvik"
        save, _ = best_of(lambda: tv.saveFile(grid, str(path)), repeat)
        open_, back = best_of(lambda: tv.openFile(str(path)), repeat)
        assert len(back.ac_lines) + len(back.transformers_2w) == len(grid.ac_lines) + len(grid.transformers_2w)
        row("tarvikpa case2869pegase, 1 step", save, open_, path.stat().st_size)
        json_path = work / "pegase.json"
        pp_save, _ = best_of(lambda: pp.to_json(net, str(json_path)), repeat)
        pp_open, _ = best_of(lambda: pp.from_json(str(json_path)), repeat)
        row("pandapower to_json/from_json", pp_save, pp_open, json_path.stat().st_size)
        print(f"{'ratio pandapower / tarvikpa':<34} save {pp_save / save:9.2f} x    open {pp_open / open_:9.2f} x")

        grid = circuit(pn.case118(), year)
        path = work / "ieee118.tarvik"
        save, _ = best_of(lambda: tv.saveFile(grid, str(path)), repeat)
        open_, back = best_of(lambda: tv.openFile(str(path)), repeat)
        assert np.array_equal(back.loads[0].P, grid.loads[0].P)
        row(f"tarvikpa IEEE 118, {year} steps", save, open_, path.stat().st_size)
    finally:
        for p in sorted(work.rglob("*"), reverse=True):
            p.unlink() if p.is_file() else p.rmdir()
        work.rmdir()


if __name__ == "__main__":
    main()
