"""Branch devices from Python: Location, BranchDevice, DcLine, AcLine, CircuitBreaker,
SeriesReactance and the two-winding transformers. Defaults per class, the time-series family of
every profile property, scalar properties, end nodes, the geographic trace, control modes, and
the design values of lines and transformers with their worked numbers."""

import gc
import math

import numpy as np
import pytest

import tarvikpa as tv

UUID = "0123456789abcdef0123456789abcdef"

BRANCH_CLASSES = [
    tv.BranchDevice, tv.DcLine, tv.AcLine, tv.CircuitBreaker, tv.SeriesReactance,
    tv.Transformer2W, tv.Transformer2WVoltageRegulator, tv.Transformer2WPhaseShifter,
    tv.Transformer2WFull,
]
TRANSFORMERS = BRANCH_CLASSES[5:]
TINY = 1e-20

# Defaults every branch shares when built without arguments.
BRANCH_DEFAULTS = {
    "active": [1], "rates": [9999.0], "contingency_rates": [9999.0], "monitor_loading": [1],
    "contingency_enabled": [1], "overload_cost": [0.0], "time_steps": 1, "cn_from": None,
    "cn_to": None, "locations": [], "name": "",
}
SEQUENCE_IMPEDANCES = {k: TINY for k in ("r", "x", "r0", "x0", "r2", "x2")}
TRANSFORMER_DEFAULTS = {
    **SEQUENCE_IMPEDANCES, "Vhigh": 10.0, "Vlow": 10.0,
    **{k: TINY for k in ("g", "b", "g0", "b0", "g2", "b2")},
}
# class -> defaults of its own members
OWN_DEFAULTS = {
    tv.BranchDevice: {},
    tv.CircuitBreaker: {},
    tv.DcLine: {"r": [TINY], "r_base": TINY, "length": 1.0, "alpha": 0.0},
    tv.AcLine: {"r": [TINY], "r_base": TINY, "length": 1.0, "alpha": 0.0,
                **{k: TINY for k in ("x", "b", "r0", "x0", "b0", "r2", "x2", "b2")}},
    tv.SeriesReactance: SEQUENCE_IMPEDANCES,
    tv.Transformer2W: TRANSFORMER_DEFAULTS,
    tv.Transformer2WVoltageRegulator: {
        **TRANSFORMER_DEFAULTS, "tap": [1.0], "tap_module_min": TINY, "tap_module_max": TINY,
        "Vmfset": [1.0]},
    tv.Transformer2WPhaseShifter: {
        **TRANSFORMER_DEFAULTS, "tap_phase": [0.0], "tap_phase_min": TINY,
        "tap_phase_max": TINY, "Pfset": [0.0]},
    tv.Transformer2WFull: {
        **TRANSFORMER_DEFAULTS, "phase": [0.0], "phase_min": TINY, "phase_max": TINY,
        "tap": [1.0], "tap_min": TINY, "tap_max": TINY, "Vmfset": [1.0], "Pfset": [0.0]},
}


def node(kv, time_steps=1):
    return tv.CalculationNode(nominal_voltage=kv, time_steps=time_steps)


@pytest.mark.parametrize("cls", BRANCH_CLASSES, ids=lambda c: c.__name__)
def test_defaults(cls):
    device = cls()
    for name, expected in {**BRANCH_DEFAULTS, **OWN_DEFAULTS[cls]}.items():
        value = getattr(device, name)
        if isinstance(expected, list) and expected and not isinstance(value, list):
            assert isinstance(value, np.ndarray), name
            assert value.tolist() == expected, name
        else:
            assert value == expected, name
    assert len(device.uuid) == 32
    assert not device.isNodeBreakerReady()
    assert not device.isBusBranchReadyAt()
    assert device.calc_node_from[0] is None and device.calc_node_to[0] is None
    assert isinstance(device, tv.BranchDevice) and isinstance(device, tv.InstallableDevice)


@pytest.mark.parametrize("cls", TRANSFORMERS[1:], ids=lambda c: c.__name__)
def test_controlled_transformers_start_fixed(cls):
    device = cls(time_steps=3)
    assert [device.getControlModeAt(t) for t in range(3)] == [tv.BranchControlModes.Fixed] * 3


def test_class_tree():
    assert isinstance(tv.AcLine(), tv.DcLine)
    assert not isinstance(tv.CircuitBreaker(), tv.DcLine)
    for cls in TRANSFORMERS:
        assert isinstance(cls(), tv.SeriesReactance)
    assert isinstance(tv.Transformer2WFull(), tv.Transformer2W)


# ---- time series ------------------------------------------------------------------------------

