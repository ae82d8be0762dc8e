"""The Python class NumericCircuit: block views, copies, changes by UUID and their revert."""

import gc

import numpy as np
import pytest

import tarvikpa as tv

BLOCK_CLASSES = {
    "bus_data": tv.BusData, "branch_data": tv.BranchData, "hvdc_data": tv.HvdcData,
    "load_data": tv.LoadData, "battery_data": tv.BatteryData, "generator_data": tv.GeneratorData,
    "shunt_data": tv.ShuntData,
}


def circuit():
    """Two buses, one of each element; the UUIDs are not reachable from Python, so these tests use
    changes whose UUID matches no element, or the empty UUID every element of a new block has."""
    return tv.NumericCircuit(2, 1, 1, 1, 1, 1, 1, 100.0)


def test_empty_circuit():
    nc = tv.NumericCircuit(0, 0, 0, 0, 0, 0, 0, 100.0)
    assert nc.Vbus.dtype == np.complex128 and nc.Vbus.shape == (0,)
    assert nc.logger == []
    nc.initializeSearchers()
    nc.applyChange("active", "nobody", 0.0)
    nc.revertAllChanges()


@pytest.mark.parametrize("args", [
    (-1, 0, 0, 0, 0, 0, 0, 100.0), (1.0, 0, 0, 0, 0, 0, 0, 100.0), (0, 0, 0, 0, 0, 0, 0, "100"),
])
def test_constructor_refuses_bad_counts(args):
    with pytest.raises(TypeError):
        tv.NumericCircuit(*args)


def test_constructor_takes_keywords_and_an_int_base():
    nc = tv.NumericCircuit(nbus=3, nbranch=2, nhvdc=0, nload=1, ngen=0, nbatt=0, nshunt=0, sBase=100)
    assert (nc.bus_data.nelm, nc.branch_data.nelm, nc.load_data.nelm) == (3, 2, 1)
    assert nc.load_data.C.shape == (3, 1)


@pytest.mark.parametrize("prop,cls", list(BLOCK_CLASSES.items()))
def test_block_properties_are_views(prop, cls):
    nc = circuit()
    block = getattr(nc, prop)
    assert isinstance(block, cls)
    assert getattr(nc, prop) is block
    block.setActiveAt(0, 0)
    assert getattr(nc, prop).active[0] == 0
    with pytest.raises(AttributeError):
        setattr(nc, prop, block)


def test_block_view_keeps_the_circuit_alive():
    nc = circuit()
    bus = nc.bus_data
    del nc
    gc.collect()
    bus.setNamesAt(0, "kept")
    assert bus.names == ["kept", ""]


def test_vbus_is_a_copy_of_the_bus_voltages():
    nc = circuit()
    nc.bus_data.setV0At(1, 0.98 - 0.1j)
    first, second = nc.Vbus, nc.Vbus
    assert first is not second
    first[:] = 0
    np.testing.assert_array_equal(nc.Vbus, [1, 0.98 - 0.1j])
    with pytest.raises(AttributeError):
        nc.Vbus = first


def test_copy_is_independent():
    nc = circuit()
    other = nc.copy()
    other.generator_data.setPAt(0, 5.0)
    other.bus_data.setActiveAt(1, 0)
    assert nc.generator_data.P[0] == 0.0
    assert nc.bus_data.active[1] == 1


@pytest.mark.parametrize("prop", ["Active", "activ", "percent", ""])
def test_unknown_property_is_refused(prop):
    nc = circuit()
    with pytest.raises(RuntimeError, match="^Unknown property in applyChange$"):
        nc.applyChange(prop, "", 0.0)
    assert nc.branch_data.active[0] == 1


@pytest.mark.parametrize("value", [-1.0, float("nan"), float("inf"), 2.0**64])
def test_invalid_active_values_are_refused(value):
    nc = circuit()
    with pytest.raises(ValueError):
        nc.applyChange("active", "", value)
    assert nc.branch_data.active[0] == 1


def test_change_by_uuid_and_exact_revert():
    # Every element of a new block has the empty UUID. Without branches and links, "active" reaches
    # the bus and "perc" the generator; 30 * 1.1 / 1.1 is not 30 in floating point.
    nc = tv.NumericCircuit(1, 0, 0, 1, 1, 0, 0, 100.0)
    nc.generator_data.setPAt(0, 30.0)
    nc.applyChange("perc", "", 110.0)
    assert nc.generator_data.P[0] == 30.0 * 1.1
    nc.applyChange("active", "", 2.7)
    assert nc.bus_data.active[0] == 2
    nc.revertAllChanges()
    assert nc.generator_data.P[0] == 30.0  # restored exactly, not divided back
    assert nc.bus_data.active[0] == 1


def test_zero_percent_can_be_reverted():
    nc = tv.NumericCircuit(1, 0, 0, 1, 0, 0, 0, 100.0)
    nc.load_data.setPAt(0, 1.7)
    nc.load_data.setQAt(0, 0.3)
    nc.applyChange("perc", "", 0.0)
    np.testing.assert_array_equal(nc.load_data.S, [0j])
    nc.revertAllChanges()
    np.testing.assert_array_equal(nc.load_data.S, [1.7 + 0.3j])


def test_copy_carries_changes_and_reverts_alone():
    nc = tv.NumericCircuit(1, 1, 0, 0, 0, 0, 0, 100.0)
    nc.applyChange("active", "", 0.0)
    other = nc.copy()
    other.revertAllChanges()
    assert other.branch_data.active[0] == 1
    assert nc.branch_data.active[0] == 0


def test_docstrings():
    assert tv.NumericCircuit.copy.__doc__.rstrip().endswith("Deep copy of this")
    assert "Supported properties are active and perc" in tv.NumericCircuit.applyChange.__doc__
