"""HybridCircuit from Python: the time axis, the base values, the comment, copies that share
devices, resizing through the time axis, and the TimeGrouping enum."""

import numpy as np
import pytest

import tarvikpa as tv


def test_defaults():
    c = tv.HybridCircuit()
    assert c.time_steps == 1 and c.name == "" and len(c.uuid) == 32
    assert c.time_array.dtype == np.uint64 and list(c.time_array) == [0]
    assert (c.Sbase, c.Fbase, c.comment) == (100.0, 50.0, "")
    assert list(tv.HybridCircuit(time_steps=3).time_array) == [0, 3600, 7200]
    assert list(tv.HybridCircuit(time_steps=0).time_array) == []
    assert tv.HybridCircuit(frequency=60.0).Fbase == 60.0
    with pytest.raises(TypeError):
        tv.HybridCircuit(Fbase=60.0)
    assert isinstance(c, tv.Assets) and isinstance(c, tv.Device)


def test_properties_store_what_they_are_given():
    c = tv.HybridCircuit()
    c.Sbase = 10
    assert c.Sbase == 10.0 and isinstance(c.Sbase, float)
    c.Fbase = 60.0
    c.comment = "a note"
    assert (c.Fbase, c.comment) == (60.0, "a note")
    with pytest.raises(TypeError):
        c.Sbase = "100"
    values = c.time_array
    values[0] = 99
    assert c.time_array[0] == 0


def test_time_array_of_another_length_resizes_every_object():
    c = tv.HybridCircuit(time_steps=3)
    load = tv.Load(time_steps=3, P=5.0)
    bar = tv.BusBar(time_steps=3)
    area = tv.Area("", "", "a", 3)
    breaker = tv.CircuitBreaker(time_steps=3)
    t3 = tv.Transformer3W(time_steps=3)
    c.addLoad(load)
    c.addBusBar(bar)
    c.addArea(area)
    c.addCircuitBreaker(breaker)
    c.addTransformers3w(t3)
    stamps = np.array([10, 20, 30, 40, 50], dtype=np.uint64)
    c.time_array = stamps
    assert c.time_steps == 5 and list(c.time_array) == list(stamps)
    for obj in (load, bar, area, breaker, t3, t3.winding2, t3.central_node, t3.central_node_cn):
        assert obj.time_steps == 5
    assert len(load.P) == 5 and load.P[4] == 5.0
    assert len(breaker.active) == 5
    c.time_array = np.array([1, 2, 3, 4, 5], dtype=np.uint64)  # same length: only the stamps
    assert list(c.time_array) == [1, 2, 3, 4, 5] and c.time_steps == 5
    with pytest.raises(RuntimeError, match="Incompatible buffer dimensions"):
        c.time_array = np.zeros((2, 2), dtype=np.uint64)
    assert c.time_steps == 5


def test_copy_shares_devices_but_not_lists_nor_values():
    c = tv.HybridCircuit(name="grid", time_steps=2)
    c.comment = "note"
    load = tv.Load(time_steps=2)
    c.addLoad(load)
    c2 = c.copy()
    assert c2 is not c and type(c2) is tv.HybridCircuit
    assert (c2.name, c2.uuid, c2.comment) == (c.name, c.uuid, "note")
    assert c2.loads[0] is c.loads[0] is load
    c2.loads[0].setPAt(1, 3.0)
    assert load.getPAt(1) == 3.0
    c2.deleteLoad(load)
    assert c.loads == [load] and c2.loads == []
    c2.Sbase = 1.0
    c2.time_array = np.array([7, 8, 9], dtype=np.uint64)
    # The load left the copy before the copy was resized, so it keeps its steps.
    assert c.Sbase == 100.0 and list(c.time_array) == [0, 3600] and load.time_steps == 2
    assert "shallow" in tv.HybridCircuit.copy.__doc__


def test_every_assets_member_serves_a_circuit():
    c = tv.HybridCircuit()
    c.addGenerator(tv.Generator(name="G"))
    assert tv.Assets.getGeneratorNumber(c) == 1
    assert c.getCalculationNodeNumber() == 0


def test_time_grouping_enum():
    assert list(tv.TimeGrouping.__members__) == [
        "NoGrouping", "Weekly", "Monthly", "Daily", "Hourly", "MAX"]
    assert [int(m) for m in tv.TimeGrouping.__members__.values()] == [0, 2, 1, 3, 4, 5]
    assert tv.Daily == tv.TimeGrouping.Daily
    with pytest.raises(TypeError):
        tv.TimeGrouping.Daily < tv.TimeGrouping.Hourly


GRID_MODEL_ORDER = [
    "GridChange", "GridChangeGroup", "GridChanges", "Device", "InstallableDevice",
    "Area", "Zone", "CalculationNode", "ConnectivityNode", "Country", "Community", "Region",
    "Municipality", "DeviceTechnology", "ContingenciesGroup", "Contingency", "InvestmentsGroup",
    "Investment", "Location", "BranchDevice", "DcLine", "AcLine", "HvdcLine", "SeriesReactance",
    "Transformer2W", "Transformer3W", "Transformer2WVoltageRegulator", "Transformer2WPhaseShifter",
    "Transformer2WFull", "AcDcConverter", "Upfc", "InjectionDevice", "Capacitor", "CapacitorBank",
    "Generator", "Battery", "Load", "ExternalGrid", "PowerElectronicsInjection", "BusBar",
    "CircuitBreaker", "Substation", "VoltageLevel", "Assets", "HybridCircuit",
]


def test_grid_model_classes_are_registered_in_order():
    names = [n for n in vars(tv) if n in GRID_MODEL_ORDER]
    assert names == GRID_MODEL_ORDER
    enums = [n for n in vars(tv) if n in ("SolverType", "TimeGrouping", "IntervalType")]
    assert enums == ["SolverType", "TimeGrouping", "IntervalType"]
