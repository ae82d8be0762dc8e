"""The Python classes of the numeric data blocks: defaults, column lengths, index guards, round trips."""

import numpy as np
import pytest
import scipy.sparse as sp

import tarvikpa as tv

NO_INDEX = np.iinfo(np.uint64).max

# (class, constructor arguments) of a block with 2 elements between 3 buses (BusData: 3 buses).
BLOCKS = {
    "BusData": (tv.BusData, (3,)),
    "BranchData": (tv.BranchData, (2, 3)),
    "HvdcData": (tv.HvdcData, (2, 3)),
    "LoadData": (tv.LoadData, (2, 3)),
    "ShuntData": (tv.ShuntData, (2, 3)),
    "GeneratorData": (tv.GeneratorData, (2, 3)),
    "BatteryData": (tv.BatteryData, (2, 3)),
}


def make(name):
    cls, args = BLOCKS[name]
    return cls(*args)


# (block, property, dtype, value of every entry) right after construction.
DEFAULTS = [
    ("BusData", "original_indices", np.uint64, None),
    ("BusData", "active", np.uint64, 1),
    ("BusData", "v0", np.complex128, 1 + 0j),
    ("BusData", "vm_max", np.float64, 1.1),
    ("BusData", "vm_min", np.float64, 0.9),
    ("BusData", "va_max", np.float64, 6.28),
    ("BusData", "va_min", np.float64, -6.28),
    ("BusData", "Vnom", np.float64, 0.0),
    ("BusData", "installed_power", np.float64, 0.0),
    ("BusData", "area_indices", np.uint64, NO_INDEX),
    ("BusData", "zone_indices", np.uint64, NO_INDEX),
    ("BranchData", "active", np.uint64, 1),
    ("BranchData", "monitored", np.uint64, 1),
    ("BranchData", "contingency_enabled", np.uint64, 1),
    ("BranchData", "F", np.uint64, 0),
    ("BranchData", "tap_module", np.float64, 1.0),
    ("BranchData", "tap_module_max", np.float64, 1.0),
    ("BranchData", "vtap_f", np.float64, 1.0),
    ("BranchData", "k", np.float64, 1.0),
    ("BranchData", "r", np.float64, 0.0),
    ("BranchData", "b2", np.float64, 0.0),
    ("BranchData", "Vmfset", np.float64, 0.0),
    ("BranchData", "Vmtset", np.float64, 0.0),
    ("BranchData", "overload_cost", np.float64, 0.0),
    ("BranchData", "original_indices", np.uint64, None),
    ("HvdcData", "active", np.uint64, 1),
    ("HvdcData", "vset_f", np.float64, 1.0),
    ("HvdcData", "vset_t", np.float64, 1.0),
    ("HvdcData", "Vnf", np.float64, 1.0),
    ("HvdcData", "Vnt", np.float64, 1.0),
    ("HvdcData", "Pset", np.float64, 0.0),
    ("HvdcData", "Qmax_t", np.float64, 0.0),
    ("HvdcData", "T", np.uint64, 0),
    ("LoadData", "active", np.uint64, 1),
    ("LoadData", "S", np.complex128, 0j),
    ("LoadData", "I", np.complex128, 0j),
    ("LoadData", "Y", np.complex128, 0j),
    ("ShuntData", "active", np.uint64, 1),
    ("ShuntData", "S", np.complex128, 0j),
    ("GeneratorData", "original_idx", np.uint64, None),
    ("GeneratorData", "active", np.uint64, 1),
    ("GeneratorData", "controllable", np.uint64, 0),
    ("GeneratorData", "vset", np.float64, 1.0),
    ("GeneratorData", "cost_b", np.float64, 1.0),
    ("GeneratorData", "cost_a", np.float64, 0.0),
    ("GeneratorData", "P", np.float64, 0.0),
    ("GeneratorData", "Qmax", np.float64, 0.0),
    ("GeneratorData", "x2", np.float64, 0.0),
    ("GeneratorData", "S", np.complex128, 0j),
    ("BatteryData", "efficiency", np.float64, 1.0),
    ("BatteryData", "charge_efficiency", np.float64, 1.0),
    ("BatteryData", "Emax", np.float64, 0.0),
    ("BatteryData", "Emin", np.float64, 0.0),
    ("BatteryData", "vset", np.float64, 1.0),
]


