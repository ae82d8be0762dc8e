"""Packing and extracting model folders of 12,500 to 50,000 small files through the container's tar
and ZIP layers, against Python's tarfile + zipfile (LZMA) doing the same job. Both directions
should grow linearly with the number of files (one pass each way). Not a test: run it by hand.

    PYTHONPATH=build/cmake python bench/bench_model_container.py [--quick]
"""

import argparse
import io
import json
import os
import pathlib
import shutil
import tarfile
import tempfile
import time
import uuid
import zipfile

import _tarvik_archive_check as arc


def make_folder(root, n):
    """n device files of a few hundred bytes in type folders, as a model folder holds them."""
    files = []
    for k in range(n):
        folder = root / f"Type{k % 36}"
        folder.mkdir(parents=True, exist_ok=True)
        name = uuid.uuid4().hex
        path = folder / f"{name}.json"
        path.write_text(json.dumps({"uuid": name, "name": f"device {k}", "P": {"type": "dense", "data": [k * 0.5] * 24}}))
        files.append((str(path), f"{folder.name}/{name}.json"))
    files.sort(key=lambda f: f[1])
    return files


def python_pack(container, files):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for path, name in files:
            tar.add(path, arcname=name)
    with zipfile.ZipFile(container, "w", compression=zipfile.ZIP_LZMA) as z:
        z.writestr("data.tar", buffer.getvalue())


def python_extract(container, folder):
    with zipfile.ZipFile(container) as z:
        with tarfile.open(fileobj=io.BytesIO(z.read("data.tar"))) as tar:
            tar.extractall(folder, filter="data")


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="only 12,500 and 25,000 files")
    sizes = [12_500, 25_000] if parser.parse_args().quick else [12_500, 25_000, 50_000]
    print(f"{'files':>8} {'pack s':>8} {'extract s':>10} {'us/file':>8} {'MB':>6} | "
          f"{'py pack s':>9} {'py extract s':>12} {'ratio':>6}")
    for n in sizes:
        root = pathlib.Path(tempfile.mkdtemp(prefix="tarvik-bench-"))
        try:
            files = make_folder(root / "model", n)
            ours = root / "ours.tarvik"
            pack = timed(lambda: arc.pack(str(ours), str(root / "w.tar"), files))
            extract = timed(lambda: arc.extract_all(str(ours), str(root / "d.tar"), str(root / "out")))
            theirs = root / "py.tarvik"
            py_pack = timed(lambda: python_pack(theirs, files))
            py_extract = timed(lambda: python_extract(theirs, root / "pyout"))
            print(f"{n:>8} {pack:>8.2f} {extract:>10.2f} {1e6 * (pack + extract) / n:>8.1f} "
                  f"{os.path.getsize(ours) / 1e6:>6.2f} | {py_pack:>9.2f} {py_extract:>12.2f} "
                  f"{(py_pack + py_extract) / (pack + extract):>6.2f}")
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
