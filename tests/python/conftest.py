import importlib.util
import pathlib
import signal

import pytest

# A shell that starts the tests as a background job without job control has them ignore Ctrl-C,
# and every process they start inherits that. The tests that stop runs with SIGINT need Python's
# own handler in the test processes, and SIGINT not ignored in the processes those start.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def load_example(name):
    """The example module examples/<name>.py (the examples folder is no package)."""
    found = importlib.util.spec_from_file_location(name, EXAMPLES / f"{name}.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def ieee14():
    """The IEEE 14-bus example module, with build_ieee14()."""
    return load_example("ieee14")


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A folder for the test's files, and a private TMPDIR that the engine must leave empty."""
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    files = tmp_path / "files"
    files.mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp))
    yield files
    assert list(tmp.iterdir()) == []


@pytest.fixture
def home(tmp_path, monkeypatch, request):
    """A private home folder (HOME and USERPROFILE), with root's password taken from the test
    module's PASSWORD."""
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setenv("USERPROFILE", str(tmp_path))
    monkeypatch.setenv("TARVIK_ADMIN_PASSWORD", request.module.PASSWORD)
    return tmp_path


@pytest.fixture
def base(home):
    """The repository folder, inside the home folder."""
    return home / "repo"