@pytest.mark.parametrize("block,prop,dtype,value", DEFAULTS)
def test_defaults(block, prop, dtype, value):
    obj = make(block)
    out = getattr(obj, prop)
    assert out.dtype == dtype
    assert out.shape == (obj.nelm,)
    expected = np.arange(obj.nelm, dtype=dtype) if value is None else np.full(obj.nelm, value, dtype=dtype)
    np.testing.assert_array_equal(out, expected)


# Per-bus results: one entry per bus, zero on a new block.
PER_BUS = [
    ("HvdcData", "Qmax_bus_f"), ("HvdcData", "Qmax_bus_t"), ("HvdcData", "Qmin_bus_f"),
    ("HvdcData", "Qmin_bus_t"), ("ShuntData", "Sbus"), ("GeneratorData", "Sbus"),
    ("GeneratorData", "Qmax_bus"), ("GeneratorData", "Qmin_bus"), ("BatteryData", "Sbus"),
]


@pytest.mark.parametrize("block,prop", PER_BUS)
def test_per_bus_results_have_one_entry_per_bus(block, prop):
    out = getattr(make(block), prop)
    assert out.shape == (3,)
    assert not out.any()


@pytest.mark.parametrize("block,prop,shape", [
    ("BranchData", "Cf", (2, 3)), ("BranchData", "Ct", (2, 3)), ("HvdcData", "Cf", (2, 3)),
    ("HvdcData", "Ct", (2, 3)), ("LoadData", "C", (3, 2)), ("ShuntData", "C", (3, 2)),
    ("GeneratorData", "C", (3, 2)), ("BatteryData", "C", (3, 2)),
])
def test_connection_matrices_start_empty(block, prop, shape):
    out = getattr(make(block), prop)
    assert isinstance(out, sp.csc_matrix)
    assert out.shape == shape
    assert out.nnz == 0
    assert out.dtype == np.uint64


@pytest.mark.parametrize("block", list(BLOCKS))
def test_empty_blocks(block):
    cls, args = BLOCKS[block]
    obj = cls(*([0] * len(args)))
    assert obj.nelm == 0
    assert obj.names == []
    assert obj.active.shape == (0,)


@pytest.mark.parametrize("block", list(BLOCKS))
def test_returned_arrays_are_copies(block):
    obj = make(block)
    first = obj.active
    first[:] = 9
    np.testing.assert_array_equal(obj.active, np.ones(obj.nelm, dtype=np.uint64))


# Whole-column writes: (block, property) pairs that take an array of one entry per element.
COLUMN_WRITES = [
    ("BusData", "active", np.uint64), ("BranchData", "active", np.uint64), ("LoadData", "active", np.uint64),
    ("ShuntData", "active", np.uint64), ("GeneratorData", "active", np.uint64),
    ("BatteryData", "active", np.uint64), ("GeneratorData", "P", np.float64),
    ("GeneratorData", "Q", np.float64), ("GeneratorData", "vset", np.float64),
    ("BatteryData", "P", np.float64),
]


@pytest.mark.parametrize("block,prop,dtype", COLUMN_WRITES)
def test_whole_column_write_round_trip(block, prop, dtype):
    obj = make(block)
    value = np.arange(obj.nelm, dtype=dtype) + 2
    setattr(obj, prop, value)
    np.testing.assert_array_equal(getattr(obj, prop), value)


@pytest.mark.parametrize("block,prop,dtype", COLUMN_WRITES)
@pytest.mark.parametrize("delta", [-1, 1])
def test_whole_column_write_needs_one_entry_per_element(block, prop, dtype, delta):
    obj = make(block)
    before = getattr(obj, prop)
    with pytest.raises(RuntimeError, match="^Tarvik assertion error$"):
        setattr(obj, prop, np.ones(obj.nelm + delta, dtype=dtype))
    np.testing.assert_array_equal(getattr(obj, prop), before)


@pytest.mark.parametrize("block", ["LoadData", "ShuntData"])
@pytest.mark.parametrize("method", ["setP", "setQ"])
def test_set_p_q_need_one_entry_per_element(block, method):
    obj = make(block)
    with pytest.raises(RuntimeError, match="^Tarvik assertion error$"):
        getattr(obj, method)(np.ones(3))
    assert not obj.S.any()


def test_active_write_refuses_negative_values():
    bus = tv.BusData(2)
    with pytest.raises(TypeError):
        bus.active = np.array([-1, 1])


