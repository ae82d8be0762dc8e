"""Sessions: saving and opening model versions of a space, the version tree, and the
configuration classes they are built from."""

import json
import shutil
import sqlite3

import pytest

import tarvikpa as tp

PASSWORD = "s3cret, not built in"
DEFAULT_SPACE = "0" * 32
HEX = set("0123456789abcdef")


def is_id(text):
    return len(text) == 32 and set(text) <= HEX


@pytest.fixture(autouse=True)
def in_home(home, monkeypatch):
    """Every test works in its own home folder, with root's password set, as current folder."""
    monkeypatch.chdir(home)


def write_private(path, document, mode=0o600):
    """A configuration file that holds a password: only its owner may read it."""
    path.write_text(json.dumps(document))
    path.chmod(mode)


@pytest.fixture
def configured(home, base):
    """A configuration file naming the repository, root and its password; the database created."""
    folder = home / ".tarvik"
    folder.mkdir()
    write_private(folder / "configuration.json",
                  {"database": {"path": str(base), "user": "root", "password": PASSWORD}})
    tp.TarvikDataBase(str(base)).createIfNotExists()
    return folder / "configuration.json"


@pytest.fixture
def session(configured):
    return tp.getDefaultSession()


def grid_of_three_buses(session):
    session.newGrid("ana", "", "three", 2, 100.0, 50.0)
    grid = session.circuit
    nodes = [tp.CalculationNode(nominal_voltage=110.0, time_steps=2) for _ in range(3)]
    for n in nodes:
        grid.addCalculationNode(n)
    grid.addAcLine(tp.AcLine(name="L", calc_node_from=nodes[0], calc_node_to=nodes[1], r=0.01, x=0.1, time_steps=2))
    return nodes


def models_rows(base, space=DEFAULT_SPACE):
    with sqlite3.connect(base / space / "db.sqlite") as db:
        db.row_factory = sqlite3.Row
        return [dict(r) for r in db.execute("SELECT * FROM models")]


def files_of(folder):
    return sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file())


# ---- sessions ---------------------------------------------------------------------------------


def test_save_open_and_the_chain_of_versions(session, base):
    assert session.getSpace().id == DEFAULT_SPACE
    assert is_id(session.uuid)
    nodes = grid_of_three_buses(session)
    first = session.save("ana", "v1")
    assert isinstance(first, tp.ReturnValueStr)
    assert (first.ok, first.message) == (True, "")
    assert is_id(first.value)

    nodes[1].nominal_voltage = 132.0
    second = session.save("bo", "v2")
    assert second.ok and second.value != first.value

    deltas = base / DEFAULT_SPACE / "deltas"
    v1, v2 = files_of(deltas / first.value), files_of(deltas / second.value)
    assert not any(f.endswith(".patch") for f in v1)
    assert [f for f in v2 if f.endswith(".patch")] and len([f for f in v2 if f.endswith(".patch")]) == 1

    session.open(first.value, "anyone")
    assert [n.nominal_voltage for n in session.circuit.calculation_nodes] == [110.0, 110.0, 110.0]
    assert session.circuit.time_steps == 2
    session.open(second.value, "")
    assert [n.nominal_voltage for n in session.circuit.calculation_nodes] == [110.0, 132.0, 110.0]

    tree = session.getSpace().getModelTree()
    assert tree.getPath(second.value) == [first.value, second.value]
    assert [leaf.data.child_id for leaf in tree.root_models] == [first.value]
    assert tree.getParentOf(tree.getLeaf(second.value)).data.child_id == first.value
    assert tree.getParentOf(tree.getLeaf(first.value)) is None

    rows = {r["child_id"]: r for r in models_rows(base)}
    assert rows[first.value]["parent_id"] is None
    assert rows[second.value]["parent_id"] == first.value
    assert (rows[first.value]["author"], rows[first.value]["comment"]) == ("ana", "v1")
    assert (rows[second.value]["author"], rows[second.value]["comment"]) == ("bo", "v2")
    assert rows[first.value]["n_bus"] == 3 and rows[first.value]["n_branch"] == 1
    assert rows[first.value]["name"] == "three"


