"""Time of openFile on a generated grid of many buses, written once as a PSS/E RAW file and once
as its outside-JSON twin: a meshed 110 kV grid (a ring of buses with a chord every tenth bus), a
generator on every twentieth bus, a load on every other bus, and a 20 kV bus behind a transformer
on every fiftieth. Both files describe the same grid. The time per bus should not grow with the
size of the grid; --sizes shows it. With --peer the RAW file is also read by pypowsybl's RAW
reader, and the ratio printed. Not a test: run it by hand, on one core.

    PYTHONPATH=build/cmake taskset -c 0 python bench/bench_psse_import.py [--buses 200000] \\
        [--sizes 25000,50000,100000] [--repeat 3] [--peer]
"""

import argparse
import gc
import json
import pathlib
import tempfile
import time

import tarvikpa as tv


def grid(n):
    """The buses (number, kV, slack), units (bus, MW), loads (bus, MW, MVAr), lines (i, j, r, x, b)
    and transformers (i, j, x) of the generated grid."""
    ring = n - n // 50  # the 110 kV buses; the rest are 20 kV buses behind transformers
    buses = [(k, 110.0, k == 1) for k in range(1, ring + 1)] + [(k, 20.0, False) for k in range(ring + 1, n + 1)]
    units = [(k, 60.0) for k in range(1, ring + 1, 20)]
    loads = [(k, 5.0 + k % 7, 1.0 + k % 3) for k in range(2, n + 1, 2)]
    lines = [(k, k % ring + 1, 0.002, 0.01, 0.004) for k in range(1, ring + 1)]
    lines += [(k, (k + ring // 2 - 1) % ring + 1, 0.004, 0.02, 0.008) for k in range(1, ring + 1, 10)]
    transformers = [(k * 50 % ring + 1, ring + k, 0.08) for k in range(1, n - ring + 1)]
    return buses, units, loads, lines, transformers


def write_raw(path, n):
    buses, units, loads, lines, transformers = grid(n)
    out = ["0, 100.00, 33, 0, 1, 50.00", "generated grid", f"{n} buses"]
    out += [f"{k},'B{k}', {kv:.4f}, {3 if slack else 1}, 1, 1, 1, 1.00000, 0.0000" for k, kv, slack in buses]
    out.append("0 / END OF BUS DATA, BEGIN LOAD DATA")
    out += [f"{k},'1 ',1, 1, 1, {p:.3f}, {q:.3f}, 0.0, 0.0, 0.0, 0.0, 1,1" for k, p, q in loads]
    out.append("0 / END OF LOAD DATA, BEGIN FIXED SHUNT DATA")
    out.append("0 / END OF FIXED SHUNT DATA, BEGIN GENERATOR DATA")
    out += [f"{k},'1 ', {p:.3f}, 0.0, 50.0, -50.0, 1.02000, 0, 100.0, 0.0, 0.2, 0.0, 0.0, 1.0, 1, 100.0, 200.0, 0.0, 1, 1.0"
            for k, p in units]
    out.append("0 / END OF GENERATOR DATA, BEGIN BRANCH DATA")
    out += [f"{i},{j},'1 ', {r}, {x}, {b}, 200.0, 200.0, 200.0, 0.0, 0.0, 0.0, 0.0, 1, 1, 1.0, 1, 1.0"
            for i, j, r, x, b in lines]
    out.append("0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA")
    for i, j, x in transformers:
        out += [f"{i},{j}, 0,'1 ',1,1,1, 0.0, 0.0, 2,'T',1, 1,1.0", f"0.0, {x}, 100.0",
                "1.0, 0.0, 0.0, 40.0, 40.0, 40.0, 0, 0, 1.1, 0.9, 1.1, 0.9, 33, 0, 0.0, 0.0, 0.0", "1.0, 0.0"]
    out.append("0 / END OF TRANSFORMER DATA, BEGIN AREA DATA")
    out.append("0 / END OF AREA DATA")
    out.append("Q")
    path.write_text("\n".join(out) + "\n")


def write_json(path, n):
    buses, units, loads, lines, transformers = grid(n)
    devices = {
        "Circuit": {"name": "generated grid", "sbase": 100, "fbase": 50},
        "Bus": [{"id": f"b{k}", "vnom": kv, "is_slack": slack} for k, kv, slack in buses],
        "Generator": [{"id": f"g{k}", "bus": f"b{k}", "p": p, "vset": 1.02, "qmin": -50, "qmax": 50} for k, p in units],
        "Load": [{"id": f"l{k}", "bus": f"b{k}", "p": p, "q": q} for k, p, q in loads],
        "Line": [{"id": f"ln{i}_{j}", "bus_from": f"b{i}", "bus_to": f"b{j}", "r": r, "x": x, "b": b, "rate": 200}
                 for i, j, r, x, b in lines],
        "Transformer": [{"id": f"t{i}_{j}", "bus_from": f"b{i}", "bus_to": f"b{j}", "r": 0.0, "x": x, "rate": 40}
                        for i, j, x in transformers],
    }
    path.write_text(json.dumps({"version": "3", "devices": devices, "profiles": {"Circuit": {}}}))


def best_time(open_file, path, repeat):
    times = []
    for _ in range(repeat):
        gc.collect()
        gc.disable()
        try:
            start = time.perf_counter()
            result = open_file(str(path))
            times.append(time.perf_counter() - start)
        finally:
            gc.enable()
    return min(times), result


def peer_open(path):
    import pypowsybl as pp

    return pp.network.load(path)


def measure(folder, n, repeat, peer):
    raw, ejson = folder / f"grid_{n}.raw", folder / f"grid_{n}.json"
    write_raw(raw, n)
    write_json(ejson, n)
    t_raw, g_raw = best_time(lambda p: tv.openFile(p, 1), raw, repeat)
    t_json, g_json = best_time(lambda p: tv.openFile(p, 1), ejson, repeat)
    assert len(g_raw.calculation_nodes) == len(g_json.calculation_nodes) == n
    line = (f"{n:>8} buses  RAW {raw.stat().st_size / 2**20:5.1f} MB {t_raw:7.3f} s ({t_raw / n * 1e6:5.2f} us/bus)"
            f"  JSON {ejson.stat().st_size / 2**20:5.1f} MB {t_json:7.3f} s ({t_json / n * 1e6:5.2f} us/bus)")
    if peer:
        t_peer, _ = best_time(peer_open, raw, 1)
        line += f"  pypowsybl RAW {t_peer:7.3f} s (ours {t_peer / t_raw:.1f}x faster)"
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--buses", type=int, default=200_000)
    parser.add_argument("--sizes", default="", help="smaller sizes first, comma-separated, to show the growth")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--peer", action="store_true", help="also time pypowsybl's RAW reader")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",") if s] + [args.buses]
    with tempfile.TemporaryDirectory() as folder:
        for n in sizes:
            measure(pathlib.Path(folder), n, args.repeat, args.peer)


if __name__ == "__main__":
    main()
