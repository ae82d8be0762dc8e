#!/usr/bin/env python3
"""Mutation fuzzer of the grid readers: PSS/E RAW (.raw), the outside JSON format (.json), the model
container (.tarvik) and stored version patches opened through a repository session.

Seeds are the shipped RAW files, an outside JSON document, containers saved from them and the patch
of a second saved version. Each input runs in a worker process under memory, CPU-time and file-size
limits (resource.setrlimit) with a private $TMPDIR; the parent kills a worker that overruns the
time limit. A worker that dies by a signal is a crash, one that is killed for time a hang; a file
left in the worker's $TMPDIR or beside the input after a call is a leftover. Every finding is saved
with its input in the findings folder, and a summary with the counts per reader is written at the
end (summary.json) and printed.

    .venv/bin/python scripts/fuzz_readers.py --minutes 30 --workers 3 --findings /tmp/fuzz-findings

Not part of the test suite: it needs minutes to say anything.
"""

from __future__ import annotations

import argparse
import collections
import copy
import io
import json
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RAW_FOLDER = ROOT.parent / "shared" / "data" / "raw"
READERS = ("raw", "json", "tarvik", "patch")
PASSWORD = "fuzzing only, not a secret"

# ---- seeds ----------------------------------------------------------------------------------------

SMALL_RAW = (
    "0, 100, 33\nT1\nT2\n"
    "1,'a',110,3\n2,'b',110\n3,'c',20\n0 / END OF BUS DATA, BEGIN LOAD DATA\n"
    "2,'1',1,1,1,20,5\n0 / END OF LOAD DATA, BEGIN FIXED SHUNT DATA\n0 / END OF FIXED SHUNT DATA\n"
    "1,'1',50,0,100,-100,1.02,0,100\n0 / END OF GENERATOR DATA, BEGIN BRANCH DATA\n"
    "1,2,'1',0.01,0.1,0.02,100,100,100\n0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA\n"
    "2,3,0,'1',1,1,1,0,0,2,'T',1\n0.01,0.1,100\n1,110,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n1,20\n"
    "0 / END OF TRANSFORMER DATA\nQ\n"
)


def outside_json_seed() -> dict:
    """The richest outside JSON document the tests build, or a small one of our own."""
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    try:
        import test_external_json  # noqa: PLC0415

        return copy.deepcopy(test_external_json.DOCUMENT)
    except Exception:  # the tests may not import outside a test run
        return {
            "version": "3",
            "devices": {
                "Circuit": {"id": "0" * 32, "name": "seed", "sbase": 100, "fbase": 50},
                "Bus": [{"id": "B1", "is_slack": True, "vnom": 110}, {"id": "B2", "vnom": 110}],
                "Load": [{"id": "L1", "bus": "B2", "p": 20, "q": 5}],
                "Generator": [{"id": "G1", "bus": "B1", "p": 10, "vset": 1.0}],
                "Line": [{"id": "LN1", "bus_from": "B1", "bus_to": "B2", "r": 0.01, "x": 0.1}],
            },
            "profiles": {},
        }
    finally:
        sys.path.pop(0)


def make_seeds(folder: Path) -> dict[str, list[bytes]]:
    """Seeds of each reader; builds containers and patches with the module itself."""
    import tarvikpa as tp  # noqa: PLC0415

    raws = [p.read_bytes() for p in sorted(RAW_FOLDER.glob("*.raw"))] + [SMALL_RAW.encode()]
    document = outside_json_seed()
    jsons = [json.dumps(document).encode()]
    small = copy.deepcopy(document)
    for key in list(small["devices"]):
        if key not in ("Circuit", "Bus", "Load", "Line"):
            del small["devices"][key]
    jsons.append(json.dumps(small).encode())

    tarviks = []
    for i, raw in enumerate([RAW_FOLDER / "IEEE_14_bus.raw", RAW_FOLDER / "three_winding_test.raw"]):
        if not raw.exists():
            continue
        circuit = tp.openFile(str(raw), 3)
        target = folder / f"seed{i}.tarvik"
        tp.saveFile(circuit, str(target))
        tarviks.append(target.read_bytes())
    circuit = tp.openFile(str(_write(folder / "seed.json", jsons[0])))
    tp.saveFile(circuit, str(folder / "seedj.tarvik"))
    tarviks.append((folder / "seedj.tarvik").read_bytes())
    return {"raw": raws, "json": jsons, "tarvik": tarviks}


def _write(path: Path, data: bytes) -> Path:
    path.write_bytes(data)
    return path


# ---- mutations ------------------------------------------------------------------------------------

