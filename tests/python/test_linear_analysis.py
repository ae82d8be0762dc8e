"""PTDF, LODF and the flow methods of the linear analysis against PYPOWER's makePTDF, makeLODF
and rundcpf on the IEEE 14, 30 and 118-bus cases, with the slack at the case's slack bus and
distributed over every other bus; the options and results classes' Python face."""

import copy
import warnings

import numpy as np
import pytest
from scipy.sparse.linalg import spsolve

import tarvikpa as tv
from pypower_case import branch_rows, circuit_from_case

pypower = pytest.importorskip("pypower.api")
from pypower.ext2int import ext2int  # noqa: E402
from pypower.makeBdc import makeBdc  # noqa: E402
from pypower.makeLODF import makeLODF  # noqa: E402
from pypower.makePTDF import makePTDF  # noqa: E402
from pypower.ppoption import ppoption  # noqa: E402
from pypower.rundcpf import rundcpf  # noqa: E402

BUS_TYPE, PD, GS = 1, 2, 4
GEN_BUS, PG, GEN_STATUS = 0, 1, 7
BR_STATUS, PF = 10, 13
SHIFT = 9
REF = 3
QUIET = ppoption(VERBOSE=0, OUT_ALL=0)


class Case:
    """A PYPOWER case (its buses numbered consecutively, so internal and external orders agree),
    its circuit and its slack bus."""

    def __init__(self, name, shifts=None):
        self.external = getattr(pypower, name)()
        for row, degrees in (shifts or {}).items():
            self.external["branch"][row, SHIFT] = degrees
        self.case = ext2int(self.external)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            self.grid = circuit_from_case(self.external)
        self.rows = branch_rows(self.grid)
        self.slack = int(np.flatnonzero(self.case["bus"][:, BUS_TYPE] == REF)[0])
        self.nb = self.case["bus"].shape[0]
        self._ptdf = {}

    def analyse(self, distribute, correct_values=False):
        options = tv.LinearAnalysisOptions(distribute_slack=distribute, correct_values=correct_values)
        return tv.runLinearAnalysisAt(0, self.grid, options)

    def ptdf(self, distribute):
        """makePTDF in case order (once per setting)."""
        if distribute not in self._ptdf:
            c = self.case
            slack = self.slack
            if distribute:
                slack = np.full(self.nb, 1.0 / (self.nb - 1))
                slack[self.slack] = 0.0
            self._ptdf[distribute] = makePTDF(c["baseMVA"], c["bus"], c["branch"], slack)
        return self._ptdf[distribute]

    def dc_flows(self, P):
        """DC flows (MW, our branch order) of balanced per-unit injections, one column each."""
        c = self.case
        Bbus, Bf, _, _ = makeBdc(c["baseMVA"], c["bus"], c["branch"])
        keep = np.arange(self.nb) != self.slack
        theta = np.zeros_like(P)
        theta[keep] = spsolve(Bbus.tocsc()[keep][:, keep], P[keep]).reshape(P[keep].shape)
        return c["baseMVA"] * (Bf @ theta)[self.rows]

    def own_injections(self):
        """(Pg - Pd - Gs) / baseMVA per bus, as rundcpf balances them."""
        c = self.case
        P = -c["bus"][:, PD] - c["bus"][:, GS]
        on = c["gen"][:, GEN_STATUS] > 0
        np.add.at(P, c["gen"][on, GEN_BUS].astype(int), c["gen"][on, PG])
        return P / c["baseMVA"]

    def rundcpf(self, out_rows=()):
        c = copy.deepcopy(self.external)
        c["branch"][list(out_rows), BR_STATUS] = 0
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            results, success = rundcpf(c, QUIET)
        assert success
        return results["branch"][:, PF][self.rows]


@pytest.fixture(scope="module", params=["case14", "case30", "case118"])
def case(request):
    return Case(request.param)


@pytest.fixture(scope="module")
def case14():
    return Case("case14")


@pytest.mark.parametrize("distribute", [False, True])
def test_ptdf_and_lodf_equal_pypower(case, distribute):
    r = case.analyse(distribute)
    nbr = len(case.rows)
    assert r.PTDF.shape == (nbr, case.nb) and r.LODF.shape == (nbr, nbr)
    np.testing.assert_allclose(r.PTDF, case.ptdf(distribute)[case.rows], atol=1e-9, rtol=0)

    with np.errstate(divide="ignore", invalid="ignore"):
        expected = makeLODF(case.case["branch"], case.ptdf(distribute))[np.ix_(case.rows, case.rows)]
    # Bridges: 1 - L(k, k) is zero; their columns hold only the -1 of the opened branch.
    bridge = np.abs(1.0 - np.diag(r.PTDF @ incidence(case).T)) < 1e-9
    np.testing.assert_allclose(r.LODF[:, ~bridge], expected[:, ~bridge], atol=1e-9, rtol=0)
    np.testing.assert_array_equal(r.LODF[:, bridge], -np.eye(nbr)[:, bridge])


