"""Injection devices from Python: InjectionDevice, Load, ExternalGrid, PowerElectronicsInjection,
Generator, Battery, Capacitor and CapacitorBank. Construction defaults and keywords, the
time-series family of every per-step property, scalar properties, the power-factor helper, the
admittance blocks, and the node links."""

import gc
import math

import numpy as np
import pytest

import tarvikpa as tv

INJECTION_CLASSES = [tv.InjectionDevice, tv.Load, tv.ExternalGrid, tv.PowerElectronicsInjection,
                     tv.Generator, tv.Battery, tv.Capacitor, tv.CapacitorBank]
IMPEDANCES = ("r", "x", "r0", "x0", "r2", "x2")

# class -> defaults read from an object built without arguments (arrays as lists, one step)
BASE_DEFAULTS = {"time_steps": 1, "name": "", "active": [1], "cost_2": [0.0], "cost_1": [0.0],
                 "cost_0": [0.0], "cn": None, "device_technology": None,
                 "build_status": tv.BuildStatusCommissioned}
LOAD_DEFAULTS = {p: [0.0] for p in ("P", "Q", "IP", "IQ", "YP", "YQ")}
GENERATOR_DEFAULTS = {
    "P": [0.0], "Vset": [1.0], "Q": [0.8], "availability": [1.0], "controllable": [1],
    "dispatchable": [1], "Pmin": 0.0, "Pmax": 9999.0, "Qmin": -9999.0, "Qmax": 9999.0,
    "startup_cost": 1.0, "shutdown_cost": 1.0, "ramp_up": 1e20, "ramp_down": 1e20,
    "min_time_on": 0.0, "min_time_off": 0.0, "nominal_power": 0.0,
    **{z: 0.0 for z in IMPEDANCES},
}
DEFAULTS = {
    tv.InjectionDevice: {},
    tv.Load: LOAD_DEFAULTS,
    tv.ExternalGrid: {**LOAD_DEFAULTS, "Vm": [1.0], "Va": [0.0]},
    tv.PowerElectronicsInjection: {**LOAD_DEFAULTS, "Imin": -9999.0, "Imax": 9999.0},
    tv.Generator: GENERATOR_DEFAULTS,
    tv.Battery: {**GENERATOR_DEFAULTS, **{z: 1e-20 for z in IMPEDANCES},
                 "nominal_energy": 9999.0, "soc_min": 0.0, "soc_max": 1.0,
                 "charge_efficiency": 1.0, "discharge_efficiency": 1.0},
    tv.Capacitor: {"G": [0.0], "B": [0.0], "Bmin": -9999.0, "Bmax": 9999.0},
    tv.CapacitorBank: {"Binit": 0.0, "Vlow": 0.9, "Vhigh": 1.1, "AdmittanceBlocks": [],
                       "AdmittanceIncrements": [0.0], "controlled": [0]},
}

# (class, property, stem of the per-step members or None, dtype, value written)
SERIES = [
    (tv.InjectionDevice, "active", "Active", np.uint64, 0),
    (tv.InjectionDevice, "cost_2", "Cost2", np.float64, 0.5),
    (tv.InjectionDevice, "cost_1", "Cost1", np.float64, 20.0),
    (tv.InjectionDevice, "cost_0", "Cost0", np.float64, 3.0),
    *[(tv.Load, p, p, np.float64, 4.5) for p in ("P", "Q", "IP", "IQ", "YP", "YQ")],
    (tv.ExternalGrid, "Vm", "Vm", np.float64, 1.05),
    (tv.ExternalGrid, "Va", "Va", np.float64, -0.1),
    (tv.Generator, "P", "P", np.float64, 80.0),
    (tv.Generator, "Vset", "Vset", np.float64, 1.02),
    (tv.Generator, "controllable", "Controllable", np.uint64, 0),
    (tv.Generator, "dispatchable", "Dispatchable", np.uint64, 0),
    (tv.Generator, "availability", "Availability", np.float64, 0.5),
    (tv.Generator, "Q", "Q", np.float64, -10.0),
    (tv.Capacitor, "G", "G", np.float64, 1.0),
    (tv.Capacitor, "B", "B", np.float64, 12.0),
    (tv.CapacitorBank, "AdmittanceIncrements", None, np.float64, 5.0),
    (tv.CapacitorBank, "controlled", None, np.uint64, 1),
    # inherited through the Python base
    (tv.Battery, "Vset", "Vset", np.float64, 0.98),
    (tv.PowerElectronicsInjection, "IP", "IP", np.float64, 2.0),
    (tv.Capacitor, "cost_1", "Cost1", np.float64, 7.0),
]
SERIES_IDS = [f"{c.__name__}.{p}" for c, p, *_ in SERIES]
STEPPED = [case for case in SERIES if case[2] is not None]
STEPPED_IDS = [f"{c.__name__}.{p}" for c, p, *_ in STEPPED]