# (class, property, method stem, values of a 3-step device)
SERIES = [
    (cls, prop, stem, values)
    for cls in BRANCH_CLASSES
    for prop, stem, values in [
        ("active", "Active", [1, 0, 1]),
        ("rates", "Rates", [10.0, 20.0, 30.0]),
        ("contingency_rates", "Contingencyrates", [12.0, 24.0, 36.0]),
        ("monitor_loading", "Monitorloading", [0, 1, 0]),
        ("contingency_enabled", "Contingencyenabled", [1, 1, 0]),
        ("overload_cost", "OverloadCost", [5.0, 0.0, 7.5]),
    ]
] + [
    (tv.DcLine, "r", "R", [0.01, 0.02, 0.03]),
    (tv.AcLine, "r", "R", [0.01, 0.02, 0.03]),
    (tv.Transformer2WVoltageRegulator, "tap", "TapModule", [0.95, 1.0, 1.05]),
    (tv.Transformer2WVoltageRegulator, "Vmfset", "Vmfset", [1.0, 1.02, 0.98]),
    (tv.Transformer2WPhaseShifter, "tap_phase", "TapPhase", [0.1, -0.1, 0.0]),
    (tv.Transformer2WPhaseShifter, "Pfset", "Pfset", [10.0, 20.0, -5.0]),
    (tv.Transformer2WFull, "phase", "TapPhase", [0.1, -0.1, 0.0]),
    (tv.Transformer2WFull, "tap", "TapModule", [0.95, 1.0, 1.05]),
    (tv.Transformer2WFull, "Vmfset", "Vfset", [1.0, 1.02, 0.98]),
    (tv.Transformer2WFull, "Pfset", "Pfset", [10.0, 20.0, -5.0]),
]
SERIES_IDS = [f"{c.__name__}.{p}" for c, p, _, _ in SERIES]


@pytest.mark.parametrize("cls,prop,stem,values", SERIES, ids=SERIES_IDS)
def test_series_family(cls, prop, stem, values):
    device = cls(time_steps=3)
    integer = isinstance(values[0], int)
    dtype = np.uint64 if integer else np.float64

    device.__setattr__(prop, np.array(values, dtype=dtype))
    read = getattr(device, prop)
    assert read.dtype == dtype and read.tolist() == values
    read[0] = 99  # a copy: the device does not change
    assert getattr(device, f"get{stem}At")(0) == values[0]

    getattr(device, f"set{stem}At")(2, values[0])
    assert getattr(device, prop).tolist() == values[:2] + [values[0]]
    getattr(device, f"setAll{stem}")(values[1])
    assert getattr(device, prop).tolist() == [values[1]] * 3

    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        getattr(device, f"set{stem}At")(3, values[0])
    assert getattr(device, prop).tolist() == [values[1]] * 3
    # Only the device's own number of values is taken.
    with pytest.raises(ValueError, match=prop):
        setattr(device, prop, np.array(values[:2], dtype=dtype))
    assert getattr(device, prop).tolist() == [values[1]] * 3


def test_series_steps_beyond_the_end():
    line = tv.DcLine(time_steps=3, r=0.5)
    assert line.getRAt(7) == 0.5  # a sparse series reads its default anywhere
    line.r = np.array([0.1, 0.2, 0.3])  # three distinct values: stored densely
    with pytest.raises(IndexError, match="invalid vector subscript"):
        line.getRAt(3)
    with pytest.raises(TypeError):
        line.getRAt(-1)


# ---- scalar properties and constructor arguments ----------------------------------------------

# (class, properties assigned and read back)
SCALARS = [
    (tv.DcLine, ["length", "r_base", "alpha"]),
    (tv.AcLine, ["x", "b", "r0", "x0", "b0", "r2", "x2", "b2", "length", "r_base", "alpha"]),
    (tv.SeriesReactance, ["r", "x", "r0", "x0", "r2", "x2"]),
    (tv.Transformer2W, ["Vhigh", "Vlow", "g", "b", "g0", "b0", "g2", "b2", "r", "x"]),
    (tv.Transformer2WVoltageRegulator, ["tap_module_min", "tap_module_max"]),
    (tv.Transformer2WPhaseShifter, ["tap_phase_min", "tap_phase_max"]),
    (tv.Transformer2WFull, ["phase_min", "phase_max", "tap_min", "tap_max"]),
]


@pytest.mark.parametrize("cls,names", SCALARS, ids=[c.__name__ for c, _ in SCALARS])
def test_scalar_properties(cls, names):
    device = cls()
    for i, name in enumerate(names):
        setattr(device, name, 0.5 + i)
    for i, name in enumerate(names):
        assert getattr(device, name) == 0.5 + i, name
    with pytest.raises(TypeError):
        setattr(device, names[0], "1")


