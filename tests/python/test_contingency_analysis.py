"""Contingency analysis on IEEE 14 over four load levels, one group per branch plus two groups of
a unit: the Linear mode against DC power flows with each outage applied (slack at the case's
slack, and distributed), the Full mode against PYPOWER's Newton-Raphson with each outage applied,
the thread strategies against the serial run, and the options and results classes."""

import copy
import itertools
import warnings

import numpy as np
import pytest
from scipy.sparse.linalg import spsolve

import tarvikpa as tv
from pypower_case import branch_rows, circuit_from_case
from test_psse_import import RAW, needs_raw

pypower = pytest.importorskip("pypower.api")
from pypower.ext2int import ext2int  # noqa: E402
from pypower.makeBdc import makeBdc  # noqa: E402
from pypower.ppoption import ppoption  # noqa: E402
from pypower.runpf import runpf  # noqa: E402

BUS_TYPE, PD, QD, VM = 1, 2, 3, 7
GEN_BUS, PG, GEN_STATUS = 0, 1, 7
BR_STATUS, PF, QF = 10, 13, 14
REF = 3
SCALES = [0.8, 0.9, 1.0, 1.1]
UNIT = 1  # the 40 MW unit at bus 2
BRIDGE_ROW = 13  # the line 7-8: bus 8 hangs on it alone
QUIET = ppoption(VERBOSE=0, OUT_ALL=0, PF_TOL=1e-12)


class Study:
    """The case with its groups: one per branch (in our branch order, the bridge included unless
    left out), then the unit halved by "%" -50 and the unit off by "perc" 0."""

    def __init__(self, with_bridge=True):
        self.case = pypower.case14()
        steps = len(SCALES)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            self.grid = circuit_from_case(self.case, time_steps=steps)
        for load in self.grid.loads:
            p, q = load.getPAt(0), load.getQAt(0)
            for t, s in enumerate(SCALES):
                load.setPAt(t, p * s)
                load.setQAt(t, q * s)
        self.rows = branch_rows(self.grid)
        branches = [b for lst in ("ac_lines", "transformers_2w_full") for b in getattr(self.grid, lst)]
        assert [int(b.secondary_id) for b in branches] == list(self.rows)
        # Ratings that some outages overload: 1.1 x the largest base DC flow, in both settings.
        base = np.abs(np.array([self.dc_flows(t) for t in range(steps)])).max(axis=0)
        for b, rate in zip(branches, 1.1 * base + 1.0):
            b.setAllRates(float(rate))
            b.setAllContingencyrates(float(0.95 * rate))
            b.setAllMonitorloading(1)
        self.crates = (0.95 * (1.1 * base + 1.0))
        self.groups = []  # (branch position or None, unit output factor)
        for k, b in enumerate(branches):
            if not with_bridge and self.rows[k] == BRIDGE_ROW:
                continue
            self.add_group(f"out {b.name}", [(b.uuid, "active", 0.0)])
            self.groups.append((k, 1.0))
        unit = self.grid.generators[UNIT].uuid
        self.add_group("unit halved", [(unit, "%", -50.0)])
        self.groups.append((None, 0.5))
        self.add_group("unit off", [(unit, "perc", 0.0)])
        self.groups.append((None, 0.0))

    def add_group(self, name, contingencies):
        steps = len(SCALES)
        group = tv.ContingenciesGroup("", "", name, steps, "")
        self.grid.addContingenciesGroup(group)
        for k, (uuid, prop, value) in enumerate(contingencies):
            self.grid.addContingency(tv.Contingency("", "", f"{name} #{k}", steps, uuid, prop, value, group))

    def scaled(self, t, out_row=None, unit_factor=1.0):
        c = copy.deepcopy(self.case)
        c["bus"][:, PD] *= SCALES[t]
        c["bus"][:, QD] *= SCALES[t]
        c["gen"][UNIT, PG] *= unit_factor
        if out_row is not None:
            c["branch"][out_row, BR_STATUS] = 0
        return c

    def dc_flows(self, t, out=None, unit_factor=1.0, distribute=False):
        """DC flows (MW, our branch order) with the imbalance taken by the slack or spread
        equally over the other buses."""
        c = ext2int(self.scaled(t, None, unit_factor))  # ext2int drops off-line branches
        if out is not None:
            c["branch"][self.rows[out], BR_STATUS] = 0
        nb = c["bus"].shape[0]
        P = -c["bus"][:, PD].copy()
        on = c["gen"][:, GEN_STATUS] > 0
        np.add.at(P, c["gen"][on, GEN_BUS].astype(int), c["gen"][on, PG])
        P /= c["baseMVA"]
        slack = int(np.flatnonzero(c["bus"][:, BUS_TYPE] == REF)[0])
        keep = np.arange(nb) != slack
        if distribute:
            P[keep] -= P.sum() / keep.sum()
        Bbus, Bf, _, _ = makeBdc(c["baseMVA"], c["bus"], c["branch"])
        theta = np.zeros(nb)
        theta[keep] = spsolve(Bbus.tocsc()[keep][:, keep], P[keep])
        return (c["baseMVA"] * (Bf @ theta))[self.rows]

    def ac(self, t, out=None, unit_factor=1.0):
        """(Sf in our branch order, |V|) of PYPOWER's Newton-Raphson."""
        c = self.scaled(t, None if out is None else self.rows[out], unit_factor)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            r, success = runpf(c, QUIET)
        assert success
        return (r["branch"][:, PF] + 1j * r["branch"][:, QF])[self.rows], r["bus"][:, VM]