INTERESTING_TEXTS = [
    b"0", b"-1", b"1e400", b"-1e400", b"1e-400", b"NaN", b"Infinity", b"-Infinity", b"nan", b"inf",
    b"18446744073709551616", b"-9223372036854775809", b"4294967296", b"2147483648", b"1.7976931348623157e308",
    b'""', b'"\\u0000"', b"null", b"true", b"[]", b"{}", b"\x00", b"\xff\xfe", b"'", b",", b"/", b"Q",
    b"99999999999999999999", b"0.0", b"-0",
]


def deep(depth: int) -> str:
    return "[" * depth + "]" * depth


def mutate_bytes(data: bytes, rng: random.Random) -> bytes:
    b = bytearray(data)
    for _ in range(rng.choice((1, 1, 2, 3, 8))):
        op = rng.randrange(8)
        at = rng.randrange(len(b) + 1) if b else 0
        if op == 0 and b:  # flip a bit
            i = rng.randrange(len(b))
            b[i] ^= 1 << rng.randrange(8)
        elif op == 1 and b:  # set a random byte
            b[rng.randrange(len(b))] = rng.randrange(256)
        elif op == 2:  # insert an interesting token
            b[at:at] = rng.choice(INTERESTING_TEXTS)
        elif op == 3 and b:  # delete a range
            del b[at : at + rng.randrange(1, 64)]
        elif op == 4 and b:  # duplicate a range
            n = rng.randrange(1, 256)
            b[at:at] = b[at : at + n] * rng.randrange(1, 4)
        elif op == 5 and b:  # replace a number by an interesting one
            m = list(re.finditer(rb"-?\d+(\.\d+)?([eE][-+]?\d+)?", bytes(b)))
            if m:
                x = rng.choice(m)
                b[x.start() : x.end()] = rng.choice(INTERESTING_TEXTS)
        elif op == 6 and b:  # cut the text short
            del b[at:]
        elif op == 7 and b:  # swap two lines
            lines = bytes(b).split(b"\n")
            if len(lines) > 2:
                i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
                lines[i], lines[j] = lines[j], lines[i]
                b = bytearray(b"\n".join(lines))
    return bytes(b)


def random_value(rng: random.Random, depth: int = 0):
    choice = rng.randrange(12)
    if choice == 0:
        return None
    if choice == 1:
        return rng.choice([True, False])
    if choice == 2:
        return rng.choice([0, -1, 1, 2**31, 2**63, 2**64, -(2**63) - 1, 10**30])
    if choice == 3:
        return rng.choice([0.5, -1e300, 1e-320, float("nan"), float("inf"), -float("inf")])
    if choice == 4:
        return rng.choice(["", "x", "B1", "\u0000", "é", "a" * 300, "../../x", "/abs", "0" * 32])
    if choice == 5 and depth < 3:
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(4))]
    if choice == 6 and depth < 3:
        return {rng.choice(["id", "bus", "data", "type", "size", "base", "indptr", "x"]): random_value(rng, depth + 1)}
    if choice == 7:
        return {"type": "sparse", "base": rng.choice([0, 1, -1, 10**9]), "size": rng.choice([0, 3, -1, 2**40]),
                "indptr": [rng.randrange(-2, 6) for _ in range(rng.randrange(4))],
                "data": [rng.random() for _ in range(rng.randrange(4))]}
    if choice == 8:  # a marker that mutate_structure turns into nested arrays
        return f"@@deep{rng.choice([100, 600, 5000, 100000])}@@"
    return rng.choice([[], {}, "text", 1.5])


def _paths(value, prefix=()):
    yield prefix
    if isinstance(value, dict):
        for k, v in value.items():
            yield from _paths(v, prefix + (k,))
    elif isinstance(value, list):
        for i, v in enumerate(value):
            yield from _paths(v, prefix + (i,))


def mutate_structure(document, rng: random.Random) -> bytes:
    """Changes, removes or adds one value anywhere in the document and writes it back."""
    document = copy.deepcopy(document)
    for _ in range(rng.choice((1, 1, 2, 4))):
        paths = list(_paths(document))
        path = rng.choice(paths)
        if not path:
            continue
        parent = document
        for key in path[:-1]:
            parent = parent[key]
        op = rng.randrange(4)
        value = random_value(rng)
        if op == 0 or op == 1:
            parent[path[-1]] = value
        elif op == 2:
            del parent[path[-1]]
        elif isinstance(parent, dict):
            parent[rng.choice(["extra", path[-1] + "_", "id"])] = value
        else:
            parent.insert(path[-1], value)
    text = json.dumps(document, allow_nan=True)
    text = re.sub(r'"@@deep(\d+)@@"', lambda m: deep(int(m.group(1))), text)
    return text.encode()


