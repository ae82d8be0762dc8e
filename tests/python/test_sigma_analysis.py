"""Sigma analysis: the two-bus closed form, slack buses, IEEE 14, the single-step function and the
checked inputs."""

import numpy as np
import pytest

import tarvikpa as tv

X = 0.5


def distance(a, b):
    """The closed form of the distance, term by term as the engine evaluates it."""
    R = -64 * a ** 3 * b ** 2 + 48 * a ** 2 * b ** 2 - 12 * a * b ** 2 + 108 * b ** 4 + b ** 2
    t = (-64 * a ** 3 + 48 * a ** 2 + 20.784609696 * np.sqrt(R) - 12 * a + 216 * b ** 2 + 1) ** 0.3333333333333333
    return t * (1 / 12) - (-256 * a ** 2 + 128 * a - 16) / (192 * t) + (8 * a - 5) * (1 / 12)


def two_bus_grid(loads, vs=1.0, r=0.0, q_per_p=0.0):
    """Slack at vs behind r + j x (x = 0.5), a load of loads[t] p.u. (and q_per_p var per W) at bus 1."""
    steps = len(loads)
    c = tv.HybridCircuit(name="two buses", time_steps=steps)
    nodes = [tv.CalculationNode(name=f"bus {i}", time_steps=steps, nominal_voltage=20.0, slack=(i == 0))
             for i in range(2)]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="source", calc_node=nodes[0], time_steps=steps, Vset=vs))
    c.addAcLine(tv.AcLine(name="line", calc_node_from=nodes[0], calc_node_to=nodes[1], time_steps=steps, r=r,
                          x=X, b=0.0))
    load = tv.Load(name="load", calc_node=nodes[1], time_steps=steps, P=1.0)
    c.addLoad(load)
    load.P = np.asarray(loads, dtype=float) * c.Sbase
    load.Q = np.asarray(loads, dtype=float) * q_per_p * c.Sbase
    return c


@pytest.mark.parametrize("vs", [1.0, 1.05, 0.95])
def test_two_buses_sigma_is_x_p_over_vs_squared(vs):
    # Loads as fractions of the nose P = |Vs|^2 / (2 x), up to the nose itself.
    fractions = np.array([0.0, 0.2, 0.6, 0.9, 1.0])
    loads = fractions * vs ** 2 / (2 * X)
    res = tv.runSigmaAnalysis(two_bus_grid(loads, vs), tv.PowerFlowOptions(max_iter=30), range(len(loads)))
    for k, p in enumerate(loads):
        sigma = res.sigma_re[k, 1] + 1j * res.sigma_im[k, 1]
        # -Z S* / |Vs|^2 with Z = j x and S = -P: purely imaginary, x P / |Vs|^2.
        assert sigma == pytest.approx(1j * X * p / vs ** 2, abs=1e-9)
        assert res.distances[k, 1] == pytest.approx(distance(sigma.real, sigma.imag), abs=1e-12)
        # The slack bus: sigma 0, distance -1/4.
        assert res.sigma_re[k, 0] == 0 and res.sigma_im[k, 0] == 0
        assert res.distances[k, 0] == pytest.approx(-0.25, abs=1e-15)
    assert res.distances[0, 1] == pytest.approx(-0.25, abs=1e-9)
    assert np.all(np.diff(res.distances[:, 1]) > 0)  # closer to collapse as the load grows
    assert res.distances[-1, 1] == pytest.approx(0.0, abs=1e-6)  # the nose x P = |Vs|^2 / 2
    # Sbus holds the injections of each step, per unit.
    np.testing.assert_allclose(res.Sbus[:, 1], -loads, atol=1e-12)


@pytest.mark.parametrize("vs", [1.0, 1.05, 0.95])
def test_two_buses_lossy_line_and_reactive_load(vs):
    r, q_per_p, p = 0.2, 0.5, 0.3
    res = tv.runSigmaAnalysis(two_bus_grid([p], vs, r=r, q_per_p=q_per_p), tv.PowerFlowOptions(max_iter=30), [0])
    S = -p * (1 + 1j * q_per_p)
    expected = -(r + 1j * X) * np.conj(S) / vs ** 2
    assert res.sigma_re[0, 1] + 1j * res.sigma_im[0, 1] == pytest.approx(expected, abs=1e-9)


def meshed_grid(vs, scale):
    """Five buses on lossy lines without shunts or taps, slack at vs, a PV unit at bus 2 held at vs;
    loads and the unit's output scale with `scale`."""
    c = tv.HybridCircuit(name="mesh")
    nodes = [tv.CalculationNode(name=f"bus {i}", nominal_voltage=20.0, slack=(i == 0)) for i in range(5)]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="source", calc_node=nodes[0], Vset=vs))
    c.addGenerator(tv.Generator(name="unit", calc_node=nodes[2], P=30.0 * scale, Vset=vs))
    for k, (i, j, r, x) in enumerate([(0, 1, 0.02, 0.1), (1, 2, 0.03, 0.12), (0, 3, 0.01, 0.08), (3, 4, 0.02, 0.1),
                                      (2, 4, 0.05, 0.2), (1, 3, 0.04, 0.15)]):
        c.addAcLine(tv.AcLine(name=f"line {k}", calc_node_from=nodes[i], calc_node_to=nodes[j], r=r, x=x, b=0.0))
    for i, (p, q) in zip(range(1, 5), [(40, 10), (60, 20), (30, 5), (50, 25)]):
        c.addLoad(tv.Load(name=f"load {i}", calc_node=nodes[i], P=p * scale, Q=q * scale))
    return c