def worst(values):
    """Per column, the value of largest magnitude over the rows (the first row on ties)."""
    values = np.asarray(values)
    return values[np.argmax(np.abs(values), axis=0), np.arange(values.shape[1])]


@pytest.fixture(scope="module")
def study():
    return Study()


def linear_options(distribute, srap=False):
    return tv.ContingencyAnalysisOptions(
        lin_options=tv.LinearAnalysisOptions(distribute_slack=distribute, correct_values=False, ptdf_threshold=0.0),
        mode=tv.ContingencyAnalysisMode.Linear, using_srap=srap, srap_max_loading=5.0)


@pytest.mark.parametrize("distribute", [False, True])
def test_linear_mode_equals_dc_power_flows_with_each_outage(study, distribute):
    r = tv.runContingencyAnalysis(study.grid, linear_options(distribute), [])
    N, G = len(SCALES), len(study.groups)
    counts = np.zeros((len(study.rows), G))
    expected_rows = set()
    for t in range(N):
        post = {}
        for g, (out, factor) in enumerate(study.groups):
            if out is not None and study.rows[out] == BRIDGE_ROW:
                continue  # splits an island: left out by the linear method
            post[g] = study.dc_flows(t, out, factor, distribute)
            loading = post[g] / (study.crates + 1e-9)
            for u in np.flatnonzero(np.abs(loading) > 1):
                counts[u, g] += 1
                expected_rows.add((t, u, g))
        flows = worst([post[g] for g in sorted(post)])
        np.testing.assert_allclose(r.contingency_flows[t], flows, atol=1e-6, rtol=0)
        np.testing.assert_allclose(r.contingency_loading[t], flows / (study.crates + 1e-9), atol=1e-8, rtol=0)
    assert expected_rows, "the ratings should give overloads"
    assert {(e.time_index, e.monitored_index, e.contingency_idx) for e in r.report.entries} == expected_rows
    np.testing.assert_allclose(r.flow_violation_probabilities, counts / N, atol=0, rtol=0)
    assert np.all(r.contingency_voltages == 0)
    assert np.all(r.contingency_flows.imag == 0)


def test_full_mode_equals_newton_raphson_with_each_outage():
    study = Study(with_bridge=False)
    options = tv.ContingencyAnalysisOptions(pf_options=tv.PowerFlowOptions(tolerance=1e-11, max_iter=30))
    r = tv.runContingencyAnalysis(study.grid, options, [0, 3], 2)
    for row, t in enumerate([0, 3]):
        base, _ = study.ac(t)
        flows, voltages, expected_rows = [], [], set()
        for g, (out, factor) in enumerate(study.groups):
            Sf, Vm = study.ac(t, out, factor)
            flows.append(Sf)
            voltages.append(Vm)
            loading = np.abs(Sf) / (study.crates + 1e-9)
            for i in np.flatnonzero((loading > 1) & (np.abs(Sf) > np.abs(base))):
                expected_rows.add((row, i, g))
        np.testing.assert_allclose(r.contingency_flows[row], worst(flows), atol=1e-4, rtol=0)
        np.testing.assert_allclose(np.abs(r.contingency_voltages[row]), np.max(voltages, axis=0), atol=1e-6, rtol=0)
        got = {(e.time_index, e.monitored_index, e.contingency_idx) for e in r.report.entries if e.time_index == row}
        assert got == expected_rows
    for e in r.report.entries:
        assert e.post_contingency_loading == pytest.approx(abs(e.post_contingency_flow) / e.contingency_rating, rel=1e-6)


