"""Every script of examples/ runs as a user would run it and prints what it promises."""

import os
import pathlib
import subprocess
import sys

import pytest

import tarvikpa

from conftest import EXAMPLES

SHARED = os.environ.get("TARVIK_SHARED_DATA")
RAW = (pathlib.Path(SHARED) if SHARED else EXAMPLES.parents[1] / "shared" / "data") / "raw" / "IEEE_14_bus.raw"

CASES = [
    # Buses by their PSS/E numbers (the first branch of the file runs from bus 1 to bus 2), not by
    # their 0-based positions.
    ("power_flow_raw", [str(RAW)], ["14 buses, 20 branches, converged: True", "|V| = 1.0600 p.u.",
                                    "bus      1        Bus 1", "1_2_1  bus 1 -> bus 2:"]),
    ("time_series", [], ["hour 23:", "worst loading"]),
    ("ptdf_lodf", [], ["PTDF (20, 14) (branches x buses), LODF (20, 20)", "LODF column of 1-2"]),
    ("n_minus_1", [], ["17 outages", "worst post-contingency loading"]),
    ("short_circuit", [], ["ThreePhase: short-circuit power at Bus 4"]),
    ("continuation_power_flow", [], ["loadability margin lambda ="]),
    ("linear_opf", [], ["hour 3: optimal True"]),
    ("ac_opf", [], ["converged: True", "Gen 1:"]),
    ("repository", [], ["saved", "opened the first version again: 0 loads", "versions in the space: 2"]),
    ("main", [], ["IEEE 14-bus power flow converged"]),
]


@pytest.mark.parametrize("name, args, expected", CASES, ids=[c[0] for c in CASES])
def test_example_runs(name, args, expected, tmp_path):
    if name == "power_flow_raw" and not RAW.is_file():
        pytest.skip(f"PSS/E test file not found at {RAW}")
    module_folder = str(pathlib.Path(tarvikpa.__file__).resolve().parent)  # the module under test
    env = dict(os.environ, HOME=str(tmp_path), USERPROFILE=str(tmp_path), TMPDIR=str(tmp_path),
               PYTHONPATH=os.pathsep.join([module_folder, os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, str(EXAMPLES / f"{name}.py"), *args], capture_output=True, text=True,
                          env=env, timeout=300, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    for text in expected:
        assert text in done.stdout, done.stdout
    assert done.stderr == ""


def run_example(name, args, tmp_path):
    module_folder = str(pathlib.Path(tarvikpa.__file__).resolve().parent)
    env = dict(os.environ, HOME=str(tmp_path), TMPDIR=str(tmp_path),
               PYTHONPATH=os.pathsep.join([module_folder, os.environ.get("PYTHONPATH", "")]))
    return subprocess.run([sys.executable, str(EXAMPLES / f"{name}.py"), *args], capture_output=True, text=True,
                          env=env, timeout=300, cwd=tmp_path)


def test_time_series_prints_loading_in_percent(tmp_path):
    # Loading is a fraction of the rating: printed as a fraction, the grid's 1-2 % show as "0.0 %".
    done = run_example("time_series", [], tmp_path)
    assert done.returncode == 0, done.stderr
    worst = [float(line.split("worst loading")[1].split("%")[0]) for line in done.stdout.splitlines()
             if "worst loading" in line]
    assert len(worst) == 24 and min(worst) > 0.5, done.stdout
    assert "% of the rating" in done.stdout


def test_power_flow_raw_without_its_argument_prints_its_usage(tmp_path):
    done = run_example("power_flow_raw", [], tmp_path)
    assert done.returncode != 0
    assert done.stderr.strip() == "usage: python examples/power_flow_raw.py CASE.raw"