def test_a_circuit_taken_from_the_session_stays_usable(session, tmp_path):
    old = session.circuit
    session.newGrid("ana", "", "new", 1, 100.0, 50.0)
    assert old.time_steps == 1 and old.name == ""
    assert session.circuit.name == "new"
    raw = tmp_path / "two.raw"
    raw.write_text("0, 100, 33\nT1\nT2\n1,'a',110,3\n2,'b',110\n0 / BEGIN BRANCH DATA\n1,2,'1',0.01,0.1\n0\nQ\n")
    kept = session.circuit
    getattr(session, "import")(str(raw), "importer")
    assert kept.name == "new"
    assert session.circuit.name == "two.raw" and len(session.circuit.ac_lines) == 1
    saved = session.save("importer", "raw")
    assert saved.ok
    session.newGrid("ana", "", "other", 1, 100.0, 50.0)
    session.open(saved.value, "")
    assert kept.name == "new" and len(session.circuit.ac_lines) == 1


def test_import_of_a_missing_file_leaves_the_session(session, tmp_path):
    grid = session.circuit
    with pytest.raises(FileNotFoundError):
        getattr(session, "import")(str(tmp_path / "missing.raw"), "u")
    assert session.circuit is grid or session.circuit.uuid == grid.uuid


def test_a_saved_version_without_its_row_is_not_reported_saved(session, base):
    grid_of_three_buses(session)
    with sqlite3.connect(base / DEFAULT_SPACE / "db.sqlite") as db:
        db.execute("DROP TABLE models")
    result = session.save("ana", "lost")
    assert (result.ok, result.message) == (False, "Error saving circuit state to the database")
    assert not (base / DEFAULT_SPACE / "deltas" / result.value).exists()


@pytest.mark.parametrize(
    "damage, message",
    [
        ("UPDATE models SET parent_id = child_id", "has no root version"),
        (
            "UPDATE models SET child_id = '../../x' WHERE parent_id IS NULL;"
            "UPDATE models SET parent_id = '../../x' WHERE parent_id IS NOT NULL",
            "^Invalid model version id: ../../x$",
        ),
    ],
)
def test_damaged_rows_never_reach_the_file_system(session, base, damage, message):
    grid_of_three_buses(session)
    first = session.save("ana", "v1").value
    second = session.save("ana", "v2").value
    with sqlite3.connect(base / DEFAULT_SPACE / "db.sqlite") as db:
        db.executescript(damage)
    grid = session.circuit
    target = first if "parent_id = child_id" in damage else second
    with pytest.raises(RuntimeError, match=message):
        session.open(target, "")
    assert session.circuit is grid or session.circuit.uuid == grid.uuid


def test_open_needs_every_folder_of_the_chain(session, base):
    grid_of_three_buses(session)
    first = session.save("ana", "v1").value
    second = session.save("ana", "v2").value
    deltas = base / DEFAULT_SPACE / "deltas"
    shutil.rmtree(deltas / first)
    with pytest.raises(RuntimeError, match="^Model version folder missing: " + first + "$"):
        session.open(second, "")
    with pytest.raises(RuntimeError, match="not found in the tree"):
        session.open("f" * 32, "")


def test_a_missing_parent_makes_a_root_version(session, base, capfd):
    grid_of_three_buses(session)
    first = session.save("ana", "v1").value
    session.save("ana", "v2")
    with sqlite3.connect(base / DEFAULT_SPACE / "db.sqlite") as db:
        db.execute("DELETE FROM models WHERE child_id = ?", (first,))
    third = session.save("ana", "v3")
    assert third.ok
    assert not any(f.endswith(".patch") for f in files_of(base / DEFAULT_SPACE / "deltas" / third.value))
    rows = {r["child_id"]: r for r in models_rows(base)}
    assert rows[third.value]["parent_id"] is not None  # its parent v2 is stored
    assert "read as a root version" in capfd.readouterr().err


def test_session_checks(configured, base):
    config = tp.readTarvikConfigFile("configuration.json")
    with pytest.raises(RuntimeError, match="^User not allowed in the space$"):
        tp.Session("", config, DEFAULT_SPACE, "nobody")
    with pytest.raises(RuntimeError, match="TarvikConfiguration expected"):
        tp.Session("", None, DEFAULT_SPACE, "x")
    root = tp.TarvikDataBase(str(base)).getUserIdFromKey("root")
    s = tp.Session("x" * 32, config, DEFAULT_SPACE, root)
    assert s.uuid == "x" * 32
    s.current_channel = "c"
    s.newGrid("a", "", "n", 1, 100.0, 50.0)
    assert s.current_channel == "c"
    assert tp.ReturnValueStr("v", "m", True).value == "v"