def test_keywords_reach_their_members():
    line = tv.AcLine(time_steps=2, x=0.1, alpha=0.004, r=0.02, length=3)
    assert (line.x, line.b, line.alpha, line.length) == (0.1, TINY, 0.004, 3.0)
    assert line.r.tolist() == [0.02, 0.02] and line.r_base == 0.02
    line.setAllR(0.05)
    assert line.r_base == 0.02

    positional = tv.AcLine(*([""] * 3 + [None] * 4 + [1, 1, 100, 120, 1, 1])
                           + [2.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.004])
    assert (positional.length, positional.x, positional.b2, positional.alpha) == (
        2.0, 0.2, 0.9, 0.004)
    assert positional.contingency_rates.tolist() == [120.0]

    t = tv.Transformer2W(*([""] * 3 + [None] * 4 + [1, 1, 9999, 9999, 1, 1, 132, 33])
                         + [0.1, 0.2, 0.3, 0.4])
    assert (t.Vhigh, t.Vlow, t.r, t.x, t.g, t.b) == (132, 33, 0.1, 0.2, 0.3, 0.4)
    assert tv.SeriesReactance(x=0.1).x == 0.1
    assert tv.Transformer2WFull(time_steps=4, phase=0.1, tap=0.95).tap.tolist() == [0.95] * 4
    assert tv.Transformer2WFull(time_steps=4, phase=0.1).phase.tolist() == [0.1] * 4


@pytest.mark.parametrize("kwargs", [{"wcf": None}, {"time_steps": -1}, {"time_steps": 2.0},
                                    {"rate": "1"}, {"calc_node_from": tv.ConnectivityNode()}])
def test_constructor_refuses_arguments_that_do_not_convert(kwargs):
    with pytest.raises(TypeError):
        tv.Transformer2W(**kwargs)


def test_full_transformer_has_its_own_names():
    full = tv.Transformer2WFull()
    for name in ("tap_phase", "tap_module_min", "setAllVmfset"):
        with pytest.raises(AttributeError):
            getattr(full, name)
    with pytest.raises(AttributeError):
        full.unknown = 1


def test_design_values_need_all_seven_arguments():
    with pytest.raises(TypeError):
        tv.AcLine().fill_design_properties(0.1, 0.4, 10, 10, 1, 50)


# ---- end nodes --------------------------------------------------------------------------------

def test_connectivity_nodes_are_shared_objects():
    a, b = tv.ConnectivityNode(), tv.ConnectivityNode()
    breaker = tv.CircuitBreaker(cn_from=a)
    assert breaker.cn_from is a and not breaker.isNodeBreakerReady()
    breaker.cn_to = b
    assert breaker.cn_to is b and breaker.isNodeBreakerReady()
    breaker.cn_from = None
    assert breaker.cn_from is None and not breaker.isNodeBreakerReady()


def test_bus_branch_readiness_reads_the_calculation_nodes():
    a, b = node(110, 3), node(110, 3)
    branch = tv.BranchDevice(calc_node_from=a, time_steps=3)
    assert not branch.isBusBranchReadyAt()
    branch.calc_node_to[1] = b
    assert branch.isBusBranchReadyAt(1) and not branch.isBusBranchReadyAt(0)
    # Connectivity nodes do not make a branch bus-branch ready.
    branch.cn_from, branch.cn_to = tv.ConnectivityNode(), tv.ConnectivityNode()
    assert not branch.isBusBranchReadyAt(2)
    assert tv.AcLine(calc_node_from=a, calc_node_to=b, time_steps=3).isBusBranchReadyAt(2)


def test_calculation_node_profiles_are_views():
    a, b = node(110, 2), node(20, 2)
    line = tv.AcLine(calc_node_from=a, time_steps=2)
    view = line.calc_node_from
    assert view[0] is a and view[1] is a
    view[1] = b
    assert line.calc_node_from[1] is b

    other = tv.AcLine(calc_node_from=b, time_steps=3).calc_node_from
    with pytest.raises(RuntimeError, match="different time steps when adding component :/"):
        line.calc_node_from = other
    assert line.calc_node_from[0] is a
    line.calc_node_to = tv.AcLine(calc_node_from=b, time_steps=2).calc_node_from
    assert line.calc_node_to[0] is b
    with pytest.raises(TypeError):
        line.calc_node_to = None

    del line
    gc.collect()
    assert view[1] is b  # the view keeps its branch alive