def test_thread_strategies_and_single_steps_give_the_serial_results(study):
    for options in (linear_options(True, srap=True), tv.ContingencyAnalysisOptions()):
        serial = tv.runContingencyAnalysis(study.grid, options, [], 1)
        # The report lists its rows by step, then by group, whatever order they were solved in.
        keys = [(e.time_index, e.contingency_idx) for e in serial.report.entries]
        assert keys == sorted(keys) and len(set(keys)) > 1
        runs = [tv.runContingencyAnalysis(study.grid, options, [], 4),
                tv.runContingencyAnalysis(study.grid, options, [], 3, True)]
        for run in runs:
            for name in ("contingency_flows", "contingency_loading", "contingency_voltages",
                         "flow_violation_probabilities"):
                np.testing.assert_array_equal(getattr(run, name), getattr(serial, name))
            assert rows(run) == rows(serial)
        at = tv.runContingencyAnalysisAt(2, study.grid, options, show_pg_bar=False, parallel=True, n_threads=4)
        assert at.contingency_flows.shape == (1, 20) and at.max_mismatch.shape == (1,)
        np.testing.assert_array_equal(at.contingency_flows[0], serial.contingency_flows[2])
        np.testing.assert_array_equal(at.contingency_loading[0], serial.contingency_loading[2])
        assert at.elapsed > 0 and serial.elapsed > 0


def rows(results):
    return [(e.time_index, e.monitored_index, e.contingency_idx, e.post_contingency_loading)
            for e in results.report.entries]


def test_redispatch_leaves_relievable_overloads_out_in_both_directions(study):
    # With the slack distributed the big unit at the slack bus counts too.
    plain = tv.runContingencyAnalysis(study.grid, linear_options(True), [])
    srap = tv.runContingencyAnalysis(study.grid, linear_options(True, srap=True), [])
    assert sorted(rows(plain)) == sorted(rows(srap))  # every overload is still reported
    N = len(SCALES)
    dropped = np.round((plain.flow_violation_probabilities - srap.flow_violation_probabilities) * N)
    assert np.all(dropped >= 0)
    signs = {np.sign(e.post_contingency_flow.real) for e in plain.report.entries
             if dropped[e.monitored_index, e.contingency_idx] > 0}
    assert signs == {-1.0, 1.0}


def test_options_and_result_classes(study):
    o = tv.ContingencyAnalysisOptions()
    assert (o.mode, o.using_srap, o.srap_max_loading, o.srap_max_power, o.srap_top_n) == (
        tv.ContingencyAnalysisMode.Full, False, 1.4, 1400.0, 5)
    assert o.lin_options.distribute_slack and o.pf_options.tolerance == 1e-6
    o.lin_options.lodf_threshold = 0.1
    assert o.lin_options.lodf_threshold == 0.1
    mine = tv.LinearAnalysisOptions()
    o.lin_options = mine
    mine.ptdf_threshold = 0.5
    assert o.lin_options.ptdf_threshold == 1e-5
    o.pf_options.use_contingency_ratings = True
    assert o.pf_options.use_contingency_ratings
    assert not tv.ContingencyAnalysisOptions().pf_options.use_contingency_ratings
    o.using_srap = True
    assert o.using_srap
    with pytest.raises(TypeError):
        tv.ContingencyAnalysisOptions(srap_top_n=-1)
    for cls in (tv.ContingencyAnalysisResults, tv.ContingencyResultsTable, tv.ContingencyTableEntry):
        with pytest.raises(TypeError):
            cls()

    r = tv.runContingencyAnalysisAt(0, study.grid, linear_options(False), show_pg_bar=False)
    report = r.report
    del r
    entries = report.entries
    assert entries
    entries[0].base_name = "renamed"
    assert report.entries[0].base_name == "renamed"
    text = str(report.table(0, 2))
    assert "renamed" in text and "Contingency loading (%)" in text
    assert len(str(report.table(1, 2)).splitlines()) == 5
    with pytest.raises(IndexError):
        tv.runContingencyAnalysis(study.grid, o, [4])
    with pytest.raises(IndexError, match="t of runContingencyAnalysisAt"):
        tv.runContingencyAnalysisAt(-1, study.grid, o)


def test_the_log_names_what_the_analysis_leaves_out(study):
    # The bridge's group splits an island: the linear method cannot evaluate it and says so.
    branches = [b for lst in ("ac_lines", "transformers_2w_full") for b in getattr(study.grid, lst)]
    bridge = branches[list(study.rows).index(BRIDGE_ROW)].name
    r = tv.runContingencyAnalysisAt(0, study.grid, linear_options(False), show_pg_bar=False)
    assert [line for line in r.logger if "splits an island" in line] == [
        f"Contingency group out {bridge} splits an island: the linear method cannot evaluate it"]

    # A contingency whose device does not exist is left out of its group's outage, named in the log.
    other = Study(with_bridge=False)
    other.add_group("ghost", [("no-such-device", "active", 0.0)])
    r = tv.runContingencyAnalysisAt(0, other.grid, linear_options(False), show_pg_bar=False)
    assert any("no-such-device not found" in line for line in r.logger)
    assert not any("splits an island" in line for line in r.logger)