# Per-element methods with a position just past the end: (block, method, arguments).
INDEX_GUARDS = [
    ("BusData", "getOriginalIdxAt", (3,)), ("BusData", "setOriginalIdxAt", (3, 1)),
    ("BusData", "getNamesAt", (3,)), ("BusData", "setNamesAt", (3, "x")),
    ("BusData", "getActiveAt", (3,)), ("BusData", "setActiveAt", (3, 0)),
    ("BusData", "getV0At", (3,)), ("BusData", "setV0At", (3, 1j)),
    ("BusData", "getTypesAt", (3,)), ("BusData", "getInstalledPowerAt", (3,)),
    ("BusData", "setInstalledPowerAt", (3, 1.0)),
    ("BranchData", "setNameAt", (2, "x")), ("BranchData", "setActiveAt", (2, 0)),
    ("BranchData", "setRAt", (2, 0.1)), ("BranchData", "setXAt", (2, 0.1)),
    ("BranchData", "setGAt", (2, 0.1)), ("BranchData", "setBAt", (2, 0.1)),
    ("BranchData", "setVirtualTapFAt", (2, 1.0)), ("BranchData", "setVirtualTapTAt", (2, 1.0)),
    ("BranchData", "setTapModuleAt", (2, 1.0)), ("BranchData", "setTapAngleAt", (2, 0.1)),
    ("BranchData", "setRateAt", (2, 1.0)), ("BranchData", "setContingencyRateAt", (2, 1.0)),
    ("BranchData", "setFAt", (2, 0)), ("BranchData", "setTAt", (2, 0)),
    ("BranchData", "setFAt", (0, 3)), ("BranchData", "setTAt", (0, 3)),
    ("BranchData", "setCfValue", (2, 0, 1)), ("BranchData", "setCfValue", (0, 3, 1)),
    ("BranchData", "setCtValue", (2, 0, 1)), ("BranchData", "setCtValue", (0, 3, 1)),
    ("HvdcData", "setNameAt", (2, "x")), ("HvdcData", "setActiveAt", (2, 0)),
    ("HvdcData", "setRateAt", (2, 1.0)), ("HvdcData", "setVsetFAt", (2, 1.0)),
    ("HvdcData", "setVsetTAt", (2, 1.0)), ("HvdcData", "setQminFAt", (2, 1.0)),
    ("HvdcData", "setQmaxFAt", (2, 1.0)), ("HvdcData", "setQminTAt", (2, 1.0)),
    ("HvdcData", "setQmaxTAt", (2, 1.0)), ("HvdcData", "setCfValue", (2, 0, 1)),
    ("HvdcData", "setCfValue", (0, 3, 1)), ("HvdcData", "setCtValue", (2, 0, 1)),
    ("HvdcData", "setCtValue", (0, 3, 1)),
    ("LoadData", "setNameAt", (2, "x")), ("LoadData", "setActiveAt", (2, 0)),
    ("LoadData", "setPAt", (2, 1.0)), ("LoadData", "setQAt", (2, 1.0)),
    ("LoadData", "setConnectivityValue", (3, 0, 1)), ("LoadData", "setConnectivityValue", (0, 2, 1)),
    ("ShuntData", "setNameAt", (2, "x")), ("ShuntData", "setActiveAt", (2, 0)),
    ("ShuntData", "setYshAt", (2, 1j)), ("ShuntData", "setConnectivityValue", (3, 0, 1)),
    ("ShuntData", "setConnectivityValue", (0, 2, 1)),
    ("GeneratorData", "setNameAt", (2, "x")), ("GeneratorData", "setActiveAt", (2, 0)),
    ("GeneratorData", "setControllableAt", (2, 1)), ("GeneratorData", "setPAt", (2, 1.0)),
    ("GeneratorData", "setQAt", (2, 1.0)), ("GeneratorData", "setVsetAt", (2, 1.0)),
    ("GeneratorData", "setPminAt", (2, 1.0)), ("GeneratorData", "setPmaxAt", (2, 1.0)),
    ("GeneratorData", "setQminAt", (2, 1.0)), ("GeneratorData", "setQmaxAt", (2, 1.0)),
    ("GeneratorData", "setConnectivityValue", (3, 0, 1)),
    ("GeneratorData", "setConnectivityValue", (0, 2, 1)),
    ("BatteryData", "setPAt", (2, 1.0)), ("BatteryData", "setConnectivityValue", (0, 2, 1)),
]


@pytest.mark.parametrize("block,method,args", INDEX_GUARDS)
def test_positions_past_the_end_raise_index_error(block, method, args):
    obj = make(block)
    before = {name: getattr(obj, name) for name in ("active", "names")}
    with pytest.raises(IndexError):
        getattr(obj, method)(*args)
    for name, value in before.items():
        assert np.array_equal(getattr(obj, name), value)