@pytest.mark.parametrize(
    "database, create, words",
    [
        ({"path": "BASE", "user": "root", "password": "wrong"}, False,
         r"the repository BASE named by the configuration file CONFIG has no users database BASE/db\.sqlite"),
        ({"path": "BASE", "user": "root", "password": "wrong"}, True,
         r"no user of BASE/db\.sqlite has that key and the password of the configuration file CONFIG"),
        ({"path": "BASE"}, True, r"the configuration file CONFIG names no user: set \"user\" and \"password\" in its "
                                 r"\"database\" section"),
    ],
    ids=["no database", "wrong password", "no user configured"],
)
def test_default_session_failures_say_what_is_missing_and_where(home, base, capfd, database, create, words):
    folder = home / ".tarvik"
    folder.mkdir()
    config = folder / "configuration.json"
    write_private(config, {"database": {k: v.replace("BASE", str(base)) for k, v in database.items()}})
    if create:
        tp.TarvikDataBase(str(base)).createIfNotExists()
    capfd.readouterr()
    user = database.get("user", "")
    with pytest.raises(RuntimeError) as raised:
        tp.getDefaultSession()
    message = str(raised.value)
    assert message.startswith(f"Unregistered user <{user}> (")
    import re
    assert re.search(words.replace("BASE", re.escape(str(base))).replace("CONFIG", re.escape(str(config))), message), \
        message
    assert capfd.readouterr() == ("", "")  # no SQL text


def test_the_empty_tree():
    tree = tp.ModelTree()
    assert tree.model_map == {} and tree.root_models == [] and tree.getPath("a") == []
    with pytest.raises(RuntimeError, match="^Model a not found in the tree :\\($"):
        tree.getLeaf("a")


# ---- configuration ----------------------------------------------------------------------------


def test_configuration_classes(configured, tmp_path):
    for cls in (tp.TarvikConfiguration, tp.TarvikDataBaseConfiguration, tp.TarvikApiRestConfiguration,
                tp.TarvikRedisConfiguration):
        with pytest.raises(TypeError, match="No constructor defined!"):
            cls()
    config = tp.readTarvikConfigFile("configuration.json")
    db = config.db_config
    assert db.user == "root" and db.password == PASSWORD
    with pytest.raises(AttributeError):
        db.password = "x"
    assert config.db_config.password == PASSWORD
    assert PASSWORD not in repr(db) and PASSWORD not in repr(config)
    db.path = "/elsewhere"
    del config
    assert db.path == "/elsewhere"  # the view keeps its configuration alive
    config = tp.readTarvikConfigFile("configuration.json")
    config.redis_config.port = 7000
    config.api_rest_config = config.api_rest_config
    config.saveAs(str(tmp_path / "copy.json"))
    again = tp.readTarvikConfigFile("configuration.json")
    assert again.open(str(tmp_path / "copy.json"))
    assert again.redis_config.port == 7000 and again.file_name == str(tmp_path / "copy.json")
    assert not again.open(str(tmp_path / "missing.json"))
    with pytest.raises(RuntimeError):
        config.db_config = None


def test_saving_an_opened_version_starts_a_branch(session, base):
    nodes = grid_of_three_buses(session)
    first = session.save("ana", "v1").value
    session.circuit.name = "renamed"
    nodes[0].nominal_voltage = 150.0
    second = session.save("ana", "v2").value
    session.open(first, "")
    session.circuit.calculation_nodes[2].nominal_voltage = 66.0
    branch = session.save("bo", "branch").value
    rows = {r["child_id"]: r for r in models_rows(base)}
    assert rows[branch]["parent_id"] == first and rows[second]["parent_id"] == first
    assert rows[second]["name"] == "three"  # the name the entry started with
    tree = session.getSpace().getModelTree()
    assert [leaf.data.child_id for leaf in tree.getLeaf(first).children] == [second, branch]
    session.open(first, "")
    assert [n.nominal_voltage for n in session.circuit.calculation_nodes] == [110.0, 110.0, 110.0]
    session.open(branch, "")
    assert [n.nominal_voltage for n in session.circuit.calculation_nodes] == [110.0, 110.0, 66.0]