def test_a_power_flow_that_does_not_converge_is_never_a_quiet_result():
    """One Newton iteration solves neither the base nor any outage: every one of them is named in
    the log with its error, and none of their flows is taken as a result."""
    study = Study(with_bridge=False)
    options = tv.ContingencyAnalysisOptions(pf_options=tv.PowerFlowOptions(max_iter=1, retry_with_other_methods=False))
    r = tv.runContingencyAnalysisAt(0, study.grid, options, show_pg_bar=False)
    names = [g.name for g in study.grid.contingency_groups]
    log = list(r.logger)
    assert log[0].startswith("Time step 0: the base power flow did not converge (error ")
    assert [line.split(" at time step 0: the power flow did not converge (error ")[0] for line in log[1:]] == [
        f"Contingency group {name}" for name in names]
    assert all(line.endswith("), its flows are left out of the results") for line in log[1:])
    assert not r.report.entries
    assert not np.abs(r.contingency_flows).any() and not r.contingency_loading.any()
    assert not np.abs(r.contingency_voltages).any() and not r.flow_violation_probabilities.any()


def two_step_grid(with_failing_group):
    """Bus 2 draws 100 MW at step 0 and 230 MW at step 1 over two lines 1-2; one line alone
    carries the first and not the second (past its nose point). Bus 3 hangs on two lines 1-3,
    each of which overloads when the other is out. The groups: one line 1-3 out, one line 1-2 out
    (left out when asked), the other line 1-3 out."""
    bus = np.array([[1, 3, 0, 0, 0, 0, 1, 1.0, 0, 138, 1, 1.1, 0.9],
                    [2, 1, 100, 20, 0, 0, 1, 1.0, 0, 138, 1, 1.1, 0.9],
                    [3, 1, 40, 10, 0, 0, 1, 1.0, 0, 138, 1, 1.1, 0.9]], float)
    gen = np.array([[1, 0, 0, 999, -999, 1.0, 100, 1, 999, 0]], float)
    branch = [[1, 2, 0.02, 0.3, 0.0, 0, 0, 0, 0, 0, 1, -360, 360]] * 2
    branch += [[1, 3, 0.01, 0.1, 0.01, 0, 0, 0, 0, 0, 1, -360, 360]] * 2
    grid = circuit_from_case({"baseMVA": 100.0, "bus": bus, "gen": gen, "branch": np.array(branch, float)},
                             time_steps=2)
    [load] = [load for load in grid.loads if load.getPAt(0) == 100]
    load.setPAt(1, 230.0)
    lines = list(grid.ac_lines)
    assert [b.name for b in lines] == ["1-2", "1-2", "1-3", "1-3"]
    for b in lines:
        b.setAllRates(60.0)
        b.setAllContingencyrates(110.0 if b.name == "1-2" else 35.0)
    outages = [("out 1-3 a", 2), ("out 1-2 a", 0), ("out 1-3 b", 3)]
    for name, k in outages if with_failing_group else [outages[0], outages[2]]:
        group = tv.ContingenciesGroup("", "", name, 2, "")
        grid.addContingenciesGroup(group)
        grid.addContingency(tv.Contingency("", "", name, 2, lines[k].uuid, "active", 0.0, group))
    return grid


def rows_of(report, group_of=lambda g: g):
    return sorted((e.time_index, e.monitored_index, group_of(e.contingency_idx), e.post_contingency_flow,
                   e.post_contingency_loading, e.base_flow) for e in report.entries)


RUNS = {  # name: how the analysis is run over the two steps (None: runContingencyAnalysisAt at step 1)
    "steps, groups on 1 thread": lambda grid, o: tv.runContingencyAnalysis(grid, o, [], 1),
    "steps, groups on 4 threads": lambda grid, o: tv.runContingencyAnalysis(grid, o, [], 4),
    "steps on 2 threads": lambda grid, o: tv.runContingencyAnalysis(grid, o, [], 2, True),
    "step 1 on 1 thread": lambda grid, o: tv.runContingencyAnalysisAt(1, grid, o, False, False, 1),
    "step 1 on 4 threads": lambda grid, o: tv.runContingencyAnalysisAt(1, grid, o, False, True, 4),
}


