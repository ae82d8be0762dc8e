"""The users and spaces database, spaces and their model versions, from Python."""

import os
import pathlib
import sqlite3

import pytest

import tarvikpa as tp

PASSWORD = "pa'ss; DROP TABLE users; --"
DEFAULT_SPACE = "0" * 32
HEX = set("0123456789abcdef")


def is_id(text):
    return len(text) == 32 and set(text) <= HEX


# Every test works in its own home folder, with root's password set.
pytestmark = pytest.mark.usefixtures("home")


@pytest.fixture
def db(base):
    created = tp.TarvikDataBase(str(base))
    created.createIfNotExists()
    return created


def test_create_makes_the_default_space_and_root(db, base, capfd):
    capfd.readouterr()
    assert db.base_path == str(base)
    assert (base / "db.sqlite").stat().st_mode & 0o777 == 0o600
    for folder in ("sessions", "deltas", "cache", "data", "imports", "exports"):
        assert (base / DEFAULT_SPACE / folder).is_dir()
    found, id_root, admin = db.checkUser("root", PASSWORD)
    assert (found, admin) == (True, True) and is_id(id_root)
    stored = db.query("SELECT password FROM users")[1][0]
    assert stored.startswith("$argon2id$") and PASSWORD not in stored
    assert db.getUserSpaces(id_root) == [["id_space", "name"], [DEFAULT_SPACE, "default"]]

    db.createIfNotExists()
    assert capfd.readouterr() == ("", "")
    assert db.query("SELECT count(*) AS n FROM users") == [["n"], ["1"]]


@pytest.mark.parametrize("value", [None, ""])
def test_without_an_admin_password_root_is_locked(base, monkeypatch, capfd, value):
    if value is None:
        monkeypatch.delenv("TARVIK_ADMIN_PASSWORD")
    else:
        monkeypatch.setenv("TARVIK_ADMIN_PASSWORD", value)
    db = tp.TarvikDataBase(str(base))
    db.createIfNotExists()
    assert capfd.readouterr().err == (
        "Warning: TARVIK_ADMIN_PASSWORD is not set; user root is locked\n")
    assert db.checkUser("root", "") == (False, "", False)
    assert db.checkUser("root", "!locked") == (False, "", False)


def test_check_user_misses_give_false_empty_false(db):
    assert db.checkUser("root", PASSWORD + "x") == (False, "", False)
    assert db.checkUser("nobody", PASSWORD) == (False, "", False)
    assert db.checkUser("' OR '1'='1", "' OR '1'='1") == (False, "", False)


def test_add_user_takes_six_values_and_creates_no_space(db):
    spaces_before = db.query("SELECT id_space FROM spaces")
    id_user = db.addUser("", "Ann O'Neil", "ann", "secret;'", "ann@example.org", False)
    assert is_id(id_user)
    assert db.checkUser("ann", "secret;'") == (True, id_user, False)
    assert db.getUserIdFromName("Ann O'Neil") == id_user
    assert db.getUserIdFromKey("ann") == id_user
    assert not db.isUserAdminUsingKey("ann") and not db.isUserAdminUsingId(id_user)
    assert db.getUserSpaces(id_user) == []
    assert db.query("SELECT id_space FROM spaces") == spaces_before
    with pytest.raises(TypeError):
        db.addUser("", "two")


def database_state(db, base):
    """Every row of the users database and of each space database, and every path below base."""
    tables = {t: db.query(f"SELECT * FROM {t}") for t in ("users", "spaces", "users_spaces")}
    spaces = {}
    for folder in base.iterdir():
        if (folder / "db.sqlite").exists():
            with sqlite3.connect(folder / "db.sqlite") as space_db:
                spaces[folder.name] = sorted(space_db.execute("SELECT * FROM info").fetchall())
    return tables, spaces, sorted(str(p) for p in base.rglob("*"))


EXISTING_IDS = [
    ("the default space", lambda db, user, space: db.addSpace(DEFAULT_SPACE, "default"), "a space", DEFAULT_SPACE),
    ("a space under a new name", lambda db, user, space: db.addSpace(space, "other name"), "a space", None),
    ("root", lambda db, user, space: db.addUser(user, "x", "x", "pw", "", False), "a user", None),
    ("a user, same values", lambda db, user, space: db.addUser(user, "root", "root", PASSWORD, "", True), "a user",
     None),
]