def mutate_json(data: bytes, rng: random.Random) -> bytes:
    if rng.random() < 0.6:
        try:
            return mutate_structure(json.loads(data), rng)
        except ValueError:
            pass
    return mutate_bytes(data, rng)


def container_members(data: bytes) -> list[tuple[str, bytes]]:
    with zipfile.ZipFile(io.BytesIO(data)) as z, tarfile.open(fileobj=io.BytesIO(z.read("data.tar"))) as t:
        return [(m.name, t.extractfile(m).read()) for m in t.getmembers() if m.isfile()]


def pack_container(members: list[tuple[str, bytes]], rng: random.Random) -> bytes:
    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w", format=rng.choice([tarfile.GNU_FORMAT, tarfile.PAX_FORMAT])) as t:
        for name, content in members:
            info = tarfile.TarInfo(name)
            info.size = len(content)
            t.addfile(info, io.BytesIO(content))
    tar_data = tar_bytes.getvalue()
    if rng.random() < 0.1:
        tar_data = mutate_bytes(tar_data, rng)
    out = io.BytesIO()
    # LZMA (what saves write) in a quarter of the cases: compressing it costs the fuzzer most.
    method = rng.choice([zipfile.ZIP_LZMA, zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED, zipfile.ZIP_STORED])
    with zipfile.ZipFile(out, "w", compression=method) as z:
        z.writestr("data.tar", tar_data)
    return out.getvalue()


def mutate_container(data: bytes, members, rng: random.Random) -> bytes:
    r = rng.random()
    if r < 0.1:
        return mutate_bytes(data, rng)
    members = list(members)
    if r < 0.2:  # names and layout of the tar
        op = rng.randrange(4)
        i = rng.randrange(len(members))
        name, content = members[i]
        if op == 0:
            members[i] = (rng.choice(["../escape.json", "/abs.json", "a/../../b.json", "", "C:/x.json",
                                      "Bus/" + "x" * 150 + ".json", name + "/", "./" + name]), content)
        elif op == 1:
            members.append(members[i])
        elif op == 2:
            del members[i]
        else:
            rng.shuffle(members)
        return pack_container(members, rng)
    json_members = [i for i, (n, _) in enumerate(members) if n.endswith(".json")]
    i = rng.choice(json_members)
    name, content = members[i]
    members[i] = (name, mutate_json(content, rng))
    return pack_container(members, rng)


# ---- the worker ---------------------------------------------------------------------------------