@pytest.mark.parametrize("run", RUNS, ids=list(RUNS))
def test_an_outage_whose_power_flow_does_not_converge_is_logged_and_left_out(run):
    """The line 1-2 out solves at step 0 and not at step 1: at step 1 the results are those of the
    run without that group, bit for bit, its column of counts keeps step 0 alone, and the log
    names the group and the step."""
    options = tv.ContingencyAnalysisOptions(pf_options=tv.PowerFlowOptions(tolerance=1e-8))
    full = RUNS[run](two_step_grid(True), options)
    without = RUNS[run](two_step_grid(False), options)
    single = run.startswith("step 1")
    failing_row = 0 if single else 1

    [failed] = [line for line in full.logger if "did not converge" in line]
    head = "Contingency group out 1-2 a at time step 1: the power flow did not converge (error "
    assert failed.startswith(head) and failed.endswith("), its flows are left out of the results")
    assert float(failed[len(head):].split(")")[0]) > 1e-8
    assert not [line for line in without.logger if "did not converge" in line]

    for name in ("contingency_flows", "contingency_loading", "contingency_voltages"):
        assert np.array_equal(getattr(full, name)[failing_row], getattr(without, name)[failing_row]), name
    full_rows = [row for row in rows_of(full.report) if row[2] != 1]
    assert full_rows == rows_of(without.report, lambda g: 2 * g)
    assert {(row[0], row[1]) for row in rows_of(full.report) if row[2] == 1} == (set() if single else {(0, 1)})
    assert full_rows, "the lines 1-3 overload each other at every step"
    assert np.array_equal(full.flow_violation_probabilities[:, [0, 2]], without.flow_violation_probabilities)
    assert full.flow_violation_probabilities[:, 1].tolist() == ([0.0] * 4 if single else [0.0, 0.5, 0.0, 0.0])
    if not single:
        # Step 0 keeps the group's converged flows: the line 1-2 left in carries the whole load.
        assert full.contingency_loading[0, 1] > 1.0 > without.contingency_loading[0, 1]


def test_a_branch_the_outages_leave_alone_is_not_reported_for_round_off():
    """Bus 2 hangs on the overloaded line 1-2 alone; the outages open, one at a time, four
    parallel lines 1-3 rated just above their base flows. The line 1-2 keeps its flow but for
    round-off (here its post-outage flows exceed the base flow in the last bits): it is never
    reported, while every parallel line left in service takes over part of the opened one's flow,
    overloads and is."""
    bus = np.array([[1, 3, 0, 0, 0, 0, 1, 1.0, 0, 138, 1, 1.1, 0.9],
                    [2, 1, 65, 10, 0, 0, 1, 1.0, 0, 138, 1, 1.1, 0.9],
                    [3, 1, 40, 15, 0, 0, 1, 1.0, 0, 138, 1, 1.1, 0.9]], float)
    gen = np.array([[1, 105, 0, 999, -999, 1.02, 100, 1, 999, 0]], float)
    branch = [[1, 2, 0.01, 0.05, 0.02, 30, 30, 30, 0, 0, 1, -360, 360]]
    branch += [[1, 3, 0.01 + 0.003 * j, 0.08 + 0.021 * j, 0.01, 0, 0, 0, 0, 0, 1, -360, 360] for j in range(4)]
    grid = circuit_from_case({"baseMVA": 100.0, "bus": bus, "gen": gen, "branch": np.array(branch, float)})
    pf_options = tv.PowerFlowOptions(tolerance=1e-8)
    base = np.abs(tv.runPowerFlow(grid, pf_options, mute_pg_bar=True).Sf[0])
    lines = list(grid.ac_lines)
    assert [b.name for b in lines] == ["1-2"] + ["1-3"] * 4
    for b, flow in zip(lines[1:], base[1:]):
        b.setAllContingencyrates(float(1.05 * flow))
    for k, b in enumerate(lines[1:], start=1):
        group = tv.ContingenciesGroup("", "", f"out {k}", 1, "")
        grid.addContingenciesGroup(group)
        grid.addContingency(tv.Contingency("", "", f"out {k}", 1, b.uuid, "active", 0.0, group))

    options = tv.ContingencyAnalysisOptions(pf_options=pf_options)
    for threads in (1, 4):
        r = tv.runContingencyAnalysisAt(0, grid, options, False, threads != 1, threads)
        # The line 1-2 is overloaded after every outage, with its base flow to round-off.
        assert r.contingency_loading[0, 0] > 1
        assert abs(r.contingency_flows[0, 0]) == pytest.approx(base[0], rel=1e-12)
        got = {(e.monitored_index, e.contingency_idx) for e in r.report.entries}
        assert got == {(i, g) for g in range(4) for i in range(1, 5) if i != g + 1}
        assert not r.flow_violation_probabilities[0].any()