def test_meshed_grid_sigma_is_the_normalised_solution_whatever_the_slack_voltage():
    # Without shunts and taps sigma at the solution V is -(U - 1) conj(U) with U = V / Vs, and the
    # grid normalised to its slack (loads times |Vs|^2) has the same sigma. The nose is near scale 2.36.
    options = tv.PowerFlowOptions(max_iter=40)
    reference = {}
    for vs in (1.0, 1.05, 0.95):
        rows = []
        for scale in (0.5, 1.0, 1.5, 2.0):
            grid = meshed_grid(vs, scale * vs ** 2)
            V = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-12), [0], 1, True).voltage[0]
            U = V / V[0]
            res = tv.runSigmaAnalysis(grid, options, [0])
            sigma = res.sigma_re[0] + 1j * res.sigma_im[0]
            np.testing.assert_allclose(sigma, -(U - 1) * np.conj(U), atol=1e-9)
            rows.append(res.distances[0])
        rows = np.array(rows)
        assert np.all(rows[:, 0] == pytest.approx(-0.25, abs=1e-15))
        assert np.all(rows[:, 1:] < 0) and np.all(np.diff(rows[:, 1:], axis=0) > 0)
        reference.setdefault("distances", rows)
        np.testing.assert_allclose(rows, reference["distances"], atol=1e-9)


def test_ieee14_finite_everywhere_and_single_step_matches(ieee14):
    grid = ieee14.build_ieee14()
    options = tv.PowerFlowOptions(max_iter=20)
    res = tv.runSigmaAnalysis(grid, options, [0])
    assert res.distances.shape == (1, 14) and res.bus_names == grid.getCalculationNodeNames()
    for name in ("distances", "sigma_re", "sigma_im"):
        assert np.all(np.isfinite(getattr(res, name)))
    assert np.all(res.distances < 0)  # the base case is far from collapse
    single = tv.runSingleTimeSigmaAnalysis(tv.compileAt(grid, 0), options)
    np.testing.assert_array_equal(single.distances, res.distances)
    np.testing.assert_array_equal(single.sigma_im, res.sigma_im)
    assert single.bus_names == res.bus_names


def test_rows_follow_the_request_and_a_step_without_islands_is_a_zero_row():
    grid = two_bus_grid([0.1, 0.2, 0.3])
    for node in grid.calculation_nodes:
        node.setActiveAt(1, 0)
    res = tv.runSigmaAnalysis(grid, tv.PowerFlowOptions(max_iter=20), [2, 1, 0, 2])
    assert res.distances.shape == (4, 2)
    assert not res.sigma_im[1].any() and not res.distances[1].any()
    assert abs(res.sigma_im[0, 1]) == pytest.approx(0.15, abs=1e-6)
    assert abs(res.sigma_im[2, 1]) == pytest.approx(0.05, abs=1e-6)
    np.testing.assert_array_equal(res.sigma_im[3], res.sigma_im[0])
    assert res.elapsed > 0
    empty = tv.runSigmaAnalysis(grid, tv.PowerFlowOptions(), [])
    assert empty.distances.shape == (0, 2)


def test_islands_without_slack_are_skipped():
    grid = two_bus_grid([0.1])
    lone = [tv.CalculationNode(name=f"lone {i}", nominal_voltage=20.0) for i in range(2)]
    for node in lone:
        grid.addCalculationNode(node)
    grid.addAcLine(tv.AcLine(name="lone line", calc_node_from=lone[0], calc_node_to=lone[1], r=0.0, x=0.3, b=0.0))
    grid.addLoad(tv.Load(name="lone load", calc_node=lone[1], P=5.0))
    res = tv.runSigmaAnalysis(grid, tv.PowerFlowOptions(max_iter=20), [0])
    assert not res.distances[0, 2:].any() and not res.sigma_im[0, 2:].any()
    assert abs(res.sigma_im[0, 1]) == pytest.approx(0.05, abs=1e-6)


def test_inputs_are_checked_before_any_work():
    grid = two_bus_grid([0.1])
    with pytest.raises(ValueError):
        tv.runSigmaAnalysis(grid, tv.PowerFlowOptions(max_iter=1), [0])
    with pytest.raises(ValueError):
        tv.runSingleTimeSigmaAnalysis(tv.compileAt(grid, 0), tv.PowerFlowOptions(max_iter=1))
    with pytest.raises(IndexError):
        tv.runSigmaAnalysis(grid, tv.PowerFlowOptions(), [0, 1])
    with pytest.raises(TypeError):
        tv.runSigmaAnalysis(grid, tv.PowerFlowOptions())
    with pytest.raises(IndexError, match="holds -1 at position 0"):
        tv.runSigmaAnalysis(grid, tv.PowerFlowOptions(), [-1])


def test_results_class():
    empty = tv.SigmaAnalysisResults()
    assert empty.bus_names == [] and empty.distances.shape == (0, 0) and empty.elapsed == 0.0
    three = tv.SigmaAnalysisResults(3)
    assert three.bus_names == ["", "", ""] and three.sigma_re.shape == (0, 3)
    assert three.Sbus.dtype == complex and three.distances.dtype == float
    res = tv.runSigmaAnalysis(two_bus_grid([0.1]), tv.PowerFlowOptions(), [0])
    a = res.sigma_im
    with pytest.raises(ValueError, match="read-only"):
        a[:] = 7
    assert np.shares_memory(a, res.sigma_im) and not (res.sigma_im == 7).any()