@pytest.mark.parametrize("block,method,args", [
    ("BusData", "setActiveAt", (0, -1)), ("BusData", "getNamesAt", (0.0,)),
    ("BranchData", "setRAt", (-1, 0.1)), ("HvdcData", "setCfValue", (0, 1, -1)),
    ("BranchData", "setCfValue", (0, 1, 2**31)), ("LoadData", "setConnectivityValue", (0, 0, -1)),
])
def test_arguments_that_do_not_convert_raise_type_error(block, method, args):
    with pytest.raises(TypeError):
        getattr(make(block), method)(*args)


@pytest.mark.parametrize("block,method", [
    ("BranchData", "setCfValue"), ("BranchData", "setCtValue"), ("HvdcData", "setCtValue"),
])
def test_negative_connection_values_are_refused(block, method):
    obj = make(block)
    with pytest.raises(ValueError):
        getattr(obj, method)(0, 1, -1)
    assert obj.Cf.nnz == 0 and obj.Ct.nnz == 0


@pytest.mark.parametrize("block,count", [("BusData", -1), ("BranchData", 1.0)])
def test_constructor_refuses_negative_and_float_counts(block, count):
    cls, args = BLOCKS[block]
    with pytest.raises(TypeError):
        cls(*([count] * len(args)))


# Per-element write and the property that shows it: (block, method, arguments, property, expected).
ROUND_TRIPS = [
    ("BusData", "setNamesAt", (1, "north"), "names", ["", "north", ""]),
    ("BusData", "setActiveAt", (0, 7), "active", [7, 1, 1]),
    ("BusData", "setV0At", (2, 0.98 - 0.1j), "v0", [1, 1, 0.98 - 0.1j]),
    ("BusData", "setInstalledPowerAt", (1, 50.0), "installed_power", [0, 50, 0]),
    ("BusData", "setOriginalIdxAt", (0, 9), "original_indices", [9, 1, 2]),
    ("BranchData", "setNameAt", (1, "line"), "names", ["", "line"]),
    ("BranchData", "setActiveAt", (1, 0), "active", [1, 0]),
    ("BranchData", "setRAt", (0, 0.1), "r", [0.1, 0.0]),
    ("BranchData", "setXAt", (1, 0.2), "x", [0.0, 0.2]),
    ("BranchData", "setGAt", (1, 0.3), "g", [0.0, 0.3]),
    ("BranchData", "setBAt", (0, 0.4), "b", [0.4, 0.0]),
    ("BranchData", "setVirtualTapFAt", (0, 1.1), "vtap_f", [1.1, 1.0]),
    ("BranchData", "setVirtualTapTAt", (1, 0.9), "vtap_t", [1.0, 0.9]),
    ("BranchData", "setTapModuleAt", (0, 1.05), "tap_module", [1.05, 1.0]),
    ("BranchData", "setTapAngleAt", (1, 0.1), "tap_angle", [0.0, 0.1]),
    ("BranchData", "setRateAt", (0, 150.0), "rates", [150.0, 0.0]),
    ("BranchData", "setContingencyRateAt", (1, 180.0), "contingency_rates", [0.0, 180.0]),
    ("BranchData", "setFAt", (1, 2), "F", [0, 2]),
    ("BranchData", "setTAt", (0, 1), "T", [1, 0]),
    ("HvdcData", "setNameAt", (0, "link"), "names", ["link", ""]),
    ("HvdcData", "setActiveAt", (1, 0), "active", [1, 0]),
    ("HvdcData", "setRateAt", (0, 500.0), "rates", [500.0, 0.0]),
    ("HvdcData", "setVsetFAt", (0, 1.02), "vset_f", [1.02, 1.0]),
    ("HvdcData", "setVsetTAt", (1, 0.98), "vset_t", [1.0, 0.98]),
    ("HvdcData", "setQminFAt", (0, -5.0), "Qmin_f", [-5.0, 0.0]),
    ("HvdcData", "setQmaxFAt", (1, 5.0), "Qmax_f", [0.0, 5.0]),
    ("HvdcData", "setQminTAt", (1, -7.0), "Qmin_t", [0.0, -7.0]),
    ("HvdcData", "setQmaxTAt", (0, 7.0), "Qmax_t", [7.0, 0.0]),
    ("LoadData", "setNameAt", (0, "load"), "names", ["load", ""]),
    ("LoadData", "setActiveAt", (0, 0), "active", [0, 1]),
    ("LoadData", "setPAt", (1, 5.0), "S", [0, 5]),
    ("LoadData", "setQAt", (0, 2.0), "S", [2j, 0]),
    ("ShuntData", "setNameAt", (1, "cap"), "names", ["", "cap"]),
    ("ShuntData", "setActiveAt", (1, 0), "active", [1, 0]),
    ("ShuntData", "setYshAt", (0, 1j), "S", [1j, 0]),
    ("ShuntData", "setYshAt", (1, 2), "S", [0, 2]),
    ("GeneratorData", "setNameAt", (0, "unit"), "names", ["unit", ""]),
    ("GeneratorData", "setActiveAt", (1, 0), "active", [1, 0]),
    ("GeneratorData", "setControllableAt", (1, 1), "controllable", [0, 1]),
    ("GeneratorData", "setPAt", (0, 2.5), "P", [2.5, 0]),
    ("GeneratorData", "setQAt", (1, 0.5), "Q", [0, 0.5]),
    ("GeneratorData", "setVsetAt", (0, 1.02), "vset", [1.02, 1.0]),
    ("GeneratorData", "setPminAt", (0, -1.0), "Pmin", [-1.0, 0]),
    ("GeneratorData", "setPmaxAt", (1, 90.0), "Pmax", [0, 90.0]),
    ("GeneratorData", "setQminAt", (0, -30.0), "Qmin", [-30.0, 0]),
    ("GeneratorData", "setQmaxAt", (1, 30.0), "Qmax", [0, 30.0]),
    ("BatteryData", "setPAt", (1, 4.0), "P", [0, 4.0]),
]