def singular_grid(third_line_at_step_1):
    """Bus 2 hangs on three lines 1-2 of reactance 0.1, -0.1 and 0.1; bus 3 on two lines 1-3, each
    of which overloads when the other is out. With the third line 1-2 out of service the
    reactances of the two left cancel and the B matrix is singular. The groups open one line 1-3
    each."""
    bus = np.array([[1, 3, 0, 0, 0, 0, 1, 1.0, 0, 138, 1, 1.1, 0.9],
                    [2, 1, 50, 10, 0, 0, 1, 1.0, 0, 138, 1, 1.1, 0.9],
                    [3, 1, 40, 10, 0, 0, 1, 1.0, 0, 138, 1, 1.1, 0.9]], float)
    gen = np.array([[1, 0, 0, 999, -999, 1.0, 100, 1, 999, 0]], float)
    branch = [[1, 2, 0.0, x, 0.0, 0, 0, 0, 0, 0, 1, -360, 360] for x in (0.1, -0.1, 0.1)]
    branch += [[1, 3, 0.01, 0.1, 0.01, 0, 0, 0, 0, 0, 1, -360, 360]] * 2
    grid = circuit_from_case({"baseMVA": 100.0, "bus": bus, "gen": gen, "branch": np.array(branch, float)},
                             time_steps=2)
    lines = list(grid.ac_lines)
    assert [b.name for b in lines] == ["1-2"] * 3 + ["1-3"] * 2
    if not third_line_at_step_1:
        lines[2].setActiveAt(1, 0)
    for b in lines:
        b.setAllRates(60.0)
        b.setAllContingencyrates(35.0)
    for name, k in (("out 1-3 a", 3), ("out 1-3 b", 4)):
        group = tv.ContingenciesGroup("", "", name, 2, "")
        grid.addContingenciesGroup(group)
        grid.addContingency(tv.Contingency("", "", name, 2, lines[k].uuid, "active", 0.0, group))
    return grid


SINGULAR_LINE = "Time step 1: the base B matrix is singular; the linear results of this step are left out"


@pytest.mark.parametrize("run", RUNS, ids=list(RUNS))
def test_a_singular_base_matrix_is_logged_and_its_step_left_out(run):
    """At step 1 the B matrix is singular: the linear analysis of that step gives nothing (no
    maximum, no report row, no count) and the log names the step; step 0 is the regular grid's,
    bit for bit. A grid that stays regular logs nothing of the kind."""
    options = linear_options(False)
    singular = RUNS[run](singular_grid(False), options)
    regular = RUNS[run](singular_grid(True), options)
    single = run.startswith("step 1")

    assert [line for line in singular.logger if "singular" in line] == [SINGULAR_LINE]
    assert not [line for line in regular.logger if "singular" in line]
    failing_row = 0 if single else 1
    for name in ("contingency_flows", "contingency_loading", "contingency_voltages"):
        values = getattr(singular, name)
        assert not np.abs(values[failing_row]).any(), name
        assert np.abs(getattr(regular, name)[failing_row]).any() or name == "contingency_voltages", name
        if not single:
            assert np.array_equal(values[0], getattr(regular, name)[0]), name
    assert not [e for e in singular.report.entries if e.time_index == failing_row]
    assert [e for e in regular.report.entries if e.time_index == failing_row], "the lines 1-3 overload each other"
    if single:
        assert not singular.flow_violation_probabilities.any()
    else:
        assert rows_of(singular.report) == [row for row in rows_of(regular.report) if row[0] == 0]
        # Each group overloads the other line 1-3 at step 0 alone, of two steps.
        assert singular.flow_violation_probabilities[3:].tolist() == [[0.0, 0.5], [0.5, 0.0]]
        assert regular.flow_violation_probabilities[3:].tolist() == [[0.0, 1.0], [1.0, 0.0]]


