"""Saving and opening model files, beside pandapower's to_json/from_json of the same data: case2869pegase
with hourly P and Q profiles over a year (8,760 steps, drawn with a fixed seed) on every one of its
1,511 loads, which pandapower holds as DataFrames in net.profiles; case2869pegase with one step; and
IEEE 118 with a year of load and generation profiles (ours alone). Not a test: run it by hand.

    PYTHONPATH=build/cmake python bench/bench_model_files.py [--quick] [--year-only] [--repeat N]

Measured on the development machine (8 cores shared with other work, load average 7 to 9 during
the runs), best of 2:
    case2869pegase, 8760 h    save  8.8 s    open 11.3 s    size 213.8 MB
    pandapower to_json/from_json    6.1 s         12.6 s         431.7 MB
    ratio pandapower / tarvikpa     save 0.70 x,    open 1.12 x
(at load average 15 to 16: save 14.1 s against 5.8 s, open 11.2 s against 11.4 s)
    case2869pegase, 1 step    save  0.12 s   open  1.06 s   size   1.2 MB
    pandapower to_json/from_json    0.06 s         0.47 s          1.3 MB
    IEEE 118, 8760 steps      save  0.65 s   open  0.78 s   size  16.0 MB
The year is 441 MB of tar, nearly all noisy decimal digits, which the parse codes as some 99
million matches of 4.4 bytes on average. Saving is the LZMA range coder's time (the documents are
written on the worker threads while the encoder takes the earlier ones; the parse and the range
coding run on two threads): each match is about 16 modelled binary decisions and 15 direct bits
of a serial range coder, some 200 cycles here, which bounds one LZMA stream near 55 MB/s; pandas
writes plain text at about 70 MB/s. A deeper parse on several threads (two candidates in a 4 MB
window) cut the matches by 18 % but cost 40 % more processor time and was no faster on this
machine. A save also decodes what it writes before it replaces the file: the encoder records its
state every 4 MB, and our own decoder checks the stretches between those checkpoints against the
tar on four threads while the stream is written (about 60 MB/s each), so the check no longer
holds the save back (liblzma's decoder, on one thread, did: 9.2 s before). Opening is 80 %
liblzma's decoder (about 50 MB/s on this stream); the rest is unpacking the folder and reading the
documents (parsed on several threads). pandapower's profiles come back rounded to 15 significant
digits; ours bit-equal. With one step, opening is mostly the work files of some 9,000 devices
(0.57 s to unpack them).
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