# ---- geographic trace -------------------------------------------------------------------------

def test_location():
    assert (tv.Location().latitude, tv.Location().longitude, tv.Location().altitude) == (0, 0, 0)
    point = tv.Location(40.4, -3.7, 650)
    assert (point.latitude, point.longitude, point.altitude) == (40.4, -3.7, 650)
    point.altitude = 700
    assert point.altitude == 700


def test_trace_stores_copies_and_gives_live_items():
    line = tv.DcLine()
    given = tv.Location(1, 2, 3)
    line.AddLocation(given)
    given.latitude = 9
    assert line.locations[0].latitude == 1

    item = line.locations[0]
    item.latitude = 5
    assert line.locations[0].latitude == 5

    # The item stays valid and live however the trace grows.
    for k in range(64):
        line.AddLocation(tv.Location(k, k, k))
    item.longitude = 6
    assert line.locations[0].longitude == 6
    assert [p.latitude for p in line.locations[1:4]] == [0, 1, 2]

    # Replacing the trace stores copies; an item read before keeps its own point.
    line.locations = [given, tv.Location(7, 8, 9)]
    assert [p.latitude for p in line.locations] == [9, 7]
    item.latitude = -1
    assert [p.latitude for p in line.locations] == [9, 7]
    del line
    gc.collect()
    assert item.latitude == -1

    with pytest.raises(TypeError):
        tv.DcLine().AddLocation(None)
    with pytest.raises(TypeError):
        tv.DcLine().locations = [None]


# ---- control modes ----------------------------------------------------------------------------

@pytest.mark.parametrize("cls", [tv.Transformer2WVoltageRegulator, tv.Transformer2WPhaseShifter])
def test_control_mode_is_a_view(cls):
    device = cls(time_steps=2)
    modes = device.control_mode
    modes.fill(tv.BranchControlModes.BranchVf)
    assert device.getControlModeAt(1) == tv.BranchControlModes.BranchVf
    device.setControlModeAt(0, tv.BranchControlModes.BranchPf)
    assert modes[0] == tv.BranchControlModes.BranchPf


def test_control_mode_of_the_full_transformer_is_a_copy():
    device = tv.Transformer2WFull()
    modes = device.control_mode
    modes.fill(tv.BranchControlModes.BranchVf)
    assert device.getControlModeAt(0) == tv.BranchControlModes.Fixed
    device.control_mode = modes
    assert device.getControlModeAt(0) == tv.BranchControlModes.BranchVf


@pytest.mark.parametrize("cls", TRANSFORMERS[1:], ids=lambda c: c.__name__)
def test_control_mode_family(cls):
    device = cls()
    device.setControlModeAt(0, tv.BranchControlModes.BranchPf)
    device.setControlModeAt(0, tv.BranchControlModes.Fixed)
    assert device.getControlModeAt(0) == tv.BranchControlModes.Fixed
    device.setAllControlMode(tv.BranchControlModes.BranchQt)
    assert device.getControlModeAt(0) == tv.BranchControlModes.BranchQt
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        device.setControlModeAt(1, tv.BranchControlModes.Fixed)
    with pytest.raises(TypeError):
        device.setAllControlMode(0)
    longer = tv.Transformer2WPhaseShifter(time_steps=2).control_mode
    with pytest.raises(RuntimeError, match="different time steps when adding component :/"):
        device.control_mode = longer
    with pytest.raises(TypeError):
        device.control_mode = None


# ---- design values ----------------------------------------------------------------------------

# (from kV, to kV, r_ohm, x_ohm, c_nf, length, Imax, freq, Sbase) -> (r, x, b, rate)
LINE_DESIGN = [
    ((110, 100, 0.1, 0.4, 10, 10, 1, 50, 100),
     (0.008264462809917356, 0.03305785123966942, 0.00380132711084365, 190.5255888327)),
    ((110, 220, 0.1, 0.4, 10, 10, 1, 50, 100),
     (1 / 484, 4 / 484, 0.0152053084433746, 381.0511776654)),
    ((220, 110, 0.1, 0.4, 10, 2, 1, 50, 100),
     (0.2 / 484, 0.8 / 484, 2 * math.pi * 50 * 10e-9 * 2 * 484, 220 * 1.73205080757)),
]


