"""Device roots, calculation and connectivity nodes, topology, regional and planning records:
construction defaults, every property, links, the time-series family of CalculationNode.active,
and object identity across the boundary."""

import gc

import numpy as np
import pytest

import tarvikpa as tv

UUID = "0123456789abcdef0123456789abcdef"
IDENTITY = ("", "", "n", 1)


def node_links():
    return {"area": tv.Area(*IDENTITY), "zone": tv.Zone(*IDENTITY)}


# class -> (constructor arguments, expected defaults)
DEFAULTS = {
    tv.Device: (IDENTITY, {}),
    tv.InstallableDevice: (
        IDENTITY,
        {"build_status": tv.BuildStatusCommissioned, "capex": 0.0, "opex": 0.0},
    ),
    tv.CalculationNode: (
        (),
        {"name": "", "time_steps": 1, "nominal_voltage": 10.0, "dc": False, "slack": False,
         "vm_min": 0.9, "vm_max": 1.1, "va_min": -6.28, "va_max": 6.28, "latitude": 0.0,
         "longitude": 0.0, "area": None, "zone": None},
    ),
    tv.ConnectivityNode: ((), {"name": "", "time_steps": 1, "dc": False, "bus_bar": None}),
    tv.BusBar: ((), {"name": "", "time_steps": 1, "voltage_level": None}),
    tv.Substation: (
        (),
        {"time_steps": 1, "area": None, "zone": None, "country": None, "community": None,
         "region": None, "municipality": None, "latitude": 0.0, "longitude": 0.0},
    ),
    tv.VoltageLevel: ((), {"time_steps": 1, "nominal_voltage": 10.0, "substation": None}),
    tv.Area: (IDENTITY, {}),
    tv.Zone: (IDENTITY, {"area": None}),
    tv.Country: (IDENTITY, {}),
    tv.Community: (IDENTITY, {"country": None}),
    tv.Region: (IDENTITY, {"community": None}),
    tv.Municipality: (IDENTITY, {"region": None}),
    tv.DeviceTechnology: (IDENTITY, {}),
    tv.ContingenciesGroup: (IDENTITY + ("n-1",), {"category": "n-1"}),
    tv.Contingency: (
        IDENTITY + ("dev", "active", 0.0, None),
        {"device_uuid": "dev", "prop": "active", "value": 0.0, "group": None},
    ),
    tv.InvestmentsGroup: (IDENTITY + ("c",), {"category": "c"}),
    tv.Investment: (
        IDENTITY + ("dev", None, 1.0, 2.0),
        {"device_uuid": "dev", "group": None, "capex": 1.0, "opex": 2.0},
    ),
}

CLASSES = list(DEFAULTS)
NAMES = [c.__name__ for c in CLASSES]

# class -> (property, a value to assign); links take an object of the linked class
ASSIGNMENTS = {
    tv.InstallableDevice: [("build_status", tv.BuildStatusPlanned), ("capex", 5), ("opex", 1.5)],
    tv.CalculationNode: [
        ("nominal_voltage", 20), ("dc", True), ("slack", True), ("vm_min", 1.2), ("vm_max", 0.8),
        ("va_min", -1.0), ("va_max", 1.0), ("latitude", 40.4), ("longitude", -3.7),
        ("area", tv.Area(*IDENTITY)), ("zone", tv.Zone(*IDENTITY)),
    ],
    tv.ConnectivityNode: [("dc", True), ("bus_bar", tv.BusBar())],
    tv.BusBar: [("voltage_level", tv.VoltageLevel())],
    tv.Substation: [
        ("area", tv.Area(*IDENTITY)), ("zone", tv.Zone(*IDENTITY)),
        ("community", tv.Community(*IDENTITY)), ("country", tv.Country(*IDENTITY)),
        ("region", tv.Region(*IDENTITY)), ("municipality", tv.Municipality(*IDENTITY)),
        ("latitude", 1.0), ("longitude", 2.0),
    ],
    tv.VoltageLevel: [("nominal_voltage", 110), ("substation", tv.Substation())],
    tv.Zone: [("area", tv.Area(*IDENTITY))],
    tv.Community: [("country", tv.Country(*IDENTITY))],
    tv.Region: [("community", tv.Community(*IDENTITY))],
    tv.Municipality: [("region", tv.Region(*IDENTITY))],
    tv.ContingenciesGroup: [("category", "n-2")],
    tv.Contingency: [
        ("device_uuid", ""), ("prop", "x"), ("value", 3),
        ("group", tv.ContingenciesGroup(*IDENTITY, "g")),
    ],
    tv.InvestmentsGroup: [("category", "k")],
    tv.Investment: [
        ("device_uuid", UUID), ("capex", 5), ("opex", 0.5),
        ("group", tv.InvestmentsGroup(*IDENTITY, "g")),
    ],
}
ASSIGNMENT_CASES = [(cls, name, value) for cls, rows in ASSIGNMENTS.items() for name, value in rows]