SCALARS = {
    tv.PowerElectronicsInjection: ("Imin", "Imax"),
    tv.Generator: ("Pmin", "Pmax", "Qmin", "Qmax", *IMPEDANCES, "startup_cost",
                   "shutdown_cost", "ramp_up", "ramp_down", "min_time_on", "min_time_off",
                   "nominal_power"),
    tv.Battery: ("nominal_energy", "soc_min", "soc_max", "charge_efficiency",
                 "discharge_efficiency"),
    tv.Capacitor: ("Bmin", "Bmax"),
    tv.CapacitorBank: ("Binit", "Vlow", "Vhigh"),
}
SCALAR_CASES = [(cls, name) for cls, names in SCALARS.items() for name in names]


def dtype_of(value_type):
    return int if value_type is np.uint64 else float


# ---- construction ---------------------------------------------------------------------------

@pytest.mark.parametrize("cls", INJECTION_CLASSES, ids=lambda c: c.__name__)
def test_defaults(cls):
    dev = cls()
    assert isinstance(dev, tv.InstallableDevice)
    assert len(dev.uuid) == 32 and int(dev.uuid, 16) >= 0
    assert not dev.isNodeBreakerReady() and not dev.isBusBranchReadyAt()
    assert dev.calc_node[0] is None
    for name, expected in {**BASE_DEFAULTS, **DEFAULTS[cls]}.items():
        value = getattr(dev, name)
        if isinstance(value, np.ndarray):
            assert value.ndim == 1 and value.tolist() == expected, name
            assert value.dtype == (np.uint64 if type(expected[0]) is int else np.float64), name
        else:
            assert value == expected and type(value) is type(expected), name


