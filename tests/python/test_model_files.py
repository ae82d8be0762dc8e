"""openFile, saveFile and FileHandler on the .tarvik container, checked with zipfile and tarfile."""
import io
import json
import math
import os
import stat
import tarfile
import zipfile

import numpy as np
import pytest

import tarvikpa as tv

STORED_TYPES = [
    "HybridCircuit", "Area", "Country", "Community", "Region", "Municipality", "Zone", "DeviceTechnology",
    "Substation", "VoltageLevel", "BusBar", "ContingenciesGroup", "Contingency", "InvestmentGroup",
    "Investment", "ConnectivityNode", "CalculationNode", "Load", "Generator", "Battery", "Capacitor",
    "CapacitorBank", "ExternalGrid", "PowerElectronicsInjection", "AcDcConverter", "DcLine", "AcLine",
    "CircuitBreaker", "HvdcLine", "SeriesReactance", "Transformer2W", "Transformer2WFull",
    "Transformer2WPhaseShifter", "Transformer2WVoltageRegulator", "Transformer3W", "Upfc",
]
UUID = "0123456789abcdef0123456789abcdef"


def circuit():
    h = tv.HybridCircuit(UUID, "grid \"one\"\n", 3, 250.0, 60.0)
    h.comment = "tab\there / ünï"
    h.time_array = np.array([10, 20, 1 << 40], dtype=np.uint64)
    return h


def tar_of(container):
    with zipfile.ZipFile(container) as z:
        return z.read("data.tar")


def members(tar_bytes):
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as tar:
        return {m.name: (m, tar.extractfile(m).read()) for m in tar.getmembers()}