def build(cls):
    return cls(*DEFAULTS[cls][0])


@pytest.mark.parametrize("cls", CLASSES, ids=NAMES)
def test_defaults(cls):
    obj = build(cls)
    assert isinstance(obj, tv.Device)
    assert len(obj.uuid) == 32 and int(obj.uuid, 16) >= 0
    for name, expected in DEFAULTS[cls][1].items():
        value = getattr(obj, name)
        assert value is expected if expected is None else value == expected, name
        assert type(value) is type(expected), name


@pytest.mark.parametrize("cls", CLASSES, ids=NAMES)
def test_identity_properties_and_text_forms(cls):
    obj = build(cls)
    obj.uuid = "abc"  # assignment keeps any text
    obj.secondary_id = "s"
    obj.name = "bus 1"
    obj.time_steps = True
    assert (obj.uuid, obj.secondary_id, obj.name, obj.time_steps) == ("abc", "s", "bus 1", 1)
    assert str(obj) == repr(obj) == "bus 1"
    for bad in (-1, 2.0, "3"):
        with pytest.raises(TypeError):
            obj.time_steps = bad
    with pytest.raises(AttributeError):
        obj.no_such_attribute = 1


@pytest.mark.parametrize("cls", CLASSES, ids=NAMES)
def test_uuid_rule_of_the_constructors(cls):
    args = list(DEFAULTS[cls][0]) or ["", "", "", 1]
    args[0] = UUID
    assert cls(*args).uuid == UUID
    args[0] = "abc"
    assert len(cls(*args).uuid) == 32


@pytest.mark.parametrize(
    "cls,name,value", ASSIGNMENT_CASES,
    ids=[f"{c.__name__}.{n}" for c, n, _ in ASSIGNMENT_CASES])
def test_assign_and_read_back(cls, name, value):
    obj = build(cls)
    setattr(obj, name, value)
    read = getattr(obj, name)
    if isinstance(value, tv.Device):
        assert read is value  # a link gives the linked object itself
        assert getattr(obj, name) is read
        setattr(obj, name, None)
        assert getattr(obj, name) is None
        with pytest.raises(TypeError):
            setattr(obj, name, tv.DeviceTechnology(*IDENTITY))
    else:
        expected = float(value) if type(value) is int else value  # float properties take ints
        assert read == expected and type(read) is type(expected)
        with pytest.raises(TypeError):
            setattr(obj, name, object())


@pytest.mark.parametrize("cls", [tv.Area, tv.Zone, tv.Country, tv.Community, tv.Region,
                                 tv.Municipality, tv.DeviceTechnology, tv.ContingenciesGroup,
                                 tv.Contingency, tv.InvestmentsGroup, tv.Investment, tv.Device,
                                 tv.InstallableDevice])
def test_records_have_no_constructor_defaults(cls):
    with pytest.raises(TypeError):
        cls()


def test_build_status_takes_only_its_members():
    dev = tv.InstallableDevice(*IDENTITY)
    for bad in (2, None, tv.Delta):
        with pytest.raises(TypeError):
            dev.build_status = bad
    dev.build_status = tv.BuildStatus(2)
    assert dev.build_status == tv.BuildStatusPlanned