# (class, keywords, expected reads)
KEYWORD_CASES = [
    (tv.InjectionDevice, dict(time_steps=3, cost_a=3.0, cost_b=2.0, cost_c=1.0, active_default=0),
     {"cost_2": [3.0] * 3, "cost_1": [2.0] * 3, "cost_0": [1.0] * 3, "active": [0] * 3}),
    (tv.Load, dict(time_steps=3, P=5.0, Q=1.0, IP=2, IQ=3, YP=4, YQ=5),
     {"P": [5.0] * 3, "Q": [1.0] * 3, "IP": [2.0] * 3, "IQ": [3.0] * 3, "YP": [4.0] * 3,
      "YQ": [5.0] * 3, "cost_1": [0.0] * 3}),
    (tv.ExternalGrid, dict(time_steps=2, P=1.0, Vm=1.02, Va=0.1),
     {"P": [1.0] * 2, "Vm": [1.02] * 2, "Va": [0.1] * 2}),
    (tv.PowerElectronicsInjection, dict(Imin=-5, Imax=5, YQ=1.0),
     {"Imin": -5.0, "Imax": 5.0, "YQ": [1.0]}),
    (tv.Generator, dict(time_steps=2, default_power_factor=0.95),
     {"Q": [0.95, 0.95]}),
    (tv.Generator,
     dict(time_steps=3, P=50, Vset=1.01, Pmin=10, Pmax=100, Qmin=-30, Qmax=40,
          controllable_default=0, cost_a=0.1, cost_b=20.0, cost_c=5.0, r=0.01, x=0.2, r0=0.02,
          x0=0.3, r2=0.03, x2=0.4, dispatchable_default=0),
     {"P": [50.0] * 3, "Vset": [1.01] * 3, "Pmin": 10.0, "Pmax": 100.0, "Qmin": -30.0,
      "Qmax": 40.0, "controllable": [0] * 3, "dispatchable": [0] * 3, "cost_2": [0.1] * 3,
      "cost_1": [20.0] * 3, "cost_0": [5.0] * 3, "r": 0.01, "x": 0.2, "r0": 0.02, "x0": 0.3,
      "r2": 0.03, "x2": 0.4, "availability": [1.0] * 3}),
    (tv.Battery,
     dict(time_steps=2, P=5, Pmax=20, nominal_energy=40, soc_min=0.1, soc_max=0.9,
          controllable_default=0, default_power_factor=0.0),
     {"P": [5.0] * 2, "Pmax": 20.0, "nominal_energy": 40.0, "soc_min": 0.1, "soc_max": 0.9,
      "controllable": [0, 0], "Q": [0.0, 0.0], "dispatchable": [1, 1], "cost_1": [0.0] * 2,
      "charge_efficiency": 1.0, "r": 1e-20}),
    (tv.Capacitor, dict(time_steps=2, G=1.0, B=10.0, Bmin=-5, Bmax=-10),  # range kept as given
     {"G": [1.0] * 2, "B": [10.0] * 2, "Bmin": -5.0, "Bmax": -10.0}),
    (tv.CapacitorBank, dict(time_steps=2, Binit=7.5),
     {"Binit": 7.5, "AdmittanceIncrements": [0.0] * 2, "controlled": [0] * 2}),
]


@pytest.mark.parametrize("cls,kwargs,expected", KEYWORD_CASES,
                         ids=[f"{c.__name__}-{i}" for i, (c, *_) in enumerate(KEYWORD_CASES)])
def test_constructor_keywords(cls, kwargs, expected):
    dev = cls(uuid="0123456789abcdef0123456789abcdef", secondary_id="s", name="dev", **kwargs)
    assert (dev.uuid, dev.secondary_id, dev.name) == ("0123456789abcdef0123456789abcdef", "s",
                                                      "dev")
    assert str(dev) == repr(dev) == "dev"
    for name, value in expected.items():
        read = getattr(dev, name)
        assert (read.tolist() if isinstance(read, np.ndarray) else read) == value, name


@pytest.mark.parametrize("cls", INJECTION_CLASSES, ids=lambda c: c.__name__)
def test_constructor_refuses_bad_arguments(cls):
    for bad in (dict(time_steps=-1), dict(active_default=-1), dict(time_steps=1.5),
                dict(calc_node=tv.ConnectivityNode()), dict(cn=tv.CalculationNode()),
                dict(name=None)):
        with pytest.raises(TypeError):
            cls(**bad)


def test_class_tree():
    assert isinstance(tv.Battery(), tv.Generator)
    assert isinstance(tv.ExternalGrid(), tv.Load)
    assert isinstance(tv.PowerElectronicsInjection(), tv.Load)
    assert not isinstance(tv.CapacitorBank(), tv.Capacitor)
    assert not hasattr(tv.CapacitorBank(), "G") and not hasattr(tv.CapacitorBank(), "getBAt")
    for cls in INJECTION_CLASSES[1:]:
        assert issubclass(cls, tv.InjectionDevice)


# ---- the time-series family ------------------------------------------------------------------