def test_default_session_takes_the_users_first_space(configured, base):
    db = tp.TarvikDataBase(str(base))
    user = db.addUser("", "Eve", "eve", "pw", "e@x", False)
    space_a = db.addSpace("", "A")
    space_b = db.addSpace("", "B")
    db.associateUserAndSpace(user, space_a)
    db.associateUserAndSpace(user, space_b)
    first = db.getUserSpaces(user)[1][0]
    config = configured.parent / "configuration.json"
    config.write_text(json.dumps({"database": {"path": str(base), "user": "eve", "password": "pw"}}))
    assert tp.getDefaultSession().getSpace().id == first
    lonely = db.addUser("", "Lo", "lo", "pw2", "l@x", False)
    assert is_id(lonely)
    config.write_text(json.dumps({"database": {"path": str(base), "user": "lo", "password": "pw2"}}))
    with pytest.raises(RuntimeError, match="^No spaces available :\\( for the user$"):
        tp.getDefaultSession()


def test_the_user_folder_is_private(home):
    assert not (home / ".tarvik").exists()
    tp.readTarvikConfigFile("configuration.json")
    assert (home / ".tarvik").stat().st_mode & 0o777 == 0o700


@pytest.mark.parametrize(
    "mode, document, refused",
    [
        (0o644, {"database": {"user": "root", "password": "pw"}}, True),
        (0o640, {"database": {"user": "root", "password": "pw"}}, True),
        (0o604, {"database": {"user": "root", "password": "pw"}}, True),
        (0o620, {"database": {"user": "root", "password": "pw"}}, True),
        (0o602, {"database": {"user": "root", "password": "pw"}}, True),
        (0o644, {"redis": {"password": "pw"}}, True),
        (0o600, {"database": {"user": "root", "password": "pw"}}, False),
        (0o400, {"redis": {"password": "pw"}}, False),
        (0o644, {"database": {"user": "root"}, "api_rest": {"port": 8080}}, False),
    ],
    ids=["0644", "0640", "0604", "0620", "0602", "redis 0644", "0600", "0400", "no password 0644"],
)
@pytest.mark.parametrize("where", ["user folder", "current folder", "open()"])
def test_a_password_that_others_can_read_or_change_is_refused(home, tmp_path, mode, document, refused, where):
    folder = {"user folder": home / ".tarvik", "current folder": home, "open()": tmp_path / "elsewhere"}[where]
    folder.mkdir(exist_ok=True)
    path = folder / "configuration.json"
    write_private(path, document, mode)
    shown = str(path) if where != "current folder" else "./configuration.json"
    if where == "open()":
        config = tp.readTarvikConfigFile("other.json")  # the defaults, from a file of their own
        before = (config.file_name, config.db_config.user, config.redis_config.password)
        calls = [lambda: config.open(str(path))]
    else:
        calls = [lambda: tp.readTarvikConfigFile("configuration.json"), tp.getDefaultSession]
    if not refused:
        opened = calls[0]()
        assert opened is True if where == "open()" else opened.file_name == shown
        return
    for call in calls:
        with pytest.raises(RuntimeError, match="holds a password but group or others can read or change it") as raised:
            call()
        assert shown in str(raised.value) and f"chmod 600 {shown}" in str(raised.value)
    if where == "open()":
        assert (config.file_name, config.db_config.user, config.redis_config.password) == before
    assert path.stat().st_mode & 0o777 == mode  # the file is left as it is
    path.chmod(0o600)
    if where != "open()":
        assert tp.readTarvikConfigFile("configuration.json").file_name == shown


@pytest.mark.parametrize("author, comment, name", [("a\0b", "c", "three"), ("a", "c\0", "three"),
                                                   ("a", "c", "thr\0ee")], ids=["author", "comment", "name"])
def test_a_version_with_a_nul_in_its_texts_is_not_saved(session, base, author, comment, name):
    session.newGrid("ana", "", name, 1, 100.0, 50.0)
    with pytest.raises(ValueError, match="NUL"):
        session.save(author, comment)
    assert models_rows(base) == [] and not any((base / DEFAULT_SPACE / "deltas").iterdir())
    session.newGrid("ana", "", "three", 1, 100.0, 50.0)
    assert session.save("a", "c").ok