def incidence(case):
    """Cf - Ct of the case in our branch order."""
    c = case.case
    branch = c["branch"][case.rows]
    A = np.zeros((len(branch), case.nb))
    A[np.arange(len(branch)), branch[:, 0].astype(int)] = 1.0
    A[np.arange(len(branch)), branch[:, 1].astype(int)] -= 1.0
    return A


@pytest.mark.parametrize("distribute", [False, True])
def test_flows_of_balanced_injections_are_dc_flows(case, distribute):
    r = case.analyse(distribute)
    rng = np.random.default_rng(7)
    P = rng.normal(size=(case.nb, 3))
    P -= P.mean(axis=0)
    expected = case.dc_flows(P)
    np.testing.assert_allclose(r.getBranchFlowsTimeSeries(P), expected, atol=1e-6, rtol=0)
    np.testing.assert_allclose(r.getBranchFlows(P[:, 1]), expected[:, 1], atol=1e-6, rtol=0)


def test_flows_of_the_own_dispatch_equal_rundcpf(case):
    r = case.analyse(False)
    np.testing.assert_allclose(r.getBranchFlows(case.own_injections()), case.rundcpf(), atol=1e-6, rtol=0)


def test_outages_equal_rundcpf_without_the_branches(case14):
    r = case14.analyse(False)
    flows = r.getBranchFlows(case14.own_injections())
    bridges = np.flatnonzero(np.all(r.LODF == -np.eye(len(flows)), axis=0))
    assert len(bridges) == 1
    for k in range(len(flows)):
        if k in bridges:
            continue
        expected = case14.rundcpf([case14.rows[k]])
        by_lodf = flows + r.LODF[:, k] * flows[k]
        np.testing.assert_allclose(by_lodf, expected, atol=1e-6, rtol=0)
        np.testing.assert_allclose(r.getMultipleFailureFlows(flows, [k]), expected, atol=1e-6, rtol=0)
    double = np.array([0, 5])
    np.testing.assert_allclose(r.getMultipleFailureFlows(flows, double),
                               case14.rundcpf(case14.rows[double]), atol=1e-6, rtol=0)


@pytest.fixture(scope="module")
def case14_shifted():
    """IEEE 14 with phase shifts on two of its transformers (4-7 and 5-6)."""
    return Case("case14", shifts={7: 3.0, 9: -2.0})


def test_phase_shifters_flows_and_outages_equal_rundcpf(case14_shifted):
    case = case14_shifted
    r = case.analyse(False)
    flows = r.getBranchFlows(case.own_injections())
    # The shifts move tens of MW: without their term the flows would miss rundcpf by that much.
    assert np.max(np.abs(flows - case.grid.Sbase * r.PTDF @ case.own_injections())) > 10
    np.testing.assert_allclose(flows, case.rundcpf(), atol=1e-6, rtol=0)
    series = r.getBranchFlowsTimeSeries(np.column_stack([case.own_injections()] * 2))
    np.testing.assert_allclose(series, np.column_stack([flows] * 2), atol=1e-9, rtol=0)
    bridges = np.flatnonzero(np.all(r.LODF == -np.eye(len(flows)), axis=0))
    # Each single outage (the shifters' own among them) and a double one through the LODF.
    for k in range(len(flows)):
        if k in bridges:
            continue
        expected = case.rundcpf([case.rows[k]])
        np.testing.assert_allclose(flows + r.LODF[:, k] * flows[k], expected, atol=1e-6, rtol=0)
        np.testing.assert_allclose(r.getMultipleFailureFlows(flows, [k]), expected, atol=1e-6, rtol=0)
    shifters = np.flatnonzero(np.isin(case.rows, [7, 9]))
    np.testing.assert_allclose(r.getMultipleFailureFlows(flows, shifters), case.rundcpf(case.rows[shifters]),
                               atol=1e-6, rtol=0)


def four_buses_with_a_phase_shifter():
    """b0 (slack, 100 MW) to b2 (100 MW load) over two paths of two lines (x 0.1) and a 5 degree
    phase-shifting transformer b0 -> b2 (x 0.1)."""
    c = tv.HybridCircuit(name="four buses")
    nodes = [tv.CalculationNode(name=f"b{i}", nominal_voltage=20.0, slack=(i == 0)) for i in range(4)]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="g0", calc_node=nodes[0], P=100.0, Vset=1.0))
    c.addLoad(tv.Load(name="load", calc_node=nodes[2], P=100.0, Q=0.0))
    for f, t in ((0, 1), (1, 2), (0, 3), (3, 2)):
        c.addAcLine(tv.AcLine(name=f"L{f}{t}", calc_node_from=nodes[f], calc_node_to=nodes[t], r=0.0, x=0.1, b=0.0))
    c.addTransformers2wFul(tv.Transformer2WFull(name="T02", calc_node_from=nodes[0], calc_node_to=nodes[2],
                                                Vhigh=20.0, Vlow=20.0, r=0.0, x=0.1, g=0.0, b=0.0, tap=1.0,
                                                phase=np.radians(5.0)))
    return c