@pytest.mark.parametrize("block,method,args,prop,expected", ROUND_TRIPS)
def test_per_element_round_trip(block, method, args, prop, expected):
    obj = make(block)
    getattr(obj, method)(*args)
    out = getattr(obj, prop)
    if isinstance(out, list):
        assert out == expected
    else:
        np.testing.assert_allclose(out, np.array(expected, dtype=out.dtype), rtol=0, atol=0)


def test_keyword_names_of_the_generator_setters():
    gen = tv.GeneratorData(1, 1)
    gen.setQAt(index=0, pf=0.5)
    gen.setVsetAt(index=0, double=1.02)
    assert gen.Q[0] == 0.5 and gen.vset[0] == 1.02
    shunt = tv.ShuntData(1, 1)
    shunt.setYshAt(index=0, admittance=1j)
    assert shunt.S[0] == 1j


def test_branch_connectivity_setters_keep_f_and_t():
    branch = tv.BranchData(2, 3)
    branch.setCfValue(1, 2, 1)
    assert branch.Cf.toarray().tolist() == [[0, 0, 0], [0, 0, 1]]
    np.testing.assert_array_equal(branch.F, [0, 2])
    branch.setCfValue(1, 2, 0)
    assert branch.Cf.nnz == 0
    np.testing.assert_array_equal(branch.F, [0, 2])
    branch.setFAt(0, 1)
    assert branch.Cf.nnz == 0


def test_contingency_indices():
    # contingency_enabled has no Python writer; the engine tests cover blocks with branches left out
    assert tv.BranchData(3, 2).getContingencyIndices() == ([0, 1, 2], [0, 1, 2])
    assert tv.BranchData(0, 0).getContingencyIndices() == ([], [])


def test_load_bus_injections_are_negated_and_masked():
    load = tv.LoadData(1, 2)
    load.setConnectivityValue(1, 0, 1)
    load.setPAt(0, 1.0)
    load.setQAt(0, 0.5)
    np.testing.assert_array_equal(load.Sbus(False), [0, 1 + 0.5j])
    np.testing.assert_array_equal(load.Sbus(True), [0, -1 - 0.5j])
    load.setActiveAt(0, 0)
    np.testing.assert_array_equal(load.Sbus(True), [0, 0])
    np.testing.assert_array_equal(load.Sbus(False), [0, 1 + 0.5j])  # consumption, whether active or not
    with pytest.raises(TypeError):
        load.Sbus()
    with pytest.raises(TypeError):
        load.Sbus(as_injection=True)


def test_load_set_p_and_q_keep_the_other_part():
    load = tv.LoadData(2, 3)
    load.setQ(np.array([5.0, 6.0]))
    load.setP(np.array([1.0, 2.0]))
    np.testing.assert_array_equal(load.S, [1 + 5j, 2 + 6j])
    load.setConnectivityValue(2, 1, 1)
    np.testing.assert_array_equal(load.get_calc_node_indices(), [0, 2])
    load.setConnectivityValue(2, 1, 0)
    assert load.C.nnz == 0