@pytest.mark.parametrize("cls,name,stem,dtype,value", SERIES, ids=SERIES_IDS)
def test_series_reads_a_copy_and_assignment_replaces_it(cls, name, stem, dtype, value):
    dev = cls(time_steps=4)
    values = getattr(dev, name)
    assert values.dtype == dtype and values.shape == (4,)
    before = values.tolist()
    values[0] = value
    assert getattr(dev, name).tolist() == before  # the read was a copy

    mixed = [value, before[0], value, before[0]]
    setattr(dev, name, np.array(mixed, dtype=dtype))
    assert getattr(dev, name).tolist() == mixed
    setattr(dev, name, mixed)  # any sequence numpy converts
    assert getattr(dev, name).dtype == dtype and getattr(dev, name).tolist() == mixed


@pytest.mark.parametrize("cls,name,stem,dtype,value", SERIES, ids=SERIES_IDS)
def test_series_assignment_must_cover_the_time_steps(cls, name, stem, dtype, value):
    dev = cls(time_steps=3)
    before = getattr(dev, name).tolist()
    for wrong in ([value] * 2, [value] * 4, []):
        with pytest.raises(ValueError,
                           match=f"{len(wrong)} values given for a device of 3 time steps"):
            setattr(dev, name, np.array(wrong, dtype=dtype))
        assert getattr(dev, name).tolist() == before
    assert dev.time_steps == 3
    with pytest.raises(RuntimeError):  # two dimensions
        setattr(dev, name, np.zeros((3, 2), dtype=dtype))
    with pytest.raises(TypeError):
        setattr(dev, name, None)
    assert getattr(dev, name).tolist() == before


@pytest.mark.parametrize("cls,name,stem,dtype,value", STEPPED, ids=STEPPED_IDS)
def test_per_step_members(cls, name, stem, dtype, value):
    dev = cls(time_steps=3)
    get_at, set_at, set_all = (getattr(dev, f"get{stem}At"), getattr(dev, f"set{stem}At"),
                               getattr(dev, f"setAll{stem}"))
    default = get_at(0)
    assert type(default) is dtype_of(dtype)
    set_at(1, value)
    assert get_at(1) == value and get_at(0) == default
    assert getattr(dev, name).tolist() == [default, value, default]
    set_at(1, default)  # writing the default removes the entry
    assert getattr(dev, name).tolist() == [default] * 3
    assert get_at(99) == default  # sparse: any step reads the default

    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        set_at(3, value)
    assert getattr(dev, name).tolist() == [default] * 3
    for bad in (-1, 1.5, None):
        with pytest.raises(TypeError):
            get_at(bad)
        with pytest.raises(TypeError):
            set_at(bad, value)
    with pytest.raises(TypeError):
        set_at(0, None)

    set_all(value)
    assert getattr(dev, name).tolist() == [value] * 3 and get_at(99) == value


@pytest.mark.parametrize("cls,name,stem,dtype,value", STEPPED, ids=STEPPED_IDS)
def test_per_step_members_of_a_dense_series(cls, name, stem, dtype, value):
    dev = cls(time_steps=5)
    other = 2 * value + 1
    dense = [value, other, 3 * value + 2, other + 7, value + 11]  # five distinct values
    setattr(dev, name, np.array(dense, dtype=dtype))
    get_at, set_at = getattr(dev, f"get{stem}At"), getattr(dev, f"set{stem}At")
    assert get_at(4) == dense[4]
    with pytest.raises(IndexError, match="invalid vector subscript"):
        get_at(5)
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        set_at(5, value)
    set_at(2, value)
    dense[2] = value
    assert getattr(dev, name).tolist() == dense
    getattr(dev, f"setAll{stem}")(other)
    assert getattr(dev, name).tolist() == [other] * 5 and get_at(50) == other


def test_state_series_take_any_unsigned_value():
    gen = tv.Generator()
    gen.setControllableAt(0, 2)  # no range check on the states
    assert gen.getControllableAt(0) == 2
    with pytest.raises(TypeError):
        gen.setControllableAt(0, -1)
    bat = tv.Battery(time_steps=2)
    bat.setAllControllable(0)
    assert bat.controllable.tolist() == [0, 0] and bat.getVsetAt(0) == 1.0