def test_bus_bar_dc_flag_has_no_property():
    assert not hasattr(tv.BusBar(dc=True), "dc")


def test_calculation_node_constructor_keywords():
    links = node_links()
    node = tv.CalculationNode(time_steps=4, active_default=0, nominal_voltage=110, dc=True,
                              slack=True, vm_min=0.95, vm_max=1.05, va_min=-1, va_max=1,
                              lat=40.4, lon=-3.7, **links)
    assert (node.latitude, node.longitude, node.nominal_voltage) == (40.4, -3.7, 110.0)
    assert node.area is links["area"] and node.zone is links["zone"]
    assert node.active.tolist() == [0, 0, 0, 0]
    assert node.getActiveAt(10) == 0  # sparse: any step reads the default


def test_links_share_the_record():
    group = tv.ContingenciesGroup(*IDENTITY, "n-1")
    a = tv.Contingency(*IDENTITY, "d", "active", 0.0, group)
    b = tv.Contingency(*IDENTITY, "d", "active", 0.0, group)
    a.group.category = "n-2"
    assert b.group.category == "n-2"
    with pytest.raises(TypeError):
        a.group = tv.InvestmentsGroup(*IDENTITY, "x")


def test_linked_object_outlives_its_python_reference_and_keeps_its_class():
    zone = tv.Zone(*IDENTITY)
    zone.area = tv.Area("", "", "north", 1)
    gc.collect()
    assert type(zone.area) is tv.Area and zone.area.name == "north"
    node = tv.CalculationNode()
    profile = tv.CalculationNodeProfile(1, node)
    del node
    gc.collect()
    assert type(profile[0]) is tv.CalculationNode


# ---- the time-series family of CalculationNode.active ----------------------------------------

def test_active_reads_a_copy():
    node = tv.CalculationNode(time_steps=3)
    values = node.active
    assert values.dtype == np.uint64 and values.tolist() == [1, 1, 1]
    values[0] = 0
    assert node.getActiveAt(0) == 1


def test_active_assignment_must_cover_the_time_steps():
    node = tv.CalculationNode(time_steps=4)
    with pytest.raises(ValueError, match="active: 3 values given for a device of 4 time steps"):
        node.active = np.array([1, 0, 1], dtype=np.uint64)
    assert node.active.tolist() == [1, 1, 1, 1]
    node.active = np.array([1, 0, 1, 1], dtype=np.uint64)  # two values in four: stored dense
    assert node.active.tolist() == [1, 0, 1, 1]
    with pytest.raises(IndexError, match="invalid vector subscript"):
        node.getActiveAt(10)
    node.active = [0, 0, 0, 0]  # any sequence numpy converts
    assert node.getActiveAt(10) == 0  # sparse again: reads past the end give the default


def test_per_step_read_write_and_default_removal():
    node = tv.CalculationNode(time_steps=24)
    node.setActiveAt(5, 0)
    assert (node.getActiveAt(5), node.getActiveAt(4)) == (0, 1)
    node.setActiveAt(5, 1)
    assert node.active.tolist() == [1] * 24


def test_per_step_write_past_the_end_changes_nothing():
    node = tv.CalculationNode(time_steps=3)
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        node.setActiveAt(5, 0)
    assert node.active.tolist() == [1, 1, 1]
    node.active = np.array([1, 0, 1], dtype=np.uint64)  # dense
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        node.setActiveAt(3, 0)
    assert node.active.tolist() == [1, 0, 1]
    for bad in (-1, 1.0):
        with pytest.raises(TypeError):
            node.getActiveAt(bad)
        with pytest.raises(TypeError):
            node.setActiveAt(0, bad)


def test_set_all():
    node = tv.CalculationNode(time_steps=5)
    node.active = np.array([1, 0, 1, 0, 1], dtype=np.uint64)
    node.setAllActive(0)
    assert node.active.tolist() == [0] * 5
    assert node.getActiveAt(99) == 0


def test_time_steps_assignment_leaves_the_profile_alone():
    node = tv.CalculationNode(time_steps=3)
    node.time_steps = 10
    assert len(node.active) == 3