def n1_grid(case, branches=None):
    """The case with one group per branch (all, or the positions `branches`), each opening it."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        grid = circuit_from_case(case)
    lines = [b for lst in ("ac_lines", "transformers_2w_full") for b in getattr(grid, lst)]
    for k in range(len(lines)) if branches is None else branches:
        group = tv.ContingenciesGroup("", "", f"out {k}", 1, "")
        grid.addContingenciesGroup(group)
        grid.addContingency(tv.Contingency("", "", f"out {k}", 1, lines[k].uuid, "active", 0.0, group))
    return grid, len(lines)


def test_the_worst_voltage_a_round_off_tie_leaves_is_the_first_group_s():
    """A generator bus holds its set point in nearly every outage: the magnitudes agree but for
    round-off in the last bits, the angles do not. The worst case is not left to those bits: where
    the largest magnitudes agree to 1e-12 and all others are 1e-8 below, the voltage reported is
    that of the first group among the tied ones, on one thread and on four."""
    case = pypower.case118()
    grid, n = n1_grid(case)
    options = tv.ContingencyAnalysisOptions(pf_options=tv.PowerFlowOptions(tolerance=1e-10, max_iter=30))
    each = np.array([tv.runContingencyAnalysisAt(0, n1_grid(case, [k])[0], options, False, False, 1)
                     .contingency_voltages[0] for k in range(n)])
    m = np.abs(each)
    top = m.max(axis=0)
    tied = m >= top * (1 - 1e-12)
    clear = ~(~tied & (m >= top * (1 - 1e-8))).any(axis=0)
    first = tied.argmax(axis=0)
    several = (tied.sum(axis=0) > 1) & clear
    assert several.sum() > 10  # the generator buses, whose angles differ from outage to outage
    assert (np.ptp(np.angle(each[:, several]), axis=0) > 1e-6).any()
    for threads in (1, 4):
        r = tv.runContingencyAnalysisAt(0, grid, options, False, threads != 1, threads)
        got = r.contingency_voltages[0]
        np.testing.assert_array_equal(got[several], each[first[several], np.flatnonzero(several)])


def test_the_log_names_the_groups_that_split_an_island_in_group_order_whatever_the_threads():
    grid, _ = n1_grid(pypower.case118())
    serial = list(tv.runContingencyAnalysisAt(0, grid, linear_options(False), False, False, 1).logger)
    assert len([line for line in serial if "splits an island" in line]) > 3
    for threads in (2, 4, 8, 8, 8):
        r = tv.runContingencyAnalysisAt(0, grid, linear_options(False), False, True, threads)
        assert list(r.logger) == serial


def test_linear_n1_with_phase_shifters_equals_a_dc_power_flow_of_each_changed_grid():
    """IEEE 14 with phase shifts on two transformers (4-7, 5-6): every post-outage flow of the
    Linear mode (the report lists them all, the ratings being tiny) against the DC power flow of
    the grid with that branch open, to 1e-9 MW; the shifters' own outages included."""
    case = pypower.case14()
    case["branch"][7, 9] = 3.0
    case["branch"][9, 9] = -2.0
    grid, n = n1_grid(case)
    lines = [b for lst in ("ac_lines", "transformers_2w_full") for b in getattr(grid, lst)]
    for b in lines:
        b.setAllRates(1e-6)
        b.setAllContingencyrates(1e-6)
        b.setAllMonitorloading(1)
    r = tv.runContingencyAnalysisAt(0, grid, linear_options(False), False, False, 1)
    post = {(e.contingency_idx, e.monitored_index): e.post_contingency_flow.real for e in r.report.entries}
    dc_options = tv.PowerFlowOptions(tv.SolverType.DC)
    base = tv.runPowerFlow(grid, dc_options, mute_pg_bar=True).Sf[0].real
    np.testing.assert_allclose([e.base_flow.real for e in r.report.entries],
                               base[[e.monitored_index for e in r.report.entries]], atol=1e-9, rtol=0)
    checked = 0
    for k, b in enumerate(lines):
        if not any(g == k for g, _ in post):
            continue  # splits an island: left out by the linear method
        b.setActiveAt(0, 0)
        expected = tv.runPowerFlow(grid, dc_options, mute_pg_bar=True).Sf[0].real
        b.setActiveAt(0, 1)
        got = np.array([post.get((k, i), 0.0) for i in range(n)])
        np.testing.assert_allclose(got, expected, atol=1e-9, rtol=0)
        checked += 1
    assert checked == n - 1  # all but the bridge 7-8


def test_the_four_bus_phase_shifter_case_after_an_outage():
    from test_linear_analysis import four_buses_with_a_phase_shifter

    grid = four_buses_with_a_phase_shifter()
    line = grid.ac_lines[2]  # L03
    group = tv.ContingenciesGroup("", "", "out L03", 1, "")
    grid.addContingenciesGroup(group)
    grid.addContingency(tv.Contingency("", "", "out L03", 1, line.uuid, "active", 0.0, group))
    r = tv.runContingencyAnalysisAt(0, grid, linear_options(True), False, False, 1)
    # By hand: with L03 open the path b0-b1-b2 (bs 5) and the shifter (bs 10, tau 5 degrees) share
    # the 100 MW: theta2 = -(1 + 10 tau) / 15.
    tau = np.radians(5.0)
    theta2 = -(1 + 10 * tau) / 15
    after = 100 * np.array([-5 * theta2, -5 * theta2, 0, 0, 10 * (-theta2 - tau)])
    np.testing.assert_allclose(after, [62.42, 62.42, 0, 0, 37.58], atol=5e-3)
    np.testing.assert_allclose(r.contingency_flows[0].real, after, atol=1e-9)