def set_limits(memory_bytes: int, cpu_seconds: int, file_bytes: int) -> None:
    import resource  # noqa: PLC0415

    resource.setrlimit(resource.RLIMIT_AS, (memory_bytes, memory_bytes))
    resource.setrlimit(resource.RLIMIT_CPU, (cpu_seconds, cpu_seconds))
    resource.setrlimit(resource.RLIMIT_FSIZE, (file_bytes, file_bytes))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def worker_main(args) -> None:
    """Reads one job per line from stdin ("<reader> <path>"), answers one JSON line per job."""
    set_limits(args.memory_mb << 20, args.cpu_seconds, args.file_mb << 20)
    # Whatever the engine prints goes to files the parent checks.
    out_fd = os.dup(1)
    for fd, name in ((1, "stdout"), (2, "stderr")):
        f = os.open(os.path.join(args.scratch, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.dup2(f, fd)
        os.close(f)
    answer = os.fdopen(out_fd, "w", buffering=1)
    import tarvikpa as tp  # noqa: PLC0415

    session = None
    patch_target = None
    for line in sys.stdin:
        reader, path = line.rstrip("\n").split(" ", 1)
        result = {"status": "ok", "kind": "", "message": ""}
        try:
            if reader == "patch":
                if session is None:
                    session, patch_target = open_repository(tp, args.scratch)
                shutil.copyfile(path, patch_target["file"])
                session.open(patch_target["version"], "fuzz")
            else:
                tp.openFile(path, 2)
        except Exception as e:  # every failure the readers raise is an answer, not a finding
            result = {"status": "error", "kind": type(e).__name__, "message": str(e)[:300]}
        answer.write(json.dumps(result) + "\n")


def open_repository(tp, scratch: str):
    """A repository with two saved versions; the second holds one patch, which the jobs replace."""
    home = Path(scratch) / "home"
    if home.exists():
        shutil.rmtree(home)
    (home / ".tarvik").mkdir(parents=True, mode=0o700)
    os.environ["HOME"] = os.environ["USERPROFILE"] = str(home)
    os.environ["TARVIK_ADMIN_PASSWORD"] = PASSWORD
    base = home / "repo"
    config = home / ".tarvik" / "configuration.json"
    config.write_text(json.dumps({"database": {"path": str(base), "user": "root", "password": PASSWORD}}))
    config.chmod(0o600)
    tp.TarvikDataBase(str(base)).createIfNotExists()
    session = tp.getDefaultSession()
    session.newGrid("fuzz", "", "seed", 3, 100.0, 50.0)
    grid = session.circuit
    nodes = [tp.CalculationNode(nominal_voltage=110.0, time_steps=3) for _ in range(3)]
    for n in nodes:
        grid.addCalculationNode(n)
    grid.addAcLine(tp.AcLine(name="L", calc_node_from=nodes[0], calc_node_to=nodes[1], r=0.01, x=0.1, time_steps=3))
    session.save("fuzz", "v1")
    nodes[1].nominal_voltage = 132.0
    second = session.save("fuzz", "v2").value
    patches = sorted((base / ("0" * 32) / "deltas" / second).rglob("*.patch"))
    return session, {"version": second, "file": str(patches[0]), "seed": patches[0].read_bytes()}


# ---- the parent ---------------------------------------------------------------------------------


class Worker:
    def __init__(self, args, index: int, base: Path):
        self.args = args
        self.folder = base / f"worker{index}"
        self.scratch = self.folder / "scratch"
        self.tmp = self.folder / "tmp"
        self.inputs = self.folder / "inputs"
        for f in (self.scratch, self.tmp, self.inputs):
            f.mkdir(parents=True, exist_ok=True)
        self.process = None
        self.job = None
        self.started = 0.0

    def start(self):
        for f in (self.scratch, self.tmp, self.inputs):
            f.mkdir(parents=True, exist_ok=True)
        env = dict(os.environ, TMPDIR=str(self.tmp), OMP_NUM_THREADS="1", PYTHONPATH=self.args.pythonpath)
        command = [sys.executable, __file__, "--worker", "--scratch", str(self.scratch),
                   "--memory-mb", str(self.args.memory_mb), "--cpu-seconds", str(self.args.cpu_seconds),
                   "--file-mb", str(self.args.file_mb)]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                        text=True, bufsize=1, start_new_session=True)

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.process = None

    def submit(self, job) -> None:
        """Hands the worker one job: (reader, folder, path, data)."""
        if self.process is None or self.process.poll() is not None:
            self.start()
        self.job, self.started = job, time.monotonic()
        try:
            self.process.stdin.write(f"{job[0]} {job[2]}\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass

    def collect(self):
        """("ok" | "error" | "crash", answer) once the worker has answered or died."""
        line = self.process.stdout.readline()
        if not line:
            code = self.process.wait()
            self.process = None
            return "crash", {"returncode": code}
        answer = json.loads(line)
        return answer["status"], answer

    def printed(self) -> str:
        text = ""
        for name in ("stdout", "stderr"):
            f = self.scratch / name
            if f.exists() and f.stat().st_size:
                text += f"[{name}] " + f.read_bytes()[:200].decode(errors="replace")
                os.truncate(f, 0)
        return text


def normalise(message: str) -> str:
    """A message with paths, numbers and quoted names taken out, to count kinds of errors."""
    message = re.sub(r"/[^\s'\"():,]+", "<path>", message)
    message = re.sub(r"'[^']*'", "'…'", message)
    message = re.sub(r"\d+", "N", message)
    return message[:120]


def parent_main(args) -> None:
    findings = Path(args.findings)
    findings.mkdir(parents=True, exist_ok=True)
    base = Path(tempfile.mkdtemp(prefix="fuzz-readers-"))
    rng = random.Random(args.seed)
    seed_folder = base / "seeds"
    seed_folder.mkdir()
    seeds = make_seeds(seed_folder)
    members = {i: container_members(d) for i, d in enumerate(seeds["tarvik"])}
    readers = [r for r in args.readers.split(",") if r]
    workers = [Worker(args, i, base) for i in range(args.workers)]
    counts = {r: collections.Counter() for r in readers}
    messages = {r: collections.Counter() for r in readers}
    patch_seed = first_patch_seed(base) if "patch" in readers else None
    deadline = time.monotonic() + args.minutes * 60
    turn = 0
    suffixes = {"raw": ".raw", "json": ".json", "tarvik": ".tarvik", "patch": ".patch"}

    def next_job(w):
        nonlocal turn
        turn += 1
        # The reader with the fewest inputs so far: the slow container reader gets the most time.
        reader = min(readers, key=lambda r: counts[r]["inputs"] + pending[r])
        pending[reader] += 1
        data = make_input(reader, seeds, members, patch_seed, rng)
        folder = w.inputs / f"case{turn}"
        folder.mkdir()
        path = folder / ("input" + suffixes[reader])
        path.write_bytes(data)
        w.submit((reader, folder, path, data))

    def finish(w, outcome, answer):
        reader, folder, path, data = w.job
        pending[reader] -= 1
        counts[reader]["inputs"] += 1
        counts[reader][outcome] += 1
        if outcome == "error":
            messages[reader][answer["kind"] + ": " + normalise(answer["message"])] += 1
        left = list(w.tmp.iterdir()) + [p for p in folder.iterdir() if p != path]
        printed = w.printed()
        note = None
        if outcome in ("crash", "hang"):
            note = outcome
        elif left:
            counts[reader]["leftovers"] += 1
            note = "leftover"
        elif "[stderr]" in printed:
            counts[reader]["stderr"] += 1
            note = "stderr"
        if note:
            save_finding(findings, reader, note, data, answer, left, printed, path.suffix)
        for p in left:
            shutil.rmtree(p, ignore_errors=True) if p.is_dir() else p.unlink(missing_ok=True)
        shutil.rmtree(folder, ignore_errors=True)
        w.job = None

    pending = collections.Counter()
    try:
        for w in workers:
            next_job(w)
        while any(w.job for w in workers):
            busy = {w.process.stdout: w for w in workers if w.job and w.process}
            ready, _, _ = select.select(list(busy), [], [], 1.0)
            for stream in ready:
                w = busy[stream]
                finish(w, *w.collect())
                if time.monotonic() < deadline:
                    next_job(w)
            for w in workers:  # overran the time limit: a hang
                if w.job and time.monotonic() - w.started > args.timeout:
                    w.stop()
                    finish(w, "hang", {})
                    if time.monotonic() < deadline:
                        next_job(w)
    finally:
        for w in workers:
            w.stop()
        summary = {"readers": {r: dict(counts[r]) for r in readers},
                   "top_errors": {r: messages[r].most_common(25) for r in readers},
                   "minutes": args.minutes, "workers": args.workers, "seed": args.seed}
        (findings / "summary.json").write_text(json.dumps(summary, indent=1))
        shutil.rmtree(base, ignore_errors=True)
        print(json.dumps(summary["readers"], indent=1))


def first_patch_seed(base: Path) -> bytes:
    """The stored patch of the worker's repository, read through a job that opens it unchanged."""
    import tarvikpa as tp  # noqa: PLC0415

    scratch = base / "patch-seed"
    scratch.mkdir(exist_ok=True)
    old = dict(os.environ)
    try:
        _, target = open_repository(tp, str(scratch))
        return target["seed"]
    finally:
        os.environ.clear()
        os.environ.update(old)


def make_input(reader, seeds, members, patch_seed, rng) -> bytes:
    if reader == "raw":
        return mutate_bytes(rng.choice(seeds["raw"]), rng)
    if reader == "json":
        return mutate_json(rng.choice(seeds["json"]), rng)
    if reader == "tarvik":
        i = rng.randrange(len(seeds["tarvik"]))
        return mutate_container(seeds["tarvik"][i], members[i], rng)
    return mutate_json(patch_seed, rng)


def save_finding(findings: Path, reader, note, data, answer, left, printed, suffix) -> None:
    n = len(list(findings.glob(f"{reader}-{note}-*")))
    if n >= 50:  # enough examples of one kind
        return
    stem = findings / f"{reader}-{note}-{n:03d}"
    stem.with_suffix(suffix).write_bytes(data)
    stem.with_suffix(".txt").write_text(json.dumps({"answer": answer, "left": [str(p) for p in left],
                                                    "printed": printed}, indent=1))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=10.0, help="how long to run")
    parser.add_argument("--workers", type=int, default=2, help="worker processes (one core each)")
    parser.add_argument("--findings", default="fuzz-findings", help="folder for findings and summary.json")
    parser.add_argument("--readers", default=",".join(READERS), help="comma-separated: raw,json,tarvik,patch")
    parser.add_argument("--seed", type=int, default=1, help="random seed")
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds per input before a hang")
    parser.add_argument("--memory-mb", type=int, default=3072, help="address space of a worker")
    parser.add_argument("--cpu-seconds", type=int, default=3600, help="CPU time of a worker")
    parser.add_argument("--file-mb", type=int, default=2048, help="largest file a worker may write")
    parser.add_argument("--pythonpath", default=os.environ.get("PYTHONPATH", str(ROOT / "build" / "cmake")))
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--scratch", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker_main(args)
    else:
        parent_main(args)


if __name__ == "__main__":
    main()