@pytest.mark.parametrize("case,expected", LINE_DESIGN)
def test_line_design_values(case, expected):
    vf, vt, *data = case
    line = tv.AcLine(calc_node_from=node(vf, 24), calc_node_to=node(vt, 24), time_steps=24,
                     contingency_rate=50, r0=0.3, x2=0.4)
    line.fill_design_properties(0.0, 0.0, 0.0, 1, 0, 50, 100)  # only the last call counts
    line.fill_design_properties(*data)
    r, x, b, rate = expected
    assert line.r.tolist() == pytest.approx([r] * 24, rel=1e-12)
    assert line.x == pytest.approx(x, rel=1e-12)
    assert line.b == pytest.approx(b, rel=1e-12)
    assert line.rates.tolist() == pytest.approx([rate] * 24, rel=1e-12)
    assert line.length == data[3]
    assert line.contingency_rates.tolist() == [50.0] * 24
    assert (line.r0, line.x2, line.r_base) == (0.3, 0.4, TINY)


@pytest.mark.parametrize("missing", ["calc_node_from", "calc_node_to"])
def test_line_design_values_need_both_nodes(missing):
    nodes = {"calc_node_from": node(110), "calc_node_to": node(110)}
    del nodes[missing]
    line = tv.AcLine(name="north tie", uuid=UUID, **nodes)
    with pytest.raises(ValueError, match="north tie") as error:
        line.fill_design_properties(0.1, 0.4, 10, 10, 1, 50, 100)
    assert UUID in str(error.value)
    assert (line.r.tolist(), line.x, line.b, line.rates.tolist(), line.length) == (
        [TINY], TINY, TINY, [9999.0], 1.0)


def transformer_with(rate, v_high, v_low, cls=tv.Transformer2W):
    return cls(rate=rate, Vhigh=v_high, Vlow=v_low, r0=0.3, g0=0.2)


# (rate, Vhigh, Vlow, Pcu, Pfe, I0, Vsc, Sbase) -> (r, x, g, b)
TRANSFORMER_DESIGN = [
    ((100, 132, 20, 500, 100, 1, 10, 100), (0.005, 0.0998749, 0.000985136, -0.00985136)),
    ((100, 132, 20, 500, 100, 1, 10, 50), (0.0025, 0.0499375, None, None)),
    ((100, 10, 10, 100, 10, 1, 10, 100), (0.001, 0.099995, 9.9985e-05, -0.0099985)),
    ((100, 10, 10, 100, 0, 1, 10, 100), (0.001, 0.099995, 0.0, 0.0)),
    ((100, 10, 10, 100, 10, 0, 10, 100), (0.001, 0.099995, 0.0, 0.0)),
    ((100, 10, 10, 2000, 10, 1, 1, 100), (0.02, 0.0, None, None)),  # Vsc below the losses
]


@pytest.mark.parametrize("cls", TRANSFORMERS, ids=lambda c: c.__name__)
@pytest.mark.parametrize("case,expected", TRANSFORMER_DESIGN)
def test_transformer_design_values(cls, case, expected):
    rate, v_high, v_low, *data = case
    t = transformer_with(rate, v_high, v_low, cls)
    t.fill_design_properties(*data)
    for name, value in zip(("r", "x", "g", "b"), expected):
        if value is not None:
            assert getattr(t, name) == pytest.approx(value, rel=1e-5, abs=1e-15), name
    assert (t.r0, t.g0, t.x2, t.Vhigh, t.Vlow) == (0.3, 0.2, TINY, v_high, v_low)


def test_transformer_design_values_by_keyword():
    t = transformer_with(100, 132, 33)
    t.fill_design_properties(Pcu=100, Pfe=20, I0=1, Vsc=10, Sbase=100, GR_hv1=0.3)
    zm, rfe = 100.0, 5000.0
    xm = 1 / math.sqrt(1 / zm**2 - 1 / rfe**2)
    rm = math.sqrt(xm**2 - zm**2)
    y = 1 / complex(rm, xm)
    assert t.r == pytest.approx(0.001) and t.x == pytest.approx(math.sqrt(0.01 - 0.000001))
    assert (t.g, t.b) == (pytest.approx(y.real), pytest.approx(y.imag))


@pytest.mark.parametrize("rate, v_high, v_low, sbase, words", [
    (100, 0, 0, 100, "positive winding voltages"),
    (0, 132, 20, 100, "positive rate"),
    (100, 132, 20, 0, "positive Sbase"),
    (100, 132, 20, math.inf, "finite"),
])
def test_transformer_design_values_refuse_what_gives_no_finite_impedance(rate, v_high, v_low, sbase, words):
    t = transformer_with(rate, v_high, v_low)
    t.name = "T1"
    before = (t.r, t.x, t.g, t.b)
    with pytest.raises(ValueError, match=f"T1.*{words}"):
        t.fill_design_properties(100, 10, 1, 10, sbase)
    assert (t.r, t.x, t.g, t.b) == before
