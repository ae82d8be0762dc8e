"""Sessions beside other processes: concurrent commits into one space, a database another process
keeps locked, and the folders of commits that were killed half way."""

import json
import os
import signal
import sqlite3
import subprocess
import sys
import time

import pytest

import tarvikpa as tp

PASSWORD = "s3cret, not built in"
DEFAULT_SPACE = "0" * 32


@pytest.fixture(autouse=True)
def in_home(home, monkeypatch):
    monkeypatch.chdir(home)


@pytest.fixture
def configured(home, base):
    folder = home / ".tarvik"
    folder.mkdir()
    path = folder / "configuration.json"
    path.write_text(json.dumps({"database": {"path": str(base), "user": "root", "password": PASSWORD}}))
    path.chmod(0o600)
    tp.TarvikDataBase(str(base)).createIfNotExists()
    return path


def grid(session, voltage=110.0):
    session.newGrid("ana", "", "three", 1, 100.0, 50.0)
    nodes = [tp.CalculationNode(nominal_voltage=voltage, time_steps=1) for _ in range(3)]
    for n in nodes:
        session.circuit.addCalculationNode(n)
    session.circuit.addAcLine(tp.AcLine(name="L", calc_node_from=nodes[0], calc_node_to=nodes[1], r=0.01, x=0.1,
                                        time_steps=1))


def rows(base):
    with sqlite3.connect(base / DEFAULT_SPACE / "db.sqlite") as db:
        return {r[0]: r[1] for r in db.execute("SELECT child_id, parent_id FROM models")}


def deltas(base):
    return base / DEFAULT_SPACE / "deltas"


