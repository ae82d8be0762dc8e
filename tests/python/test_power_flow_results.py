"""PowerFlowResults and SimulationStats from Python: read-only array views that keep their
results alive, views of the statistics, the computed members, the three console tables and the row checks."""

import gc

import numpy as np
import pytest

import tarvikpa as tv
from power_flow_grids import three_bus_grid


@pytest.fixture(scope="module")
def results():
    grid = three_bus_grid(time_steps=3, load_profile=[1.0, 1.5, 0.5])
    return tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-10), time_indices=[2, 0], mute_pg_bar=True)


def test_classes_cannot_be_built_from_python():
    with pytest.raises(TypeError, match="No constructor defined"):
        tv.PowerFlowResults()
    with pytest.raises(TypeError, match="No constructor defined"):
        tv.SimulationStats()


def test_shapes_and_kinds(results):
    assert results.voltage.dtype == np.complex128 and results.voltage.shape == (2, 3)
    assert results.Loading.dtype == np.float64 and results.Loading.shape == (2, 3)
    assert results.F.dtype == np.uint64 and results.F.shape == (3,)
    assert results.time_indices.dtype == np.uint64 and list(results.time_indices) == [7200, 0]
    assert results.error.shape == (2,) and results.converged == [True, True]
    assert isinstance(results.elapsed, float) and results.elapsed >= 0.0
    assert results.bus_types == [[tv.BusType.VD, tv.BusType.PV, tv.BusType.PQ]] * 2
    assert results.logger == []


def test_rows_follow_the_requested_steps(results):
    np.testing.assert_allclose(results.Scalc[:, 2], [-30 - 12.5j, -60 - 25j], atol=1e-6)


def test_arrays_are_read_only_views_that_keep_their_results_alive():
    grid = three_bus_grid(time_steps=3, load_profile=[1.0, 1.5, 0.5])
    r = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-10), time_indices=[2, 0], mute_pg_bar=True)
    v = r.voltage
    expected = v.copy()
    # No copy per read: every read shows the same storage, and a row read is a view of it.
    assert np.shares_memory(v, r.voltage) and np.shares_memory(r.voltage[1], v)
    with pytest.raises(ValueError, match="read-only"):
        v[:] = 0
    with pytest.raises(ValueError, match="read-only"):
        r.Loading[0, 0] = 2.0
    kept = [r.F, r.time_indices, r.Sf, r.hvdc_Pf]
    del r
    gc.collect()
    # New results of the same size would reuse the storage, had it been freed with its results.
    others = [tv.runPowerFlow(three_bus_grid(time_steps=3), time_indices=[1, 2], mute_pg_bar=True) for _ in range(3)]
    assert all(o.voltage.shape == v.shape for o in others)
    np.testing.assert_array_equal(v, expected)
    assert list(kept[1]) == [7200, 0] and kept[2].shape == (2, 3) and kept[3].shape == (2, 0)


def test_lists_are_copies(results):
    names = results.bus_names
    names.append("x")
    assert len(results.bus_names) == 3
    with pytest.raises(AttributeError):
        results.voltage = results.voltage


def test_branch_flows_are_consistent(results):
    np.testing.assert_allclose(results.Losses, results.Sf + results.St, atol=1e-12)
    big = np.where(np.abs(results.Sf.real) > np.abs(results.St.real), results.Sf, results.St)
    np.testing.assert_array_equal(results.Sbranch_max, big)
    np.testing.assert_allclose(results.Loading, np.abs(results.Sf) / 100.0, rtol=1e-12)


def test_stats_views_outlive_their_results():
    grid = three_bus_grid()
    r = tv.runPowerFlow(grid, mute_pg_bar=True)
    first = r.stats[0][0]
    assert r.stats[0][0] is first  # the same view while it lives
    del r
    gc.collect()
    assert first.converged == [True] and first.solver == [tv.SolverType.NR]
    assert first.island_idx == 0 and len(first.iterations) == 1 and first.norm_f[0] < 1e-6
    table = str(first.getTable()).splitlines()
    assert "Newton-Raphson" in table[3] and "#Branch" in table[1]


def test_tables(results):
    buses = str(results.getBusesTableAt(1)).splitlines()
    assert [c.strip() for c in buses[1].split("|")[1:-1]] == ["i", "Name", "Type", "Vm (p.u.)", "Va (rad)",
                                                               "Va (deg)", "P (MW)", "Q (MVAr)"]
    assert [c.strip() for c in buses[3].split("|")[1:4]] == ["0", "bus 0", "VD"]
    assert "1.020000" in buses[3]
    assert "-60.000000" in buses[5] and "-25.000000" in buses[5]
    branches = str(results.getBranchesTableAt()).splitlines()
    assert "Equivalent susceptance (p.u.)" in branches[1] and "line 2" in branches[5]
    assert results.getHvdcTable(0).shape[1] == 3  # header only, no links


@pytest.mark.parametrize("query", ["convergedAt", "getMaxErrorAt", "getBusesTableAt", "getBranchesTableAt",
                                   "getHvdcTable"])
def test_rows_beyond_the_last_raise_index_error(results, query):
    with pytest.raises(IndexError):
        getattr(results, query)(2)
    with pytest.raises(TypeError):
        getattr(results, query)(-1)


def test_row_queries(results):
    assert results.convergedAt(1) and results.getMaxErrorAt(1) < 1e-10
    with pytest.raises(IndexError, match="invalid vector subscript"):
        results.convergedAt(5)