# ---- scalar properties -----------------------------------------------------------------------

@pytest.mark.parametrize("cls,name", SCALAR_CASES, ids=[f"{c.__name__}.{n}" for c, n in SCALAR_CASES])
def test_scalar_properties(cls, name):
    dev = cls()
    setattr(dev, name, 2)  # an int is stored as the equal float
    assert getattr(dev, name) == 2.0 and type(getattr(dev, name)) is float
    setattr(dev, name, -1.5e3)
    assert getattr(dev, name) == -1.5e3
    for bad in (None, "1", object()):
        with pytest.raises(TypeError):
            setattr(dev, name, bad)
    assert getattr(dev, name) == -1.5e3


# ---- reactive power from power factors ---------------------------------------------------------

@pytest.mark.parametrize("cls", [tv.Generator, tv.Battery], ids=lambda c: c.__name__)
def test_power_factor_gives_the_reactive_power(cls):
    gen = cls(time_steps=4)
    gen.P = [100.0, 50.0, -20.0, 0.0]
    gen.setQFromPowerFactor(np.array([0.8, -0.6, 0.5, 1.0]))
    # Q = sign(pf) * P * sqrt(1 - pf^2) / |pf|
    assert gen.Q == pytest.approx([75.0, -50.0 * 0.8 / 0.6, -20.0 * math.sqrt(0.75) / 0.5, 0.0])
    gen.setAllP(100.0)
    gen.setQFromPowerFactor([-0.8] * 4)
    assert gen.Q == pytest.approx([-75.0] * 4)
    assert gen.getQAt(10) == pytest.approx(-75.0)  # equal values are stored sparse


@pytest.mark.parametrize("pf", [0.0, -0.0, 1.0001, -1.5, math.nan, math.inf])
def test_power_factor_out_of_range_stores_nothing(pf):
    gen = tv.Generator(time_steps=3, P=100.0, default_power_factor=12.0)
    with pytest.raises(ValueError, match="power factor"):
        gen.setQFromPowerFactor([0.9, pf, 0.9])
    assert gen.Q.tolist() == [12.0] * 3


def test_power_factor_needs_one_value_per_step():
    gen = tv.Generator(time_steps=3, P=100.0)
    for pf in ([0.9] * 2, [0.9] * 4, []):
        with pytest.raises(ValueError, match="time steps"):
            gen.setQFromPowerFactor(pf)
    assert gen.Q.tolist() == [0.8] * 3
    with pytest.raises(TypeError):
        gen.setQFromPowerFactor(None)


# ---- admittance blocks ---------------------------------------------------------------------------

def test_admittance_blocks_are_copied_both_ways():
    bank = tv.CapacitorBank()
    blocks = [(2, 5.0), (1, 10.0)]
    bank.AdmittanceBlocks = blocks
    blocks.append((9, 9.0))
    read = bank.AdmittanceBlocks
    assert read == [(2, 5.0), (1, 10.0)]
    assert all(type(n) is int and type(b) is float for n, b in read)
    read.append((3, 3.0))
    assert bank.AdmittanceBlocks == [(2, 5.0), (1, 10.0)]
    bank.AdmittanceBlocks = [[3, 1]]  # lists of lists; ints taken as floats
    assert bank.AdmittanceBlocks == [(3, 1.0)]
    bank.AdmittanceBlocks = [(0, -1.0), (-2, 0.5)]  # counts are not checked
    assert bank.AdmittanceBlocks == [(0, -1.0), (-2, 0.5)]
    assert bank.Binit == 0.0 and bank.AdmittanceIncrements.tolist() == [0.0]


@pytest.mark.parametrize("bad", [[(2.5, 1.0)], [(1, 2.0, 3.0)], [(1,)], [(2**31, 1.0)],
                                 [(1, "x")], "ab", None, 3, [None]])