@pytest.mark.parametrize("mode", [tv.ContingencyAnalysisMode.Full, tv.ContingencyAnalysisMode.Linear])
def test_both_modes_report_monitored_branches_only_and_keep_every_worst_value(mode):
    """Three lines in a triangle, the load at bus 2; line 0-2 opens. With l01 and l12 monitored or
    not (a table of the four settings), the report and the violation counts hold the overloaded
    monitored lines only, while the worst flows and loadings hold every line, in both modes."""
    expected_overloads = {"l01", "l12"}
    worst = None
    for monitored in itertools.product((0, 1), repeat=2):
        c = tv.HybridCircuit(name="triangle")
        nodes = [tv.CalculationNode(name=f"b{i}", nominal_voltage=20.0, slack=(i == 0)) for i in range(3)]
        for node in nodes:
            c.addCalculationNode(node)
        c.addGenerator(tv.Generator(name="g", calc_node=nodes[0], P=50.0, Vset=1.0))
        c.addLoad(tv.Load(name="load", calc_node=nodes[2], P=50.0, Q=10.0))
        lines = {}
        for (f, t), flag in zip(((0, 1), (1, 2), (0, 2)), (*monitored, 0)):
            lines[f"l{f}{t}"] = tv.AcLine(name=f"l{f}{t}", calc_node_from=nodes[f], calc_node_to=nodes[t], r=0.01,
                                          x=0.1, b=0.0, rate=10.0, contingency_rate=10.0)
            lines[f"l{f}{t}"].setAllMonitorloading(flag)
            c.addAcLine(lines[f"l{f}{t}"])
        group = tv.ContingenciesGroup("", "", "out l02", 1, "")
        c.addContingenciesGroup(group)
        c.addContingency(tv.Contingency("", "", "out l02", 1, lines["l02"].uuid, "active", 0.0, group))
        options = tv.ContingencyAnalysisOptions(mode=mode)
        r = tv.runContingencyAnalysisAt(0, c, options, False, False, 1)
        wanted = {name for name, flag in zip(("l01", "l12"), monitored) if flag}
        assert {e.base_name for e in r.report.entries} == wanted & expected_overloads
        assert r.flow_violation_probabilities[:, 0].tolist() == [float(f) for f in (*monitored, 0)]
        # The worst values do not depend on the flags: both loaded lines well above 1.
        assert np.all(np.abs(r.contingency_loading[0, :2]) > 4)
        if worst is None:
            worst = (r.contingency_flows.copy(), r.contingency_loading.copy())
        np.testing.assert_array_equal(r.contingency_flows, worst[0])
        np.testing.assert_array_equal(r.contingency_loading, worst[1])


def test_outages_that_need_the_retry_order_give_the_serial_results_and_log_on_threads():
    """With fast decoupled limited to 8 iterations, the line 1-2 out is solved at step 0 only by a
    later method of the retry order, and by none at step 1 (past its nose point). On threads the
    other workers run such an outage's tries with it: every result and every log line is the
    serial run's."""
    grid = two_step_grid(True)
    options = tv.ContingencyAnalysisOptions(
        pf_options=tv.PowerFlowOptions(solver_type=tv.SolverType.FD, tolerance=1e-8, max_iter=8))
    serial = tv.runContingencyAnalysis(grid, options, [], 1)
    log = list(serial.logger)
    assert ("Time step 0: 1 of 3 contingency groups were not solved from the base case but by the solvers' "
            "retry order: out 1-2 a") in log
    assert any(line.startswith("Contingency group out 1-2 a at time step 1: the power flow did not converge")
               for line in log)
    names = ("contingency_flows", "contingency_loading", "contingency_voltages", "flow_violation_probabilities",
             "max_mismatch")
    for threads in (2, 4):
        run = tv.runContingencyAnalysis(grid, options, [], threads)
        assert list(run.logger) == log
        for name in names:
            np.testing.assert_array_equal(getattr(run, name), getattr(serial, name), err_msg=name)
        assert rows(run) == rows(serial)
    for t in (0, 1):
        one = tv.runContingencyAnalysisAt(t, grid, options, False, False, 1)
        on_threads = tv.runContingencyAnalysisAt(t, grid, options, False, True, 4)
        assert list(on_threads.logger) == list(one.logger)
        for name in names:
            np.testing.assert_array_equal(getattr(on_threads, name), getattr(one, name), err_msg=name)


@needs_raw
def test_full_outages_of_a_grid_whose_base_island_needs_no_method():
    """NonTranformerBranchZeroX: the zero-impedance line ties both buses into one, which the base
    power flow settles without any method. Its outages then start with the method asked for (it
    used to take that "no method" for the one that solved the base case and fail); opening the
    line leaves bus 2's load without a source."""
    grid = tv.openFile(str(RAW / "public" / "NonTranformerBranchZeroX.raw"), 1)
    line = grid.ac_lines[0]
    group = tv.ContingenciesGroup("", "", "out line", 1, "")
    grid.addContingenciesGroup(group)
    grid.addContingency(tv.Contingency("", "", line.name, 1, line.uuid, "active", 0.0, group))
    options = tv.ContingencyAnalysisOptions(pf_options=tv.PowerFlowOptions(tolerance=1e-8), mode=tv.ContingencyAnalysisMode.Full)
    r = tv.runContingencyAnalysisAt(0, grid, options, False, False, 1)
    assert not any("did not converge" in line for line in r.logger)
    assert any("out line" in line and "21.7" in line for line in r.logger), r.logger