@pytest.mark.parametrize("call, kind, fixed_id", [c[1:] for c in EXISTING_IDS], ids=[c[0] for c in EXISTING_IDS])
def test_adding_an_existing_id_is_refused_and_changes_nothing(db, base, capfd, call, kind, fixed_id):
    space = db.addSpace("", "mine")
    user = db.getUserIdFromKey("root")
    before = database_state(db, base)
    capfd.readouterr()
    with pytest.raises(ValueError, match=f"{kind} with the id '{fixed_id or '[0-9a-f]{32}'}' exists already.*"
                                         "nothing was changed"):
        call(db, user, space)
    assert database_state(db, base) == before
    assert capfd.readouterr() == ("", "")  # no SQL text on stderr
    assert db.getSpaceFromId(space).name == "mine" and db.getSpaceFromId(DEFAULT_SPACE).name == "default"


def test_space_ids_that_cannot_name_a_folder_are_replaced(db, base, home):
    before = sorted(p.name for p in home.iterdir())
    fresh = db.addSpace("../../../../../../../../../../xy", "escape")
    assert is_id(fresh)
    assert sorted(p.name for p in home.iterdir()) == before
    assert (base / fresh / "deltas").is_dir()
    assert is_id(db.addSpace("", "empty"))
    kept = "0123456789abcdef" * 2
    assert db.addSpace(kept, "kept") == kept
    with pytest.raises(TypeError):
        db.addSpace(id="", name="keywords")

    space = tp.Space(str(base), "NOT/AN/ID", "loose")
    assert is_id(space.id) and space.name == "loose"
    assert not (base / space.id).exists()  # a space made from Python creates nothing


def test_names_and_look_ups_keep_every_character(db):
    name = "x'); DROP TABLE spaces; -- \"é\""
    id_space = db.addSpace("", name)
    assert db.getSpaceId(name) == id_space
    assert db.getSpaceName(id_space) == name
    assert db.getSpaceId("absent") == "" and db.getSpaceName("absent") == ""
    id_user = db.addUser("", "u", "u", "p", "", False)
    db.associateUserAndSpace(id_user, id_space)
    assert db.getUserSpaces(id_user) == [["id_space", "name"], [id_space, name]]


def private_tree(base):
    """(path, mode) of every folder and database file under base, and of base itself."""
    found = [(base, base.stat().st_mode & 0o777)]
    for path in sorted(base.rglob("*")):
        if path.is_dir() or path.name.startswith("db.sqlite"):
            found.append((path, path.stat().st_mode & 0o777))
    return found


@pytest.mark.parametrize("umask", [0o000, 0o022, 0o077])
def test_folders_and_databases_are_private_whatever_the_umask(base, umask):
    previous = os.umask(umask)
    try:
        db = tp.TarvikDataBase(str(base))
        db.createIfNotExists()
        other = db.addSpace("", "other")
        # A database in write-ahead mode keeps its log beside it while a connection is open; the log
        # takes the database file's mode.
        space_db = base / other / "db.sqlite"
        with sqlite3.connect(space_db) as held:
            held.execute("PRAGMA journal_mode=WAL")
            db.addUser("", "wal", "wal", "pw", "", False)
            tp.TarvikDataBase(str(base))  # reads and initialises every space again
            held.execute("INSERT INTO info VALUES ('note', 'x')")
            held.commit()
            assert (base / other / "db.sqlite-wal").exists()
            tree = private_tree(base)
        held.close()
    finally:
        os.umask(previous)
    assert {p.name for p, _ in tree} >= {"db.sqlite", "db.sqlite-wal", DEFAULT_SPACE, other, "deltas", "exports"}
    for path, mode in tree:
        assert mode == (0o700 if path.is_dir() else 0o600), f"{path}: {oct(mode)}"


def everything_under(base):
    """(path, mode) of base and of every folder and file below it."""
    return [(base, base.stat().st_mode & 0o777)] + [(p, p.stat().st_mode & 0o777) for p in sorted(base.rglob("*"))]


def saved_versions(home, base):
    """A repository with two saved versions of a one-node model, through the default session."""
    import json

    folder = home / ".tarvik"
    folder.mkdir(exist_ok=True)
    config = folder / "configuration.json"
    config.write_text(json.dumps({"database": {"path": str(base), "user": "root", "password": PASSWORD}}))
    config.chmod(0o600)
    tp.TarvikDataBase(str(base)).createIfNotExists()
    session = tp.getDefaultSession()
    session.newGrid("ana", "", "g", 1, 100.0, 50.0)
    node = tp.CalculationNode(nominal_voltage=110.0, time_steps=1)
    session.circuit.addCalculationNode(node)
    first = session.save("ana", "v1").value
    node.nominal_voltage = 132.0
    second = session.save("ana", "v2").value
    return session, [first, second]