def test_admittance_blocks_refuse_what_does_not_convert(bad):
    bank = tv.CapacitorBank()
    bank.AdmittanceBlocks = [(4, 2.0)]
    with pytest.raises(TypeError):
        bank.AdmittanceBlocks = bad
    assert bank.AdmittanceBlocks == [(4, 2.0)]


def test_admittance_increments_and_control_flags():
    bank = tv.CapacitorBank(time_steps=3, Binit=4.0)
    bank.AdmittanceIncrements = [5.0, 10.0, 0.0]
    bank.controlled = np.array([1, 0, 1], dtype=np.uint64)
    assert bank.AdmittanceIncrements.tolist() == [5.0, 10.0, 0.0]
    assert bank.controlled.tolist() == [1, 0, 1] and bank.Binit == 4.0


# ---- node attachment ---------------------------------------------------------------------------

@pytest.mark.parametrize("cls", INJECTION_CLASSES, ids=lambda c: c.__name__)
def test_calculation_node_per_time_step(cls):
    n, m = tv.CalculationNode(time_steps=4), tv.CalculationNode(time_steps=4)
    dev = cls(calc_node=n, time_steps=4)
    assert dev.calc_node[3] is n
    assert dev.isBusBranchReadyAt(3) and dev.isBusBranchReadyAt(10)  # sparse: the default
    dev.calc_node[1] = m  # writes through the live view
    assert dev.calc_node[1] is m and dev.calc_node[2] is n
    dev.calc_node[2] = None
    assert not dev.isBusBranchReadyAt(2) and dev.isBusBranchReadyAt(1)
    with pytest.raises(TypeError):
        dev.isBusBranchReadyAt(-1)


def test_calc_node_assignment_checks_the_time_steps():
    n = tv.CalculationNode()
    load = tv.Load(time_steps=3)
    with pytest.raises(RuntimeError, match="different time steps when adding component :/"):
        load.calc_node = tv.CalculationNodeProfile(5, n)
    assert load.calc_node[0] is None
    with pytest.raises(TypeError):
        load.calc_node = None
    load.calc_node = tv.CalculationNodeProfile(3, n)
    assert all(load.calc_node[t] is n for t in range(3))
    # taken from another device's view: a copy, the nodes shared
    gen = tv.Generator(time_steps=3)
    gen.calc_node = load.calc_node
    load.calc_node[0] = None
    assert gen.calc_node[0] is n and load.calc_node[0] is None


def test_calc_node_view_keeps_the_device_alive():
    n = tv.CalculationNode(time_steps=2)
    view = tv.Generator(calc_node=n, time_steps=2, name="g").calc_node
    gc.collect()
    assert view[1] is n
    view[1] = None
    assert view[1] is None and view[0] is n


@pytest.mark.parametrize("cls", INJECTION_CLASSES, ids=lambda c: c.__name__)
def test_links_give_the_linked_objects_themselves(cls):
    cn, tech = tv.ConnectivityNode(name="cn"), tv.DeviceTechnology("", "", "pv", 1)
    dev = cls(cn=cn)
    assert dev.cn is cn and dev.isNodeBreakerReady() and not dev.isBusBranchReadyAt()
    dev.device_technology = tech
    assert dev.device_technology is tech
    dev.cn = None
    dev.device_technology = None
    assert dev.cn is None and dev.device_technology is None and not dev.isNodeBreakerReady()
    for name in ("cn", "device_technology"):
        with pytest.raises(TypeError):
            setattr(dev, name, tv.CalculationNode())


def test_a_linked_node_outlives_its_python_reference():
    cn = tv.ConnectivityNode(name="cn")
    pei = tv.PowerElectronicsInjection(cn=cn, Imax=1.5)
    del cn
    gc.collect()
    assert pei.cn.name == "cn" and type(pei.cn) is tv.ConnectivityNode
