"""The matrix and index records of a numeric circuit from Python: empty records, fresh copies on
every read, the classification with its control sets, limits, tables and islands."""

import numpy as np
import pytest
import scipy.sparse as sp

import tarvikpa as tv


def line_circuit(nbus=3):
    """Buses in a row joined by lines of x = 0.1; bus 0 slack, bus 1 a generator of 50 MW."""
    nc = tv.NumericCircuit(nbus, nbus - 1, 0, 0, 1, 0, 0, 100.0)
    for k in range(nbus - 1):
        nc.branch_data.setCfValue(k, k, 1)
        nc.branch_data.setCtValue(k, k + 1, 1)
        nc.branch_data.setXAt(k, 0.1)
    nc.bus_data.setTypesAt(0, tv.VD)
    nc.generator_data.setConnectivityValue(1, 0, 1)
    nc.generator_data.setPAt(0, 50.0)
    nc.generator_data.setQmaxAt(0, 30.0)
    nc.generator_data.setQminAt(0, -20.0)
    return nc


def test_empty_records():
    indices = tv.SimulationIndices()
    for name in ("pq", "pv", "vd", "no_slack", "pvpq", "k_pf_tau", "i_vt_m"):
        value = getattr(indices, name)
        assert value.dtype == np.uint64 and value.shape == (0,)
    assert indices.types == [] and indices.any_control is False
    three = tv.SimulationIndices(3)
    assert list(three.pq) == [0, 0, 0] and three.pvpq.shape == (0,)
    assert three.types == [tv.PQ] * 3
    conn = tv.ConnectivityMatrices(4, 3)
    assert conn.Cf.shape == (3, 4) and conn.Cf.nnz == 0 and conn.Cf.dtype == np.uint64
    assert isinstance(conn.Ct, sp.csc_matrix)
    assert tv.QLimits().qmax_bus.dtype == np.float64 and tv.QLimits().qmin_bus.shape == (0,)
    assert tv.Injections().S0.dtype == np.complex128
    assert tv.SeriesAdmittanceMatrices().Yshunt.dtype == np.complex128
    assert tv.AdmittanceMatrices().Ybus.shape == (0, 0)
    with pytest.raises(TypeError):
        tv.SimulationIndices(-1)


def test_properties_are_read_only_copies():
    nc = line_circuit()
    Y = nc.getAdmittances(nc.getConnectivity())
    first, second = Y.Ybus, Y.Ybus
    assert first is not second
    first.data[:] = 0
    assert np.abs(Y.Ybus.toarray()).max() > 0
    with pytest.raises(AttributeError):
        Y.Ybus = second
    indices = nc.getSimulationIndices(np.zeros(3, dtype=complex))
    pq = indices.pq
    pq[0] = 99
    assert indices.pq[0] != 99
    with pytest.raises(AttributeError):
        indices.pq = pq


def test_classification_and_control_sets():
    nc = line_circuit()
    nc.bus_data.setTypesAt(1, tv.PV)
    indices = nc.getSimulationIndices(nc.getInjections().S0)
    assert (list(indices.vd), list(indices.pv), list(indices.pq)) == ([0], [1], [2])
    assert list(indices.pvpq) == [1, 2] and list(indices.no_slack) == [1, 2]
    with pytest.raises(TypeError):
        indices.fillControlIndices(None)
    with pytest.raises(ValueError):
        nc.getSimulationIndices(np.zeros(2, dtype=complex))


def test_a_regulating_transformer_makes_its_bus_pv():
    grid = tv.HybridCircuit()
    a, b = tv.CalculationNode(slack=True), tv.CalculationNode()
    grid.addCalculationNode(a)
    grid.addCalculationNode(b)
    regulator = tv.Transformer2WVoltageRegulator(calc_node_from=a, calc_node_to=b, x=0.1)
    regulator.setAllControlMode(tv.BranchVt)
    grid.addTransformersVoltageRegulator(regulator)
    nc = tv.compileAt(grid)
    assert nc.branch_data.control_modes == [tv.BranchVt]
    indices = nc.getSimulationIndices(nc.getInjections().S0)
    assert list(indices.k_vt_m) == [0] and list(indices.i_vt_m) == [1]
    assert list(indices.pv) == [1] and list(indices.pq) == [] and list(indices.no_slack) == [1]
    assert list(indices.pvpq) == [1] and indices.any_control
    fresh = tv.SimulationIndices(2)
    fresh.fillControlIndices(nc.branch_data)
    assert list(fresh.k_vt_m) == [0]


def test_without_slack_the_strongest_pv_bus_is_chosen_and_logged():
    nc = line_circuit()
    nc.bus_data.setTypesAt(0, tv.PQ)
    nc.bus_data.setTypesAt(1, tv.PV)
    indices = nc.getSimulationIndices(nc.getInjections().S0, verbose=True)
    assert list(indices.vd) == [1] and indices.types[1] == tv.VD
    assert nc.bus_data.types[1] == tv.PV
    assert nc.logger == ["npv: 1, npq: 2, npqpv: 3, nslack: 0"]
    none = nc.getSimulationIndices(nc.getInjections().S0, pv2pq=True)
    assert list(none.vd) == [] and nc.logger[-1] == "There are no slack nodes selected"


def test_injections_limits_and_series_matrices():
    nc = line_circuit()
    injections = nc.getInjections()
    assert injections.S0[1] == pytest.approx(0.5)
    assert list(injections.I0) == [0, 0, 0]
    limits = nc.getQLimits()
    assert limits.qmax_bus[1] == pytest.approx(0.3) and limits.qmin_bus[1] == pytest.approx(-0.2)
    assert nc.logger == []
    nc.getQLimits(verbose=True)
    assert nc.logger[0] == "compute_reactive_power_limits() BEGIN"
    assert nc.logger[-1] == "END compute_reactive_power_limits()"
    series = nc.getSeriesAdmittances(nc.getConnectivity())
    assert series.Yseries.shape == (3, 3) and series.Yshunt.shape == (3,)


def test_connectivity_of_another_circuit_is_refused():
    nc = line_circuit()
    with pytest.raises(ValueError):
        nc.getAdmittances(line_circuit(4).getConnectivity())


def test_tables_print_and_islands(capfd):
    nc = line_circuit()
    assert nc.getBusInfoTable().shape[1] == 7  # three rules, the header and three rows
    assert "Tap module" in str(nc.getBranchInfoTable())
    nc.print()
    out = capfd.readouterr().out
    assert out.startswith("Bus data\n") and "Branch data\n" in out
    assert tv.NumericCircuit.splitIntoIslands.__doc__.strip().endswith(
        "A function to split a NumericCircuit instance into its islands")
    nc.bus_data.setActiveAt(1, 0)
    islands = nc.splitIntoIslands()
    assert [list(i.bus_data.original_indices) for i in islands] == [[0], [2]]
    assert [i.branch_data.nelm for i in islands] == [0, 0]