@pytest.mark.parametrize("umask", [0o000, 0o022, 0o077])
def test_saved_versions_are_private_whatever_the_umask(home, base, umask):
    previous = os.umask(umask)
    try:
        _, versions = saved_versions(home, base)
    finally:
        os.umask(previous)
    tree = everything_under(base)
    deltas = [p for p, _ in tree if "deltas" in p.parts]
    # Each version holds its folder, its type folders, index files and device documents or patches.
    assert {v for v in versions} <= {p.name for p in deltas}
    assert any(p.suffix == ".patch" for p in deltas) and any(p.suffix == ".json" for p in deltas)
    for path, mode in tree:
        assert mode == (0o700 if path.is_dir() else 0o600), f"{path}: {oct(mode)}"


@pytest.mark.parametrize("umask", [0o000, 0o022, 0o077])
@pytest.mark.parametrize("loose", [(0o755, 0o644), (0o777, 0o666)])
def test_an_existing_repository_is_tightened_when_opened(home, base, umask, loose):
    session, versions = saved_versions(home, base)
    del session
    folder_mode, file_mode = loose
    tree = everything_under(base)
    for path, _ in tree:
        path.chmod(folder_mode if path.is_dir() else file_mode)
    previous = os.umask(umask)
    try:
        reopened = tp.getDefaultSession()
        assert reopened.open(versions[-1], "")
    finally:
        os.umask(previous)
    # Every folder and file, down to each device document of each version.
    assert len(tree) > 30 and any(p.suffix == ".patch" for p, _ in tree)
    for path, mode in everything_under(base):
        assert mode == (0o700 if path.is_dir() else 0o600), f"{path}: {oct(mode)}"


def test_what_the_base_holds_besides_the_repository_is_left_alone(home, base):
    saved_versions(home, base)
    notes = base / "notes"
    notes.mkdir(mode=0o755)
    (notes / "a.txt").write_text("x")
    (notes / "a.txt").chmod(0o644)
    (base / "elsewhere").symlink_to(home)
    tp.TarvikDataBase(str(base))
    assert notes.stat().st_mode & 0o777 == 0o755 and (notes / "a.txt").stat().st_mode & 0o777 == 0o644


LINK_PLACES = [
    ("in deltas", lambda space, versions: space / "deltas" / "link"),
    ("instead of a version", lambda space, versions: space / "deltas" / versions[0]),
    ("inside a version", lambda space, versions: space / "deltas" / versions[1] / "CalculationNode" / "x.json"),
    ("instead of the space database", lambda space, versions: space / "db.sqlite"),
    ("instead of a space folder", lambda space, versions: space),
]


@pytest.mark.parametrize("place", [p[1] for p in LINK_PLACES], ids=[p[0] for p in LINK_PLACES])
def test_links_inside_the_repository_are_refused(home, base, tmp_path, place):
    _, versions = saved_versions(home, base)
    outside = tmp_path / "outside"
    outside.mkdir()
    outside.chmod(0o755)
    (outside / "f.json").write_text("{}")
    (outside / "f.json").chmod(0o644)
    link = place(base / DEFAULT_SPACE, versions)
    if link.is_dir():
        link.rename(outside / "moved")
    elif link.exists():
        link.unlink()
    link.symlink_to(outside, target_is_directory=True)
    with pytest.raises(RuntimeError, match=f"holds a symbolic link, {link}; links inside the repository are refused"):
        tp.TarvikDataBase(str(base))
    with pytest.raises(RuntimeError, match="symbolic link"):
        tp.getDefaultSession()
    assert outside.stat().st_mode & 0o777 == 0o755 and (outside / "f.json").stat().st_mode & 0o777 == 0o644


def test_an_existing_base_folder_keeps_its_mode(base):
    base.mkdir(mode=0o755)
    base.chmod(0o755)
    tp.TarvikDataBase(str(base)).createIfNotExists()
    assert base.stat().st_mode & 0o777 == 0o755
    assert (base / DEFAULT_SPACE).stat().st_mode & 0o777 == 0o700


NUL_CASES = [
    ("space name", lambda db: db.addSpace("", "a\0b"), "space name"),
    ("user name", lambda db: db.addUser("", "a\0b", "k", "p", "", False), "user name"),
    ("user key", lambda db: db.addUser("", "n", "k\0", "p", "", False), "user key"),
    ("password", lambda db: db.addUser("", "n", "k", "p\0q", "", False), "password"),
    ("e-mail", lambda db: db.addUser("", "n", "k", "p", "a@b\0", False), "e-mail"),
]