def test_shunt_bus_admittance():
    shunt = tv.ShuntData(1, 1)
    shunt.setYshAt(0, 0.5 + 2j)
    np.testing.assert_array_equal(shunt.Sbus, [0j])
    shunt.setConnectivityValue(0, 0, 1)
    np.testing.assert_array_equal(shunt.Sbus, [0.5 + 2j])
    shunt.setActiveAt(0, 0)
    np.testing.assert_array_equal(shunt.Sbus, [0j])
    np.testing.assert_array_equal(shunt.S, [0.5 + 2j])


def test_generator_power_sums():
    gen = tv.GeneratorData(2, 3)
    gen.P = np.array([1.0, 2.0])
    gen.Q = np.array([3.0, 4.0])
    gen.setActiveAt(1, 0)
    np.testing.assert_array_equal(gen.S, [1 + 3j, 0])
    gen.setConnectivityValue(0, 0, 1)
    gen.setConnectivityValue(0, 1, 1)
    np.testing.assert_array_equal(gen.Sbus, [1 + 3j, 0, 0])
    gen.setActiveAt(1, 1)
    np.testing.assert_array_equal(gen.Sbus, [3 + 7j, 0, 0])
    gen.setConnectivityValue(0, 0, 0)
    gen.setConnectivityValue(2, 0, 1)
    gen.setQmaxAt(0, 5.0)
    assert gen.Qmax_bus[2] == 5.0
    gen.setActiveAt(0, 0)
    assert gen.Qmax_bus[2] == 0.0


def test_battery_is_a_generator_block():
    batt = tv.BatteryData(1, 4)
    assert isinstance(batt, tv.GeneratorData)
    assert batt.C.shape == (4, 1)
    batt.setConnectivityValue(3, 0, 1)
    batt.setPAt(0, 2.5)
    np.testing.assert_array_equal(batt.Sbus, [0, 0, 0, 2.5])
    with pytest.raises(AttributeError):
        tv.GeneratorData(1, 1).Emax


def test_hvdc_bus_injections():
    hvdc = tv.HvdcData(1, 3)
    np.testing.assert_array_equal(hvdc.Pbus(100.0, np.zeros(3)), np.zeros(3, dtype=complex))
    assert tv.HvdcData(0, 0).Pbus(100.0, np.zeros(0)).shape == (0,)
    hvdc.setQmaxFAt(0, 5.0)
    hvdc.setCfValue(0, 2, 1)
    np.testing.assert_array_equal(hvdc.Qmax_bus_f, [0, 0, 5.0])
    np.testing.assert_array_equal(hvdc.F, [0])
    hvdc.setCfValue(0, 2, 0)
    assert not hvdc.Qmax_bus_f.any()
    with pytest.raises(TypeError):
        hvdc.Pbus(Sbase=100.0, angles=np.zeros(3))
    with pytest.raises(IndexError):  # an active link whose bus has no angle
        hvdc.Pbus(100.0, np.zeros(0))
    with pytest.raises(AttributeError):
        hvdc.active = np.ones(1, dtype=np.uint64)


@pytest.mark.parametrize("block,prop", [
    ("BusData", "v0"), ("BusData", "nelm"), ("LoadData", "S"), ("GeneratorData", "S"),
    ("HvdcData", "active"), ("ShuntData", "Sbus"), ("BranchData", "Cf"),
])
def test_read_only_properties(block, prop):
    obj = make(block)
    with pytest.raises(AttributeError):
        setattr(obj, prop, getattr(obj, prop))


def test_no_dynamic_attributes():
    with pytest.raises(AttributeError):
        tv.BusData(1).colour = "red"


needs_enums = pytest.mark.skipif(not hasattr(tv, "BusType") or not hasattr(tv, "HvdcControlMode"),
                                 reason="the enum classes are registered by the grid-model bindings")


@needs_enums
def test_enum_lists():
    bus = tv.BusData(3)
    assert bus.types == [tv.BusType.PQ] * 3
    bus.setTypesAt(1, tv.BusType.PV)
    assert bus.getTypesAt(1) == tv.BusType.PV
    assert bus.types[1] == tv.BusType.PV
    assert len(tv.BranchData(2, 3).control_modes) == 2
    assert len(tv.HvdcData(2, 3).control_mode) == 2