def child(code, *args, env=None):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), **(env or {}))
    process = subprocess.Popen([sys.executable, "-c", code, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               env=environment, text=True)
    assert process.stdout.readline().strip() == "ready"
    return process


# ---- concurrent commits ---------------------------------------------------------------------------

COMMITTER = """
import json, sys, time, tarvikpa as tp
root, worker, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
session = tp.getDefaultSession()
session.open(root, "")
print("ready", flush=True)
sys.stdin.readline()
done = []
for k in range(count):
    voltage = 1000.0 * (worker + 1) + k
    session.circuit.calculation_nodes[0].nominal_voltage = voltage
    start = time.monotonic()
    try:
        saved = session.save("w%d" % worker, str(k))
    except TimeoutError as error:
        done.append({"refused": time.monotonic() - start, "why": str(error)})
        continue
    assert saved.ok, saved.message
    session.open(saved.value, "")  # reads beside the other writers
    assert session.circuit.calculation_nodes[0].nominal_voltage == voltage
    done.append({"id": saved.value, "voltage": voltage})
print(json.dumps(done), flush=True)
"""


def test_four_processes_committing_into_one_space_keep_every_parent(configured, base):
    timeout = 20.0
    session = tp.getDefaultSession()
    grid(session)
    root = session.save("ana", "root").value
    workers = [child(COMMITTER, root, str(w), "30", env={"TARVIK_DB_BUSY_TIMEOUT": str(timeout)}) for w in range(4)]
    for w in workers:
        w.stdin.write("go\n")
        w.stdin.flush()
    results = []
    for w in workers:
        out, _ = w.communicate(timeout=300)
        assert w.returncode == 0
        results.append(json.loads(out.strip().splitlines()[-1]))

    saved = [r for done in results for r in done if "id" in r]
    refused = [r for done in results for r in done if "refused" in r]
    assert all(r["refused"] >= timeout for r in refused), refused  # refused only after the busy timeout
    assert len(saved) + len(refused) == 120
    stored = rows(base)
    assert set(stored) == {root} | {r["id"] for r in saved}  # a refused commit stores nothing
    assert [v for v, parent in stored.items() if parent is None] == [root]
    assert all(parent is None or parent in stored for parent in stored.values())
    assert sorted(p.name for p in deltas(base).iterdir()) == sorted(stored)  # no folder without its row
    for done in results:  # each worker's commits form one line from the root
        ids = [r["id"] for r in done if "id" in r]
        assert [stored[i] for i in ids] == [root] + ids[:-1]
    for r in saved:
        session.open(r["id"], "")
        assert [n.nominal_voltage for n in session.circuit.calculation_nodes] == [r["voltage"], 110.0, 110.0]


# ---- a database that another process keeps locked -------------------------------------------------


@pytest.mark.parametrize("lock", ["EXCLUSIVE", "IMMEDIATE"])
def test_a_locked_database_refuses_the_commit_after_the_timeout_and_stores_nothing(configured, base, monkeypatch,
                                                                                   lock):
    session = tp.getDefaultSession()
    grid(session)
    first = session.save("ana", "v1").value
    monkeypatch.setenv("TARVIK_DB_BUSY_TIMEOUT", "0.3")
    holder = sqlite3.connect(base / DEFAULT_SPACE / "db.sqlite", isolation_level=None)
    holder.execute(f"BEGIN {lock}")
    start = time.monotonic()
    with pytest.raises(TimeoutError, match="is locked by another connection .* busy timeout of 0.3 s "
                                           r"\(TARVIK_DB_BUSY_TIMEOUT\); nothing was read or written"):
        session.save("ana", "v2")
    assert time.monotonic() - start >= 0.3
    if lock == "EXCLUSIVE":  # no read either: a locked read is never taken for "not found"
        with pytest.raises(TimeoutError, match="db.sqlite is locked"):
            session.open(first, "")
    holder.execute("ROLLBACK")
    holder.close()
    assert rows(base) == {first: None}
    assert [p.name for p in deltas(base).iterdir()] == [first]
    second = session.save("ana", "v2")
    assert second.ok and rows(base) == {first: None, second.value: first}


@pytest.mark.parametrize("value", ["0", "-1", "soon", "nan"])
def test_the_busy_timeout_must_be_a_positive_number_of_seconds(configured, monkeypatch, value):
    session = tp.getDefaultSession()
    monkeypatch.setenv("TARVIK_DB_BUSY_TIMEOUT", value)
    with pytest.raises(ValueError, match=f"TARVIK_DB_BUSY_TIMEOUT must be a positive number of seconds.*'{value}'"):
        session.save("ana", "v1")


# ---- commits killed half way ----------------------------------------------------------------------

BLOCKED_COMMIT = """
import sys, tarvikpa as tp
session = tp.getDefaultSession()
session.open(sys.argv[1], "")
session.circuit.calculation_nodes[0].nominal_voltage = 66.0
print("ready", flush=True)
sys.stdin.readline()
session.save("killed", "never recorded")  # waits for the row's lock until it is killed
"""


def wait_for(condition, seconds=30.0):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "the child never got there"
        time.sleep(0.02)


@pytest.mark.parametrize("next_call", ["save", "open"])
def test_the_folder_of_a_killed_commit_goes_with_the_next_save_or_open(configured, base, next_call):
    session = tp.getDefaultSession()
    grid(session)
    first = session.save("ana", "v1").value
    unmarked = deltas(base) / ("ab" * 16)  # a folder no row names and no writer marks: not ours to judge
    unmarked.mkdir()
    writer = child(BLOCKED_COMMIT, first, env={"TARVIK_DB_BUSY_TIMEOUT": "600"})
    holder = sqlite3.connect(base / DEFAULT_SPACE / "db.sqlite", isolation_level=None)
    holder.execute("BEGIN IMMEDIATE")  # readers go on, the child's row waits
    writer.stdin.write("go\n")
    writer.stdin.flush()
    try:
        def folders():
            return {p.name for p in deltas(base).iterdir() if p.is_dir()} - {first, unmarked.name}

        wait_for(lambda: folders() and any(p.name.startswith(".") for p in deltas(base).iterdir()))
        killed = folders().pop()
        session.open(first, "")  # the writer still works: its folder stays
        assert (deltas(base) / killed).is_dir()
    finally:
        writer.send_signal(signal.SIGKILL)
        writer.wait()
    holder.execute("ROLLBACK")
    holder.close()
    if next_call == "save":
        assert session.save("ana", "v2").ok
    else:
        session.open(first, "")
    names = {p.name for p in deltas(base).iterdir()}
    assert killed not in names and not any(n.startswith(".") for n in names)
    assert {first, unmarked.name} <= names
    assert first in rows(base)
