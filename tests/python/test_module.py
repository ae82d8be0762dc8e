import pathlib
import subprocess
import sys
import textwrap

import tarvikpa


def test_version():
    assert tarvikpa.get_version() == "2.2.0"


def test_a_foreign_suitesparse_made_global_first_is_never_called():
    """Another module (lightsim2grid, for one) may load its own SuiteSparse with global symbols
    before this one: the power flow must still run on the engine's own copy."""
    foreign = pathlib.Path(tarvikpa.__file__).with_name("libtarvik_foreign_suitesparse.so")
    assert foreign.exists(), foreign
    script = textwrap.dedent(f"""
        import ctypes, os
        ctypes.CDLL({str(foreign)!r}, mode=os.RTLD_NOW | os.RTLD_GLOBAL)
        import tarvikpa as tv
        from power_flow_grids import three_bus_grid
        results = tv.runPowerFlow(three_bus_grid(), tv.PowerFlowOptions(), [], 1, True)
        print("converged", all(results.converged))
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          cwd=pathlib.Path(__file__).parent)
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr[-2000:]}"
    assert done.stdout.strip() == "converged True"
