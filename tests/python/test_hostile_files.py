"""Hostile and damaged files: nesting depth, expansion bombs, numbers out of range, leftovers of
killed saves, and errors that say where the fault lies."""

import io
import json
import os
import re
import signal
import subprocess
import sys
import tarfile
import time
import zipfile
from pathlib import Path

import pytest

import tarvikpa as tv
from test_model_files import UUID, circuit_document, container_of

MAX_DEPTH = 512
DEEP = {"limit": "[" * (MAX_DEPTH + 1) + "]" * (MAX_DEPTH + 1), "far": "[" * 100_000 + "]" * 100_000}
NESTED = "values nested deeper than 512 levels"


def grid_with_a_node():
    h = tv.HybridCircuit(UUID, "g", 2, 100.0, 50.0)
    h.addCalculationNode(tv.CalculationNode(nominal_voltage=110.0, time_steps=2))
    return h


def saved_members(work):
    """The entries of a saved container with a node: name -> bytes."""
    tv.saveFile(grid_with_a_node(), str(work / "seed.tarvik"))
    with zipfile.ZipFile(work / "seed.tarvik") as z, tarfile.open(fileobj=io.BytesIO(z.read("data.tar"))) as t:
        files = {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
    (work / "seed.tarvik").unlink()
    return files


def node_entry(files):
    return next(n for n in files if n.startswith("CalculationNode/"))


def with_node_member(files, key, text):
    """The node's document with one member's value replaced by a raw JSON text."""
    name = node_entry(files)
    document = json.loads(files[name])
    assert key in document
    marker = "@@value@@"
    document[key] = marker
    changed = dict(files)
    changed[name] = json.dumps(document).replace(json.dumps(marker), text).encode()
    return changed


OUTSIDE = {
    "version": "3",
    "devices": {
        "Circuit": {"id": UUID, "name": "c", "sbase": 100, "fbase": 50},
        "Bus": [{"id": "B1", "vnom": 110, "is_slack": True}, {"id": "B2", "vnom": 110}],
        "Load": [{"id": "L1", "bus": "B2", "p": 10, "q": 2}],
    },
    "profiles": {"Circuit": {"time": [0, 1]}, "Load": [{"id": "L1", "p": [1, 2], "q": [0, 1]}]},
}


def outside_text(replace=None):
    """The outside document, with the load's "p" profile replaced by a raw JSON text."""
    if replace is None:
        return json.dumps(OUTSIDE)
    document = json.loads(json.dumps(OUTSIDE))
    document["profiles"]["Load"][0]["p"] = "@@value@@"
    return json.dumps(document).replace('"@@value@@"', replace)


# ---- nesting depth ------------------------------------------------------------------------------


@pytest.mark.parametrize("depth", ["limit", "far"])
def test_deep_values_fail_cleanly_in_every_file_reader(work, depth):
    files = saved_members(work)
    cases = [
        ("model.tarvik", lambda p: container_of(p, with_node_member(files, "active", DEEP[depth])),
         RuntimeError, "The model file '.*" + node_entry(files) + "' is not valid JSON: " + NESTED),
        ("outside.json", lambda p: p.write_text(outside_text(DEEP[depth])), RuntimeError,
         r"outside.json' is not valid JSON: " + NESTED + r" at line 1, column \d+"),
        ("outside.ejson3", lambda p: p.write_text(outside_text(DEEP[depth])), RuntimeError,
         r"outside.ejson3' is not valid JSON: " + NESTED),
    ]
    for name, write, kind, message in cases:
        path = work / name
        write(path)
        with pytest.raises(kind, match=message):
            tv.openFile(str(path))
        path.unlink()
    # Nesting up to the limit reads: the profile is then refused for its content, not its depth.
    path = work / "outside.json"
    path.write_text(outside_text("[" * 5 + "]" * 5))
    with pytest.raises(RuntimeError) as caught:
        tv.openFile(str(path))
    assert NESTED not in str(caught.value)


# ---- numbers --------------------------------------------------------------------------------------


def test_a_number_beyond_a_double_reads_as_the_infinity_it_rounds_to(work):
    files = saved_members(work)
    values = {}
    for text in ["Infinity", "1e400", "1" + "0" * 400, "-Infinity", "-1e400", "1e-400", "0"]:
        path = work / "n.tarvik"
        container_of(path, with_node_member(files, "latitude", text))
        values[text] = tv.openFile(str(path)).calculation_nodes[0].latitude
    assert values["1e400"] == values["Infinity"] == values["1" + "0" * 400] == float("inf")
    assert values["-1e400"] == values["-Infinity"] == float("-inf")
    assert values["1e-400"] == values["0"] == 0.0


@pytest.mark.parametrize("text", ["Infinity", "1e400", "NaN"])
def test_the_outside_format_refuses_every_spelling_of_a_non_finite_number(work, text):
    path = work / "grid.ejson3"
    path.write_text(outside_text("[" + text + ", 1]"))
    with pytest.raises(RuntimeError, match=r"grid.ejson3' is not valid JSON: .* at line 1, column \d+$"):
        tv.openFile(str(path))


# ---- expansion bombs ------------------------------------------------------------------------------


def zeros_container(path, size, declared=None):
    """A container whose data.tar is `size` zero bytes; `declared` rewrites the size its headers
    give (a bomb that lies, or one too large to build in a test)."""
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("data.tar", bytes(size))
    if declared is not None:
        data = bytearray(path.read_bytes())
        local = data.index(b"PK\x03\x04")
        central = data.index(b"PK\x01\x02")
        data[local + 22 : local + 26] = declared.to_bytes(4, "little")
        data[central + 24 : central + 28] = declared.to_bytes(4, "little")
        path.write_bytes(bytes(data))


@pytest.mark.parametrize(
    "limit, size, declared, message",
    [
        ("1000000", 4 << 20, None, r"expands to 4194304 bytes, more than the limit of 1000000 bytes "
                                   r"\(TARVIK_MAX_EXPANDED_SIZE raises the limit\)"),
        (None, 1 << 20, (2 << 30) - 1, r"expands to 2147483647 bytes, more than the limit of 1073741824 bytes"),
        (None, 4 << 20, 1000, r"the zip entry data.tar is damaged"),  # decodes to more than it says
    ],
)
def test_an_archive_that_expands_beyond_the_limit_fails_before_writing(work, monkeypatch, limit, size, declared,
                                                                        message):
    if limit is None:
        monkeypatch.delenv("TARVIK_MAX_EXPANDED_SIZE", raising=False)
    else:
        monkeypatch.setenv("TARVIK_MAX_EXPANDED_SIZE", limit)
    path = work / "bomb.tarvik"
    zeros_container(path, size, declared)
    assert path.stat().st_size < 1 << 20
    start = time.monotonic()
    with pytest.raises(RuntimeError, match=message):
        tv.openFile(str(path))
    assert time.monotonic() - start < 0.5


@pytest.mark.parametrize("text", ["ten", "-5", "0", "1e9", " 7"])
def test_a_bad_expansion_limit_is_named(work, monkeypatch, text):
    files = saved_members(work)
    container_of(work / "m.tarvik", files)
    monkeypatch.setenv("TARVIK_MAX_EXPANDED_SIZE", text)
    with pytest.raises(ValueError, match="TARVIK_MAX_EXPANDED_SIZE must be a positive number of bytes"):
        tv.openFile(str(work / "m.tarvik"))
    monkeypatch.setenv("TARVIK_MAX_EXPANDED_SIZE", str(1 << 30))
    assert len(tv.openFile(str(work / "m.tarvik")).calculation_nodes) == 1


# ---- leftovers of killed saves --------------------------------------------------------------------

SAVE_FOREVER = """
import sys, tarvikpa as tv
h = tv.HybridCircuit("", "big", 2000, 100.0, 50.0)
for _ in range(300):
    h.addCalculationNode(tv.CalculationNode(nominal_voltage=110.0, time_steps=2000))
print("ready", flush=True)
while True:
    tv.saveFile(h, sys.argv[1])
"""

WRITER_TAG = r'''
import os


def writer_tag(target_name, pid, start):
    """The tag a writer puts in the names of its leftovers: its process id and start time and a check
    of both, of the user and of the name the leftover stands beside (the first 8 hexadecimal digits
    of a 64-bit FNV-1a hash), so that a name written by hand is never taken for one."""
    h = 0xCBF29CE484222325
    for b in f"{target_name}\n{pid}-{start}\n{os.getuid()}".encode():
        h = ((h ^ b) * 0x100000001B3) & (2**64 - 1)
    return f"{pid}-{start}-{h >> 32:08x}"


def own_start():
    return open("/proc/self/stat").read().rsplit(")", 1)[1].split()[19]
'''
exec(WRITER_TAG)

LEAVE_AND_WAIT = WRITER_TAG + """
import sys
pid, start = os.getpid(), own_start()
work = "tarvik-" + writer_tag("tarvik", pid, start) + "-abc123"
os.makedirs(os.path.join(sys.argv[1], work))
open(os.path.join(sys.argv[1], work, "half.json"), "w").write("{")
open(os.path.join(sys.argv[2], ".m.tarvik." + writer_tag("m.tarvik", pid, start) + "-abc123"), "w").write("PK")
print("ready", flush=True)
sys.stdin.read()
"""


def run_child(code, *args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", code, *args], stdout=subprocess.PIPE, stdin=subprocess.PIPE,
                             env=env, text=True)
    assert child.stdout.readline().strip() == "ready"
    return child


def kill(child):
    child.send_signal(signal.SIGKILL)
    child.wait()


def leftovers(work, tmp):
    return sorted(p.name for p in work.iterdir() if p.name.startswith(".")) + sorted(p.name for p in tmp.iterdir())


@pytest.mark.parametrize("action", ["save", "open"])
def test_leftovers_of_a_killed_writer_are_removed_by_the_next_save_or_open(work, action):
    tmp = Path(os.environ["TMPDIR"])
    tv.saveFile(grid_with_a_node(), str(work / "m.tarvik"))
    before = (work / "m.tarvik").read_bytes()
    child = run_child(LEAVE_AND_WAIT, str(tmp), str(work))
    assert len(leftovers(work, tmp)) == 2
    tv.saveFile(grid_with_a_node(), str(work / "other.tarvik"))  # the writer still runs: kept
    assert len(leftovers(work, tmp)) == 2
    kill(child)
    if action == "save":
        tv.saveFile(grid_with_a_node(), str(work / "m.tarvik"))
    else:
        tv.openFile(str(work / "m.tarvik"))
        assert (work / "m.tarvik").read_bytes() == before
    assert leftovers(work, tmp) == []


def test_names_that_are_not_a_gone_writers_stay(work):
    tmp = Path(os.environ["TMPDIR"])
    pid, start = os.getpid(), own_start()
    reused = int(start) + 1  # the id reused by another process
    keep = [
        f".m.tarvik.{writer_tag('m.tarvik', pid, start)}-abc123",  # this process: a save in progress
        ".m.tarvik.abc123",  # no writer in the name
        ".notes.tarvik.1-2-abcdef",  # the user's own file that merely looks like a leftover
        f".m.tarvik.{pid}-{reused}-abc123",  # a writer's shape of old, without the check
        f".m.tarvik.{writer_tag('other.tarvik', pid, reused)}-abc123",  # the check of another name
        f".m.tarvik.{pid}-{reused}-00000000-abc123",  # a wrong check
        "notes.txt",
    ]
    gone = [f".m.tarvik.{writer_tag('m.tarvik', pid, reused)}-abc123",
            f".m.json.{writer_tag('m.json', pid + 10**7, 1)}-abc123"]  # beside any file
    for name in keep + gone:
        (work / name).write_text("x")
    own_work = f"tarvik-{writer_tag('tarvik', pid, start)}-abc123"
    look_alike = f"tarvik-{pid}-{reused}-abc123"
    (tmp / own_work).mkdir()
    (tmp / look_alike).mkdir()
    (tmp / f"tarvik-{writer_tag('tarvik', pid, reused)}-abc123").mkdir()
    tv.saveFile(grid_with_a_node(), str(work / "m.tarvik"))
    assert sorted(p.name for p in work.iterdir()) == sorted(keep + ["m.tarvik"])
    assert sorted(p.name for p in tmp.iterdir()) == sorted([own_work, look_alike])
    (tmp / own_work).rmdir()
    (tmp / look_alike).rmdir()


def test_saves_killed_at_any_moment_leave_the_old_or_new_model_and_no_leftovers(work):
    tmp = Path(os.environ["TMPDIR"])
    target = work / "big.tarvik"
    tv.saveFile(grid_with_a_node(), str(target))
    for delay in (0.05, 0.2, 0.4, 0.7):
        child = run_child(SAVE_FOREVER, str(target))
        time.sleep(delay)
        kill(child)
        nodes = len(tv.openFile(str(target)).calculation_nodes)  # the open collects too
        assert nodes in (1, 300)
        assert leftovers(work, tmp) == []


# ---- errors that say where ------------------------------------------------------------------------


def test_saving_into_a_missing_folder_is_a_file_not_found_error(work):
    with pytest.raises(FileNotFoundError, match="cannot open zip file .*no/g.tarvik: the folder .*no does not exist"):
        tv.saveFile(grid_with_a_node(), str(work / "no" / "g.tarvik"))
    assert list(work.iterdir()) == []


def test_faults_in_a_container_name_its_entry_and_member(work):
    files = saved_members(work)
    entry = node_entry(files)
    cases = [
        (with_node_member(files, "latitude", '"high"'), RuntimeError, "member 'latitude': not a number"),
        (with_node_member(files, "active", '{"type": "sparse", "size": 2, "base": 1, "indptr": [9], "data": [0]}'),
         Exception, ""),
        ({**files, entry: b'{"uuid": '}, RuntimeError, "is not valid JSON: .* at line 1, column 10"),
    ]
    for changed, kind, message in cases:
        container_of(work / "bad.tarvik", changed)
        with pytest.raises(kind) as caught:
            tv.openFile(str(work / "bad.tarvik"))
        text = str(caught.value)
        assert entry in text, text
        assert "tarvik-" not in text.replace("bad.tarvik", ""), text  # no path into the work folder
        if message:
            assert any(part for part in [message] if __import__("re").search(message, text)), text


@pytest.mark.parametrize(
    "change, kind, message",
    [
        (lambda d: d.pop("profiles"), RuntimeError,
         r'^rapidjson internal assertion failure: IsObject\(\): the document has no "profiles" object '
         r'\(at the category "Bus" of "devices", in the file \'.*grid.json\'\)$'),
        (lambda d: d["devices"]["Bus"][1].update(vnom="high"), RuntimeError,
         r'IsNumber\(\): expected a number, found a text \(at member "vnom", the item "B2", the category "Bus" of '
         r'"devices", in the file \'.*grid.json\'\)$'),
        (lambda d: d["devices"]["Load"][0].update(bus="B9"), IndexError,
         r"^invalid map<K, T> key: no item with the id 'B9' \(at the item \"L1\", the category \"Load\""),
        (lambda d: d["profiles"]["Load"][0].update(q="x"), RuntimeError,
         r'at member "q", the profiles of the item "L1", the category "Load" of "devices", '
         r'in the file \'.*grid.json\'\)$'),
    ],
)
def test_faults_in_an_outside_document_name_the_category_item_and_member(work, change, kind, message):
    document = json.loads(json.dumps(OUTSIDE))
    change(document)
    path = work / "grid.json"
    path.write_text(json.dumps(document))
    with pytest.raises(kind, match=message):
        tv.openFile(str(path))


def replaced(path, value):
    """A change that sets the member at the path (keys and indices) of the document to value."""
    def change(document):
        target = document
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value
    return change


BUS = ("devices", "Bus", 1)
WRONG_TYPES = [
    # (change, what the message says is wrong, where)
    (replaced(("version",), 3), r"^Json version not supported :/", ""),
    (replaced(("devices",), []), r"IsObject\(\): expected an object, found an array", 'the section "devices"'),
    (replaced(("profiles",), "p"), r"IsObject\(\): expected an object, found a text", 'the section "profiles"'),
    (replaced(("profiles", "Circuit"), 5), r"IsObject\(\): expected an object, found a number",
     'the section "Circuit" of "profiles"'),
    (lambda d: d["profiles"].pop("Circuit"), r'false: the section "profiles" has no "Circuit" member', ""),
    (replaced(("profiles", "Circuit", "time"), "now"), r"IsArray\(\): expected an array, found a text",
     'member "time"'),
    (replaced(("devices", "Circuit"), [1]), r"IsObject\(\): expected an object, found an array",
     'the category "Circuit"'),
    (replaced(("devices", "Circuit", "sbase"), "100"), r"IsNumber\(\): expected a number, found a text",
     'member "sbase", the category "Circuit"'),
    (replaced(("devices", "Circuit", "name"), None), r"IsString\(\): expected a text, found null", 'member "name"'),
    (replaced(("devices", "Bus"), {}), r"IsArray\(\): expected an array, found an object",
     'the list of items, the category "Bus"'),
    (replaced(BUS, 7), r"IsObject\(\): expected an object, found a number", 'the item 1, the category "Bus"'),
    (replaced(BUS + ("id",), 2), r"IsString\(\): expected a text, found a number", 'member "id", the item 1'),
    (replaced(BUS + ("vnom",), [110]), r"IsNumber\(\): expected a number, found an array",
     'member "vnom", the item "B2"'),
    (replaced(BUS + ("is_slack",), "yes"), r"IsBool\(\): expected true or false, found a text",
     'member "is_slack", the item "B2"'),
    (replaced(("devices", "Load", 0, "bus"), 2), r"IsString\(\): expected a text, found a number",
     'member "bus", the item "L1", the category "Load"'),
    (replaced(("profiles", "Load"), {}), r"IsArray\(\): expected an array, found an object",
     'the profiles of the category, the category "Load"'),
    (replaced(("profiles", "Load", 0), 1), r"IsObject\(\): expected an object, found a number",
     'the element 0, the profiles of the category'),
    (lambda d: d["profiles"]["Load"][0].pop("id"), r'IsString\(\): the member "id" is missing', "the element 0"),
    (lambda d: d["devices"].update(Transformer=[{"id": "T", "bus_from": "B1", "bus_to": "B2", "tap_module": "1"}]),
     r"IsNumber\(\): expected a number, found a text", 'member "tap_module", the item "T", the category "Transformer"'),
    (lambda d: d["devices"].update(VSC=[{"id": "V", "bus_from": "B1", "bus_to": "B2", "control_mode": -3}]),
     r"IsUint\(\): expected an unsigned 32-bit integer, found a number -3", 'member "control_mode", the item "V"'),
]


@pytest.mark.parametrize("change, problem, place", WRONG_TYPES)
def test_a_value_of_the_wrong_type_names_the_file_place_and_what_was_expected(work, change, problem, place):
    document = json.loads(json.dumps(OUTSIDE))
    change(document)
    path = work / "grid.json"
    path.write_text(json.dumps(document))
    with pytest.raises(RuntimeError) as caught:
        tv.openFile(str(path))
    text = str(caught.value)
    assert re.search(problem, text), text
    assert place in text, text
    assert text.count(f"in the file '{path}'") == 1, text
    assert not re.fullmatch(r"rapidjson internal assertion failure: \w+\(\)", text)


def every_path(value, path=()):
    """The path of every value in the document, containers included, the root excluded."""
    children = value.items() if isinstance(value, dict) else enumerate(value) if isinstance(value, list) else ()
    for key, child in children:
        yield path + (key,)
        yield from every_path(child, path + (key,))


RICH = json.loads(json.dumps(OUTSIDE))
RICH["devices"].update({
    "Area": [{"id": "A1", "name": "a"}],
    "Generator": [{"id": "G1", "bus": "B1", "p": 5, "is_controlled": True}],
    "Line": [{"id": "LN1", "bus_from": "B1", "bus_to": "B2", "r": 0.01, "x": 0.1, "rate": 100}],
    "Transformer": [{"id": "T1", "bus_from": "B1", "bus_to": "B2", "tap_module": 1.02, "tap_angle": 0.1}],
    "VSC": [{"id": "V1", "bus_from": "B1", "bus_to": "B2", "control_mode": 3}],
    "Contingency Group": [{"id": "CG", "name": "g"}],
    "Contingency": [{"id": "C1", "group": "CG", "device_uuid": "LN1", "prop": "active", "value": 0}],
})
RICH["profiles"]["Generator"] = [{"id": "G1", "p": [1, 2]}]
OTHER_TYPES = [None, True, 7, -1.5, "x", [], [1], {}, {"k": 1}]


def test_any_value_of_any_type_anywhere_gives_an_error_that_names_the_file_and_place(work):
    path = work / "grid.json"
    path.write_text(json.dumps(RICH))
    tv.openFile(str(path))  # the document itself reads
    failures = 0
    for where in every_path(RICH):
        for other in OTHER_TYPES:
            document = json.loads(json.dumps(RICH))
            replaced(where, other)(document)
            path.write_text(json.dumps(document))
            try:
                tv.openFile(str(path))
            except (RuntimeError, ValueError, IndexError) as e:
                failures += 1
                text = str(e)
                assert text.count(f"'{path}'") == 1, (where, other, text)
                # The library's check alone names nothing: what was expected follows it.
                words = text.split(" (")[0]
                if words.startswith("rapidjson internal assertion failure:"):
                    assert any(w in words for w in ("expected", "has no", "is missing", "not a JSON object")), \
                        (where, other, text)
    assert failures > 100


@pytest.mark.parametrize("root, found", [("[1, 2]", "an array"), ("7", "a number"), ('"grid"', "a text"),
                                         ("null", "null")])
@pytest.mark.parametrize("extension", [".json", ".ejson3"])
def test_a_document_that_is_no_object_names_its_type_and_file(work, root, found, extension):
    path = work / ("grid" + extension)
    path.write_text(root)
    with pytest.raises(RuntimeError, match=r"^rapidjson internal assertion failure: IsObject\(\): the document is not a "
                                           f"JSON object but {found} \\(in the file '.*grid\\{extension}'\\)$"):
        tv.openFile(str(path))


def test_an_index_file_that_leaves_out_a_device_names_itself_and_the_uuid(work):
    grid = grid_with_a_node()
    grid.addCalculationNode(tv.CalculationNode(nominal_voltage=20.0, time_steps=2))
    kept, left_out = [n.uuid for n in grid.calculation_nodes]
    tv.saveFile(grid, str(work / "seed.tarvik"))
    with zipfile.ZipFile(work / "seed.tarvik") as z, tarfile.open(fileobj=io.BytesIO(z.read("data.tar"))) as t:
        files = {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
    [index] = [n for n in files if n.endswith("CalculationNode.json")]
    files[index] = json.dumps([kept]).encode()
    container_of(work / "bad.tarvik", files)
    with pytest.raises(IndexError, match=r"^.*CalculationNode\.json: invalid unordered_map<K, T> key: the index file "
                                         f"does not list the uuid '{left_out}'$"):
        tv.openFile(str(work / "bad.tarvik"))


@pytest.mark.parametrize("index, words", [
    ("{}", r"IsArray\(\) \(an index file holds an array of uuids, not an object\)"),
    ('["x", 7]', r"IsString\(\) \(an index file holds an array of uuids; element 1 is a number\)"),
])
def test_an_index_file_of_the_wrong_shape_names_itself_and_what_it_holds(work, index, words):
    files = saved_members(work)
    [name] = [n for n in files if n.endswith("CalculationNode.json")]
    container_of(work / "bad.tarvik", {**files, name: index.encode()})
    with pytest.raises(RuntimeError, match=r"CalculationNode\.json: rapidjson internal assertion failure: " + words):
        tv.openFile(str(work / "bad.tarvik"))


@pytest.mark.parametrize("extension", [".json", ".ejson3"])
def test_text_that_is_no_utf8_reaches_python_escaped_in_the_error_it_belongs_to(work, extension):
    document = json.loads(json.dumps(OUTSIDE))
    document["version"] = "3"
    document["devices"]["Load"][0]["bus"] = "@@bus@@"
    path = work / ("grid" + extension)
    path.write_bytes(json.dumps(document).encode().replace(b"@@bus@@", b"B\xff\xfe"))
    with pytest.raises(IndexError, match=r"^invalid map<K, T> key: no item with the id 'B\\xff\\xfe' \(at the item "
                                         r'"L1", the category "Load" of "devices", in the file '):
        tv.openFile(str(path))


def test_invalid_json_names_the_file_line_and_column(work):
    path = work / "grid.json"
    path.write_text('{\n  "version": "3",\n  "devices": {,}\n}')
    with pytest.raises(RuntimeError, match=r"^rapidjson internal assertion failure: IsObject\(\) \(The file '.*grid.json' "
                                           r"is not valid JSON: Missing a name for object member at line 3, column 15\)$"):
        tv.openFile(str(path))


# ---- stored version patches ---------------------------------------------------------------------

PASSWORD = "hostile files only"


@pytest.fixture
def session(home, monkeypatch):
    monkeypatch.chdir(home)
    folder = home / ".tarvik"
    folder.mkdir(mode=0o700)
    config = folder / "configuration.json"
    config.write_text(json.dumps({"database": {"path": str(home / "repo"), "user": "root", "password": PASSWORD}}))
    config.chmod(0o600)
    tv.TarvikDataBase(str(home / "repo")).createIfNotExists()
    return tv.getDefaultSession()


def second_version(session, home):
    """A grid saved twice (its one node's voltage changed): the second version and its patch file."""
    session.newGrid("ana", "", "g", 1, 100.0, 50.0)
    node = tv.CalculationNode(nominal_voltage=110.0, time_steps=1)
    session.circuit.addCalculationNode(node)
    session.save("ana", "v1")
    node.nominal_voltage = 132.0
    second = session.save("ana", "v2").value
    [stored] = list((home / "repo").rglob(f"{second}/**/*.patch"))
    return second, stored


def test_an_operation_name_that_is_no_utf8_is_named_escaped(session, home):
    second, stored = second_version(session, home)
    stored.write_bytes(b'[{"op": "x\xff", "path": "/nominal_voltage", "value": 1}]')
    with pytest.raises(RuntimeError, match=r"operation valuex\\xff is invalid$") as caught:
        session.open(second, "")
    assert str(stored) in str(caught.value)


@pytest.mark.parametrize(
    "patch, message",
    [
        (DEEP["far"], NESTED),
        ('[{"op": "replace", "path": "/nominal_voltage", "value": ' + DEEP["limit"] + "}]", NESTED),
        ('[{"op": "replace", "path": "/nominal_voltage", "value": 1', "Missing a comma or '}' .* at line 1, column"),
        ('{"op": "replace"}', ".patch"),
    ],
)
def test_a_damaged_version_patch_names_its_file(session, home, patch, message):
    second, stored = second_version(session, home)
    stored.write_text(patch)
    with pytest.raises(Exception, match=message) as caught:
        session.open(second, "")
    assert str(stored) in str(caught.value)


# ---- the first fault in reading order wins --------------------------------------------------------


def grid_of_nodes(count):
    h = tv.HybridCircuit(UUID, "g", 2, 100.0, 50.0)
    for _ in range(count):
        h.addCalculationNode(tv.CalculationNode(nominal_voltage=110.0, time_steps=2))
    return h


@pytest.mark.parametrize(
    "faults, first",
    [
        # A member fault before a later file that does not parse: the member fault is met first.
        ({3: ("latitude", '"high"'), 40: None}, 3),
        ({5: None, 6: ("latitude", '"high"')}, 5),
        # Past the first batch of files read together.
        ({66: None, 90: ("latitude", '"high"')}, 66),
        ({70: ("latitude", '"high"'), 71: None}, 70),
    ],
)
def test_of_several_faulty_documents_the_first_in_uuid_order_is_reported(work, faults, first):
    tv.saveFile(grid_of_nodes(100), str(work / "seed.tarvik"))
    with zipfile.ZipFile(work / "seed.tarvik") as z, tarfile.open(fileobj=io.BytesIO(z.read("data.tar"))) as t:
        files = {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
    nodes = sorted(n for n in files if n.startswith("CalculationNode/"))  # the reading order
    for k, fault in faults.items():
        if fault is None:
            files[nodes[k]] = b'{"uuid": '
        else:
            document = json.loads(files[nodes[k]])
            document[fault[0]] = "@@"
            files[nodes[k]] = json.dumps(document).replace('"@@"', fault[1]).encode()
    container_of(work / "bad.tarvik", files)
    with pytest.raises(RuntimeError) as caught:
        tv.openFile(str(work / "bad.tarvik"))
    assert nodes[first] in str(caught.value), str(caught.value)
    for k in faults:
        if k != first:
            assert nodes[k] not in str(caught.value)