def test_four_buses_with_a_phase_shifter_give_the_dc_power_flow():
    grid = four_buses_with_a_phase_shifter()
    tau = np.radians(5.0)
    # By hand (bs = 10 per branch): theta2 = -(1 + 10 tau) / 20 with both paths, each line carries
    # -10 theta2 / 2 and the shifter 10 (-theta2 - tau); with L03 open, -(1 + 10 tau) / 15 and the
    # path b0-b1-b2 (bs 5) carries -5 theta2.
    theta2 = -(1 + 10 * tau) / 20
    line, shifter = -5 * theta2, 10 * (-theta2 - tau)
    base = 100 * np.array([line, line, line, line, shifter])
    theta2 = -(1 + 10 * tau) / 15
    after = 100 * np.array([-5 * theta2, -5 * theta2, 0, 0, 10 * (-theta2 - tau)])
    np.testing.assert_allclose(base, [46.82, 46.82, 46.82, 46.82, 6.37], atol=5e-3)
    np.testing.assert_allclose(after, [62.42, 62.42, 0, 0, 37.58], atol=5e-3)

    dc = tv.runPowerFlow(grid, tv.PowerFlowOptions(tv.SolverType.DC), mute_pg_bar=True)
    np.testing.assert_allclose(dc.Sf[0].real, base, atol=1e-9)
    for distribute in (False, True):
        r = tv.runLinearAnalysisAt(0, grid, tv.LinearAnalysisOptions(distribute_slack=distribute))
        P = tv.compileAt(grid, 0).getInjections().S0.real
        flows = r.getBranchFlows(P)
        np.testing.assert_allclose(flows, base, atol=1e-9)
        np.testing.assert_allclose(r.getMultipleFailureFlows(flows, [2]), after, atol=1e-9)


def test_islanding_outages_and_bad_inputs_are_refused(case14):
    r = case14.analyse(True)
    nbr, nb = r.LODF.shape[0], r.PTDF.shape[1]
    flows = np.ones(nbr)
    # The two lines of bus 1 (case numbering) cut it off.
    to_bus0 = np.flatnonzero(np.abs(incidence(case14)[:, 0]) > 0)
    with pytest.raises(RuntimeError, match=r"solve\(\): solution not found"):
        r.getMultipleFailureFlows(flows, to_bus0)
    with pytest.raises(ValueError):
        r.getMultipleFailureFlows(np.ones(nbr - 1), [0])
    with pytest.raises(IndexError):
        r.getMultipleFailureFlows(flows, [nbr])
    with pytest.raises(ValueError):
        r.getBranchFlows(np.ones(nb + 1))
    with pytest.raises(ValueError):
        r.getBranchFlowsTimeSeries(np.ones((nb - 1, 2)))
    with pytest.raises(IndexError, match="step positions run from 0 to 0"):
        tv.runLinearAnalysisAt(-1, case14.grid, tv.LinearAnalysisOptions())
    with pytest.raises(IndexError):
        tv.runLinearAnalysisAt(1, case14.grid, tv.LinearAnalysisOptions())
    np.testing.assert_array_equal(r.getBranchFlows(np.zeros(nb)), np.zeros(nbr))


def test_clipping_bounds_both_matrices():
    case = Case("case118")
    raw, clipped = case.analyse(False), case.analyse(False, correct_values=True)
    assert np.abs(raw.LODF).max() > 1.0
    np.testing.assert_array_equal(clipped.LODF, np.clip(raw.LODF, -1, 1))
    np.testing.assert_array_equal(clipped.PTDF, np.clip(raw.PTDF, -1, 1))


def test_options_and_results_classes(case14):
    o = tv.LinearAnalysisOptions()
    assert (o.distribute_slack, o.correct_values, o.verbose, o.ptdf_threshold, o.lodf_threshold) == (
        True, True, False, 1e-5, 1e-5)
    o.lodf_threshold = 0.1
    assert (o.ptdf_threshold, o.lodf_threshold) == (1e-5, 0.1)
    o.ptdf_threshold = 0.2
    assert (o.ptdf_threshold, o.lodf_threshold) == (0.2, 0.1)
    with pytest.raises(TypeError):
        tv.LinearAnalysisResults()
    with pytest.raises(AttributeError):
        o.other = 1

    r = case14.analyse(True)
    assert r.bus_names == [str(b) for b in range(1, 15)]
    assert len(r.branch_names) == 20 and r.elapsed > 0
    first = r.PTDF
    with pytest.raises(ValueError, match="read-only"):
        first[:] = 7.0
    assert not np.any(r.PTDF == 7.0) and np.shares_memory(first, r.PTDF)
    with pytest.raises(AttributeError):
        r.PTDF = first