@pytest.mark.parametrize("case, call, words", NUL_CASES, ids=[c[0] for c in NUL_CASES])
def test_texts_with_nul_are_refused_before_anything_is_stored(db, base, case, call, words):
    # SQLite stores such a text whole but reads it back cut at the NUL.
    folders = sorted(p.name for p in base.iterdir())
    rows = (db.query("SELECT * FROM spaces"), db.query("SELECT * FROM users"))
    with pytest.raises(ValueError, match=f"{words}.*NUL"):
        call(db)
    assert sorted(p.name for p in base.iterdir()) == folders
    assert (db.query("SELECT * FROM spaces"), db.query("SELECT * FROM users")) == rows


def test_links_need_an_existing_user_and_space(db):
    id_user = db.addUser("", "u", "u", "p", "", False)
    id_space = db.addSpace("", "s")
    links = db.query("SELECT * FROM users_spaces")
    for user, space, missing in ((id_user, "f" * 32, "space"), ("e" * 32, id_space, "user"),
                                 ("", "", "user")):
        with pytest.raises(ValueError, match=f"no {missing} with the id '{user if missing == 'user' else space}'"):
            db.associateUserAndSpace(user, space)
    assert db.query("SELECT * FROM users_spaces") == links
    db.associateUserAndSpace(id_user, id_space)
    assert db.getUserSpaces(id_user) == [["id_space", "name"], [id_space, "s"]]


def test_query_runs_the_callers_sql(db):
    assert db.query("CREATE TABLE extra (a, b)") == []
    assert db.query("INSERT INTO extra VALUES (NULL, 'it''s')") == []
    assert db.query("SELECT a, b FROM extra") == [["a", "b"], [None, "it's"]]
    assert db.query("SELECT a FROM extra WHERE 0") == []


def test_spaces_are_shared_objects(db):
    space = db.getSpaceFromId(DEFAULT_SPACE)
    assert db.getSpaceFromId(DEFAULT_SPACE) is space
    del space
    again = db.getSpaceFromId(DEFAULT_SPACE)
    del db
    assert again.id == DEFAULT_SPACE and again.getModels() == []
    with pytest.raises(AttributeError):
        again.name = "changed"


def test_an_undeclared_space_is_an_error(db):
    with pytest.raises(RuntimeError, match="^Space nope asked for, but not declared.$"):
        db.getSpaceFromId("nope")


def insert_models(space_db, rows):
    with sqlite3.connect(space_db) as connection:
        connection.executemany("INSERT INTO models VALUES (?,?,?,?,?,?,?,?,?,?,?)", rows)
    connection.close()


def test_get_models_reads_rows_written_by_sqlite3(db, base):
    space_db = base / DEFAULT_SPACE / "db.sqlite"
    after_2038 = 4102444800
    insert_models(space_db, [
        ("v1", None, after_2038, "ann", "first 'one'", "m", "grid", 14, 2, 20, 24),
        ("v2", "v1", 1.7e9, "bob", "", "m", "grid", 0, 0, 0, 1),
    ])
    first, second = db.getSpaceFromId(DEFAULT_SPACE).getModels()
    assert isinstance(first, tp.ModelDbEntry)
    assert (first.child_id, first.parent_id, first.created_on) == ("v1", None, after_2038)
    assert (first.author, first.comment, first.model_id, first.name) == (
        "ann", "first 'one'", "m", "grid")
    assert (first.n_bus, first.n_cn, first.n_branch, first.n_time) == (14, 2, 20, 24)
    assert (second.parent_id, second.created_on) == ("v1", 1700000000)
    assert type(second.created_on) is int

    copy = tp.ModelDbEntry(first)
    assert copy is not first
    assert [getattr(copy, k) for k in ("child_id", "n_cn", "created_on")] == ["v1", 2, after_2038]
    with pytest.raises(AttributeError):
        copy.author = "eve"
    with pytest.raises(RuntimeError):
        tp.ModelDbEntry(None)


def test_get_models_fails_on_a_value_that_does_not_read(db, base):
    space_db = base / DEFAULT_SPACE / "db.sqlite"
    insert_models(space_db, [("v1", None, "noon", "a", "c", "m", "n", 0, 0, 0, 0)])
    with pytest.raises(ValueError, match="invalid stoll argument"):
        db.getSpaceFromId(DEFAULT_SPACE).getModels()


def test_a_dropped_table_prints_and_returns_nothing(db, base, capfd):
    with sqlite3.connect(base / DEFAULT_SPACE / "db.sqlite") as connection:
        connection.execute("DROP TABLE models")
    connection.close()
    capfd.readouterr()
    assert db.getSpaceFromId(DEFAULT_SPACE).getModels() == []
    assert "no such table: models" in capfd.readouterr().err