def container_of(path, files, method=zipfile.ZIP_LZMA, fmt=tarfile.USTAR_FORMAT, extra_members=()):
    """A container written by zipfile around a tar written by tarfile: files maps names to bytes."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=fmt) as tar:
        for member in extra_members:
            tar.addfile(member)
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    with zipfile.ZipFile(path, "w", compression=method) as z:
        z.writestr("data.tar", buffer.getvalue())


def circuit_document(uuid=UUID, **members):
    doc = {"uuid": uuid, "name": "n", "comments": "", "Sbase": 100.0, "fBase": 50.0, "time_array": [0]}
    doc.update(members)
    return json.dumps(doc).encode()


def test_saved_container_layout(work):
    path = work / "case.tarvik"
    assert tv.saveFile(circuit(), str(path)) is None
    with zipfile.ZipFile(path) as z:
        assert z.namelist() == ["data.tar"]
        info = z.getinfo("data.tar")
        assert info.compress_type == 14
        raw = path.read_bytes()[info.header_offset + 30 + len("data.tar"):]
        assert raw[2:4] == b"\x05\x00"
    tar_bytes = tar_of(path)
    assert tar_bytes.endswith(b"\0" * 1024)
    entries = members(tar_bytes)
    expected = {f"{t}.json" for t in STORED_TYPES} | {f"HybridCircuit/{UUID}.json"}
    assert set(entries) == expected
    names = list(entries)
    assert names == sorted(names)
    for name, (info, data) in entries.items():
        assert (info.mode, info.uid, info.mtime, info.type) == (0o664, 0, 0, tarfile.REGTYPE)
        if name == "HybridCircuit.json":
            assert data == f'["{UUID}"]'.encode()
        elif name.count("/") == 0:
            assert data == b"[]"
    document = entries[f"HybridCircuit/{UUID}.json"][1]
    assert document == (
        b'{"uuid":"' + UUID.encode() + b'","name":"grid \\"one\\"\\n","comments":"tab\\there / \xc3\xbcn\xc3\xaf",'
        b'"Sbase":250.0,"fBase":60.0,"time_array":[10,20,1099511627776]}')
    assert list(json.loads(document)) == ["uuid", "name", "comments", "Sbase", "fBase", "time_array"]


def test_open_returns_the_saved_circuit_and_saving_twice_gives_the_same_bytes(work):
    path = work / "case.tarvik"
    tv.saveFile(grid=circuit(), fileName=str(path))
    first = path.read_bytes()
    h = tv.openFile(fileName=str(path))
    assert isinstance(h, tv.HybridCircuit)
    assert (h.uuid, h.name, h.comment, h.Sbase, h.Fbase) == (UUID, "grid \"one\"\n", "tab\there / ünï", 250.0, 60.0)
    assert list(h.time_array) == [10, 20, 1 << 40] and h.time_steps == 3
    tv.saveFile(h, str(path))
    assert path.read_bytes() == first
    handler = tv.FileHandler()
    handler.save(h, str(work / "b.tarvik"))
    assert (work / "b.tarvik").read_bytes() == first
    assert handler.open(str(work / "b.tarvik"), nt=5).uuid == UUID
    assert sorted(p.name for p in work.iterdir()) == ["b.tarvik", "case.tarvik"]


def test_non_finite_bases_round_trip_as_tokens(work):
    h = circuit()
    h.Sbase = math.nan
    h.Fbase = -math.inf
    path = work / "nan.tarvik"
    tv.saveFile(h, str(path))
    document = members(tar_of(path))[f"HybridCircuit/{UUID}.json"][1]
    assert b'"Sbase":NaN,"fBase":-Infinity' in document
    back = tv.openFile(str(path))
    assert math.isnan(back.Sbase) and back.Fbase == -math.inf


@pytest.mark.parametrize("method", [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA])
def test_foreign_container_opens(work, method):
    folder = tarfile.TarInfo("./")
    folder.type = tarfile.DIRTYPE
    files = {"./HybridCircuit.json": f'["{UUID}"]'.encode(),
             "HybridCircuit\\" + UUID + ".json": circuit_document(time_array=[5, 6])}
    path = work / "foreign.tarvik"
    container_of(path, files, method, extra_members=[folder])
    h = tv.openFile(str(path))
    assert (h.uuid, list(h.time_array)) == (UUID, [5, 6])


def test_saving_over_containers_and_other_files(work):
    path = work / "c.tarvik"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("readme.txt", b"kept")
        z.writestr("data.tar", b"old")
    os.chmod(path, 0o600)
    tv.saveFile(circuit(), str(path))
    with zipfile.ZipFile(path) as z:
        assert z.read("readme.txt") == b"kept"
        assert f"HybridCircuit/{UUID}.json" in members(z.read("data.tar"))
    assert stat.S_IMODE(path.stat().st_mode) == 0o600

    # Files and folders bearing the work names beside the container stay as they were.
    for name in ("c", "c_temp", "c.tarvik.tar", "c.tarvik_dec.tar", "c.tarvik.tmp"):
        (work / name).write_text("mine")
    tv.saveFile(circuit(), str(path))
    assert tv.openFile(str(path)).uuid == UUID
    for name in ("c", "c_temp", "c.tarvik.tar", "c.tarvik_dec.tar", "c.tarvik.tmp"):
        assert (work / name).read_text() == "mine"

    other = work / "text.tarvik"
    other.write_bytes(b"plain text")
    tv.saveFile(circuit(), str(other))
    assert tv.openFile(str(other)).uuid == UUID


def test_open_and_save_failures(work, capsys):
    missing = work / "missing.tarvik"
    with pytest.raises(FileNotFoundError, match=r"^File not found :\( -> " + str(missing) + "$"):
        tv.openFile(str(missing))
    with pytest.raises(FileNotFoundError):
        tv.FileHandler().open(str(work / "x.foo"))
    assert capsys.readouterr().out == ""

    cases = {
        "CASE.TARVIK": b"x", "noext": b"x", "grid.rAw": b"x",
        "grid.json": b'{"version": "3"}', "num.json": b'{"version": 3}', "float.json": b'{"version": "3.0"}',
        "nover.json": b'{"devices": {}}', "list.json": b"[1]", "bad.json": b"{", "grid.ejson3": b"{}", "grid.RaW": b"x",
    }
    for name, data in cases.items():
        (work / name).write_bytes(data)
    expected = {
        "CASE.TARVIK": r"File type not supported \.TARVIK \(in the file '.*CASE\.TARVIK'; the readers take "
                       r"\.tarvik, \.json, \.ejson3 and \.raw\)$",
        "noext": r"File type not supported \(no extension\) \(in the file '.*noext';",
        "grid.rAw": "File type not supported .rAw",
        "grid.json": r"Json file does not contain devices :\(",
        "num.json": "Json version not supported :/", "float.json": "Json version not supported :/",
        "nover.json": r"Unrecognized json file :\(", "list.json": r"rapidjson internal assertion failure: IsObject\(\)",
        "bad.json": r"rapidjson internal assertion failure: IsObject\(\)",
        "grid.ejson3": r"Json file does not contain devices :\(",
    }
    for name, message in expected.items():
        with pytest.raises(RuntimeError, match="^" + message):
            tv.openFile(str(work / name))
    # Any spelling of .raw goes to the RAW reader, which names the line it cannot read.
    with pytest.raises(ValueError, match=r"^not a PSS/E RAW file: line 1 should be the case identification .* \(in the file '.*grid\.RaW'\)$"):
        tv.openFile(str(work / "grid.RaW"))

    for name, extension in [("g.json", r"\.json"), ("g.TARVIK", r"\.TARVIK"), ("g", r"\(no extension\)")]:
        with pytest.raises(RuntimeError, match="^File type not supported " + extension +
                           f" \\(in the file '.*/{name}'; only \\.tarvik is written\\)$"):
            tv.saveFile(circuit(), str(work / name))
        assert not (work / name).exists()
    with pytest.raises(FileNotFoundError, match="cannot open zip file .* does not exist"):
        tv.saveFile(circuit(), str(work / "no" / "g.tarvik"))
    with pytest.raises(TypeError):
        tv.openFile(str(work / "g.tarvik"), nt=-1)
    assert int(tv.ProfileStrategyEmbedded) == 0 and int(tv.ProfileStrategy.ProfileStrategyFile) == 1


def saved_with_a_load(path):
    """A container of one node and one load; returns its tar members."""
    h = tv.HybridCircuit(UUID, "g", 2, 100.0, 50.0)
    node = tv.CalculationNode(nominal_voltage=110.0, time_steps=2)
    h.addCalculationNode(node)
    h.addLoad(tv.Load(name="L1", calc_node=node, time_steps=2))
    tv.saveFile(h, str(path))
    return {name: data for name, (member, data) in members(tar_of(path)).items() if member.isfile()}


def load_document(files):
    return next(name for name in files if name.split("/")[-2:-1] == ["Load"] and name.endswith(".json"))


def with_load_text(files, edit):
    name = load_document(files)
    return dict(files, **{name: edit(files[name].decode()).encode()})


def test_file_errors_name_the_file_and_what_is_wrong(work, monkeypatch):
    (work / "a folder.tarvik").mkdir()
    raw = work / "grid.raw"
    raw.write_text("0, 100, 33\nT1\nT2\n0 / END OF BUS DATA\nQ\n")
    renamed = work / "grid.tarvik"
    renamed.write_bytes(raw.read_bytes())
    files = saved_with_a_load(work / "good.tarvik")
    container_of(work / "number.tarvik", with_load_text(files, lambda t: json.dumps(dict(json.loads(t), P=5))))
    container_of(work / "twice.tarvik", with_load_text(files, lambda t: t.replace('{', '{"name":"again",', 1)))
    cases = [
        (work / "missing.raw", FileNotFoundError, r"^File not found :\( -> .*missing\.raw$"),
        (work / "a folder.tarvik", RuntimeError,
         r"^File type not supported \.tarvik \(the path '.*a folder\.tarvik' is a folder, not a grid file\)$"),
        (renamed, RuntimeError, r"^file is not contained in zip file: .*grid\.tarvik is not a ZIP archive \(a model "
                                r"container, \.tarvik, is one\)$"),
        (work / "number.tarvik", RuntimeError, r"number\.tarvik: .*Load/.*\.json: member 'P': Not an array! :\($"),
        (work / "twice.tarvik", RuntimeError,
         r"twice\.tarvik: .*Load/.*\.json' holds the key \"name\" twice in one object$"),
    ]
    for path, kind, message in cases:
        with pytest.raises(kind, match=message):
            tv.openFile(str(path))
    monkeypatch.setenv("TMPDIR", str(work / "gone"))
    for call in (lambda: tv.openFile(str(work / "good.tarvik")), lambda: tv.saveFile(circuit(), str(work / "new.tarvik"))):
        with pytest.raises(RuntimeError, match=r"^The folder for temporary files cannot be used \(TMPDIR is '.*gone'\): "
                                               r".* \(in the file '.*(good|new)\.tarvik'\)$"):
            call()


def test_damaged_model_folders_fail_to_open(work):
    index = f'["{UUID}"]'.encode()
    doc_path = f"HybridCircuit/{UUID}.json"
    cases = [
        ({"HybridCircuit.json": b"[]"}, "model folder holds no HybridCircuit document"),
        ({"HybridCircuit.json": index, doc_path: circuit_document(),
          "HybridCircuit/ffffffffffffffffffffffffffffffff.json": circuit_document("f" * 32)},
         "model folder holds more than one HybridCircuit document"),
        ({"HybridCircuit.json": index, doc_path: b'{"uuid": '}, UUID + r"\.json"),
        ({"HybridCircuit.json": index, doc_path: circuit_document(), "Area.json": b'{"a": 1}'}, r"IsArray\(\)"),
        ({"HybridCircuit.json": index, doc_path: circuit_document(), "Area.json": b'[1]'}, r"IsString\(\)"),
        ({"HybridCircuit.json": index, doc_path: circuit_document(),
          f"HybridCircuit/{UUID}.patch": b"[]"}, "holds two files of the device '" + UUID),
        ({"HybridCircuit.json": index, doc_path: circuit_document()[:-1] + b', "Sbase": 1}'},
         r"bad\.tarvik: .*HybridCircuit/" + UUID + r"\.json' holds the key \"Sbase\" twice in one object$"),
        ({"HybridCircuit.json": index, doc_path: circuit_document(comments={"a": 1, "b": {"c": 1}}).replace(b'"c": 1', b'"c": 1, "c": 2')},
         r"holds the key \"c\" twice in one object \(at \"/comments/b\"\)$"),
    ]
    for files, message in cases:
        path = work / "bad.tarvik"
        container_of(path, files)
        with pytest.raises(RuntimeError, match=message):
            tv.openFile(str(path))
    assert sorted(p.name for p in work.iterdir()) == ["bad.tarvik"]


def test_uuids_that_cannot_name_a_file_fail_the_save_before_anything_is_written(work):
    for uuid in ["", ".", "..", "a/b", "a\\b", "x" * 65]:
        h = circuit()
        area = tv.Area(uuid, "", "area", 3)  # the record keeps the uuid as given
        area.uuid = uuid
        h.addArea(area)
        with pytest.raises(RuntimeError, match="Area"):
            tv.saveFile(h, str(work / "u.tarvik"))
        assert not (work / "u.tarvik").exists()
    h = circuit()
    area = tv.Area("a" * 32, "", "area", 3)
    h.addArea(area)
    with pytest.raises(ValueError, match="already in the grid"):  # a grid never holds one twice
        h.addArea(area)
    tv.saveFile(h, str(work / "u.tarvik"))
    assert [p.name for p in work.iterdir()] == ["u.tarvik"]


def stray_node_in_load(listed, stray):
    return "Load", "calc_node", tv.Load(name="d", calc_node=stray, time_steps=3, P=1.0)


def stray_node_at_one_step(listed, stray):
    nodes = tv.CalculationNodeProfile(3, listed)  # sparse: the listed node, the stray one at t = 2
    nodes[2] = stray
    load = tv.Load(name="d", calc_node=listed, time_steps=3, P=1.0)
    load.calc_node = nodes
    return "Load", "calc_node", load


def stray_node_at_line_end(listed, stray):
    return "AcLine", "calc_node_to", tv.AcLine(name="d", calc_node_from=listed, calc_node_to=stray, time_steps=3)


def stray_node_at_third_winding(listed, stray):
    return "Transformer3W", "calc_node_3", tv.Transformer3W(
        name="d", time_steps=3, calc_node_1=listed, calc_node_2=listed, calc_node_3=stray, V1=10.0, V2=10.0, V3=10.0)


@pytest.mark.parametrize("build", [stray_node_in_load, stray_node_at_one_step, stray_node_at_line_end,
                                   stray_node_at_third_winding])
def test_a_node_outside_the_node_list_fails_the_save_and_keeps_the_old_file(work, build):
    """Reopening resolves node profiles against the node list: such a file could not be opened."""
    path = work / "g.tarvik"
    h = circuit()
    listed = tv.CalculationNode(name="listed", time_steps=3, nominal_voltage=10.0)
    stray = tv.CalculationNode(name="stray", time_steps=3, nominal_voltage=10.0)
    h.addCalculationNode(listed)
    tv.saveFile(h, str(path))
    before = path.read_bytes()
    kind, key, device = build(listed, stray)
    {"Load": h.addLoad, "AcLine": h.addAcLine, "Transformer3W": h.addTransformers3w}[kind](device)
    with pytest.raises(ValueError) as raised:
        tv.saveFile(h, str(path))
    assert str(raised.value) == (
        f"cannot save the {kind} 'd' (uuid '{device.uuid}'): its {key} names the calculation node 'stray' "
        f"(uuid '{stray.uuid}'), which is not in the circuit's calculation nodes (in the file '{path}')")
    assert path.read_bytes() == before
    with pytest.raises(ValueError):
        tv.saveFile(h, str(work / "new.tarvik"))
    assert not (work / "new.tarvik").exists()
    # Listed, the node is stored and the file opens again.
    h.addCalculationNode(stray)
    tv.saveFile(h, str(path))
    assert stray.uuid in [n.uuid for n in tv.openFile(str(path)).calculation_nodes]


def test_patch_files_in_a_container_are_replayed(work):
    """A load whose only file is a patch: its history from a null document."""
    load = "1" * 32
    base = {"HybridCircuit.json": f'["{UUID}"]'.encode(), f"HybridCircuit/{UUID}.json": circuit_document(),
            "Load.json": f'["{load}"]'.encode()}
    history = [{"op": "add", "path": "", "value": {"uuid": load, "name": "first", "time_steps": 1,
                                                   "P": {"type": "dense", "data": [5.0]}}},
               {"op": "replace", "path": "/name", "value": "patched"},
               {"op": "replace", "path": "/P/data/0", "value": 7.5}]
    deletion = {"op": "replace", "path": "", "value": None}
    path = work / "p.tarvik"
    container_of(path, {**base, f"Load/{load}.patch": json.dumps(history).encode()})
    loads = tv.openFile(str(path)).loads
    assert [(x.uuid, x.name, list(x.P)) for x in loads] == [(load, "patched", [7.5])]
    container_of(path, {**base, f"Load/{load}.patch": json.dumps(history + [deletion]).encode()})
    assert list(tv.openFile(str(path)).loads) == []
    container_of(path, {**base, f"Load/{load}.patch": b'[{"op":"replace","path":"/x","value":1}]'})
    with pytest.raises(RuntimeError, match="cannot replace key '/x'; not found"):
        tv.openFile(str(path))


def test_a_grid_survives_the_container_bit_for_bit(work, ieee14):
    """open(a) -> save(b) -> open(b) -> save(c): b and c are equal, and so are the power flows."""
    grid = ieee14.build_ieee14(time_steps=6)
    rng = np.random.default_rng(7)
    for load in grid.loads:
        load.P = load.P * rng.uniform(0.8, 1.2, 6)
    a, b, c = (work / f"{name}.tarvik" for name in "abc")
    tv.saveFile(grid, str(a))
    tv.saveFile(tv.openFile(str(a)), str(b))
    reopened = tv.openFile(str(b))
    tv.saveFile(reopened, str(c))
    assert b.read_bytes() == c.read_bytes() == a.read_bytes()
    before = tv.runPowerFlow(grid, mute_pg_bar=True)
    after = tv.runPowerFlow(reopened, mute_pg_bar=True)
    assert np.array_equal(before.voltage, after.voltage)
    assert np.array_equal(before.Sf, after.Sf)
