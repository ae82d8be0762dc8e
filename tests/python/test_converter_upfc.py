"""AC/DC converters and UPFCs from Python: defaults per class, the time-series family of every
set-point and tap series, scalar properties, the converter's control modes (a live view) and the
orientation of a converter from its DC node to its AC node."""

import gc

import numpy as np
import pytest

import tarvikpa as tv

TINY = 1e-20
SEQUENCE = ("r", "x", "r0", "x0", "r2", "x2", "g", "b", "g0", "b0", "g2", "b2")
Modes = tv.BranchControlModes

DEFAULTS = {
    tv.AcDcConverter: {
        **{name: TINY for name in SEQUENCE}, "phase": [0.0], "phase_min": -6.28,
        "phase_max": 6.28, "tap": [1.0], "tap_min": TINY, "tap_max": TINY, "beq": [0.0],
        "beq_min": -6.28, "beq_max": 6.28, "alpha1": 0.0, "alpha2": 0.0, "alpha3": 0.0,
        "k": 0.866, "k_droop": 1.0, "Pdc_set": [0.0], "Qac_set": [0.0], "Vac_set": [1.0],
        "Vdc_set": [1.0], "g0sw": 1e-5,
    },
    tv.Upfc: {
        **{name: TINY for name in SEQUENCE[:6]}, **{name: 0.0 for name in SEQUENCE[6:]},
        "tap_phase": [0.0], "tap_phase_min": -6.28, "tap_phase_max": 6.28, "tap_module": [1.0],
        "tap_module_min": 0.8, "tap_module_max": 1.2, "vf_set": [1.0], "beq": [0.0],
        "pt_set": [0.0], "qt_set": [0.0],
    },
}
COMMON = {"rates": [9999.0], "contingency_rates": [9999.0], "active": [1], "time_steps": 1}


@pytest.mark.parametrize("cls", DEFAULTS, ids=lambda c: c.__name__)
def test_defaults(cls):
    device = cls()
    for name, expected in {**COMMON, **DEFAULTS[cls]}.items():
        value = getattr(device, name)
        if isinstance(expected, list):
            assert isinstance(value, np.ndarray) and value.tolist() == expected, name
        else:
            assert value == expected, name
    assert isinstance(device, tv.BranchDevice)


def test_converter_starts_fixed():
    modes = tv.AcDcConverter(time_steps=2).control_mode
    assert isinstance(modes, tv.BranchControlModeProfile) and list(modes) == [Modes.Fixed] * 2


def test_converter_keywords_and_positions():
    c = tv.AcDcConverter(g0=0.5, g0sw=0.2, time_steps=2, tap=0.95, phase=0.1, beq=0.3,
                         Vdc_set=1.05, control_mode=Modes.ConverterVac, wcf=tv.Star)
    assert (c.g0, c.g0sw, c.b0) == (0.5, 0.2, TINY)
    assert (c.tap.tolist(), c.phase.tolist(), c.beq.tolist()) == ([0.95] * 2, [0.1] * 2,
                                                                   [0.3] * 2)
    assert c.Vdc_set.tolist() == [1.05] * 2 and c.control_mode[1] == Modes.ConverterVac
    # r, x, g, b of the positive, zero and negative sequence come in that order.
    values = [0.01 * (i + 1) for i in range(12)] + [0.1, -1, 1, 0.9, 0.8, 1.2, 0.05, -2, 2,
                                                   0.001, 0.002, 0.003, 0.9, 0.5, 10, 20, 1.01,
                                                   1.02, Modes.ConverterPdc]
    positional = tv.AcDcConverter(*([""] * 3 + [None] * 4 + [1, 1, 100, 120, 1, 1]), *values,
                                  0.123)
    got = [getattr(positional, name) for name in ("r", "x", "g", "b", "r0", "x0", "g0", "b0",
                                                  "r2", "x2", "g2", "b2")]
    assert got == values[:12]
    assert (positional.phase_min, positional.tap.tolist(), positional.tap_max) == (-1, [0.9], 1.2)
    assert (positional.beq_min, positional.alpha3, positional.k, positional.k_droop) == (
        -2, 0.003, 0.9, 0.5)
    assert (positional.Pdc_set.tolist(), positional.Vdc_set.tolist()) == ([10.0], [1.02])
    assert positional.g0sw == 0.123 and positional.control_mode[0] == Modes.ConverterPdc


@pytest.mark.parametrize("kwargs", [{"control_mode": None}, {"control_mode": 1}, {"wcf": None},
                                    {"wct": 3}, {"tap": "1"}, {"time_steps": -1}])
def test_converter_refuses_arguments_that_do_not_convert(kwargs):
    with pytest.raises(TypeError):
        tv.AcDcConverter(**kwargs)


def test_upfc_takes_nine_arguments():
    u = tv.Upfc("", "", "u", None, None, None, None, 2, 0)
    assert (u.name, u.time_steps, u.active.tolist(), u.rates.tolist()) == ("u", 2, [0, 0],
                                                                           [9999.0] * 2)
    for kwargs in ({"rate": 5}, {"r": 0.1}, {"tap_module": 1.0}):
        with pytest.raises(TypeError):
            tv.Upfc(**kwargs)


# ---- time series ------------------------------------------------------------------------------

# (class, property, method stem, values of a 3-step device)
SERIES = [
    (tv.AcDcConverter, "phase", "TapPhase", [0.1, -0.1, 0.0]),
    (tv.AcDcConverter, "tap", "TapModule", [0.95, 1.0, 1.05]),
    (tv.AcDcConverter, "beq", "Beq", [0.1, 0.2, 0.1]),
    (tv.AcDcConverter, "Pdc_set", "PdcSet", [100.0, -50.0, 0.0]),
    (tv.AcDcConverter, "Qac_set", "QacSet", [10.0, 0.0, -10.0]),
    (tv.AcDcConverter, "Vac_set", "VacSet", [1.0, 1.02, 0.98]),
    (tv.AcDcConverter, "Vdc_set", "VdcSet", [1.0, 1.01, 0.99]),
    (tv.Upfc, "tap_phase", "TapPhase", [0.1, -0.1, 0.0]),
    (tv.Upfc, "tap_module", "TapModule", [0.95, 1.0, 1.05]),
    (tv.Upfc, "vf_set", "Vfset", [1.0, 1.02, 0.98]),
    (tv.Upfc, "beq", "Beq", [0.1, 0.2, 0.1]),
    (tv.Upfc, "pt_set", "Ptset", [10.0, 20.0, -5.0]),
    (tv.Upfc, "qt_set", "Qtset", [1.0, -2.0, 3.0]),
]


@pytest.mark.parametrize("cls,prop,stem,values", SERIES,
                         ids=[f"{c.__name__}.{p}" for c, p, _, _ in SERIES])
def test_series_family(cls, prop, stem, values):
    device = cls(time_steps=3)
    getattr(device, f"setAll{stem}")(values[2])
    assert getattr(device, f"get{stem}At")(10) == values[2]  # sparse: any step
    setattr(device, prop, np.array(values))
    read = getattr(device, prop)
    assert read.dtype == np.float64 and read.tolist() == values
    read[0] = 99.0  # a copy: the device does not change
    assert getattr(device, f"get{stem}At")(0) == values[0]

    getattr(device, f"set{stem}At")(2, values[0])
    assert getattr(device, prop).tolist() == values[:2] + [values[0]]
    getattr(device, f"setAll{stem}")(values[1])
    assert getattr(device, prop).tolist() == [values[1]] * 3

    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        getattr(device, f"set{stem}At")(3, values[0])
    with pytest.raises(ValueError, match=prop):
        setattr(device, prop, np.zeros(5))
    assert getattr(device, prop).tolist() == [values[1]] * 3
    with pytest.raises(TypeError):
        getattr(device, f"get{stem}At")(-1)


def test_dense_series_refuse_reads_past_the_end():
    device = tv.Upfc(time_steps=3)
    device.pt_set = np.array([1.0, 2.0, 3.0])
    with pytest.raises(IndexError, match="invalid vector subscript"):
        device.getPtsetAt(3)


# ---- scalar properties ------------------------------------------------------------------------

SCALARS = [
    (tv.AcDcConverter, list(SEQUENCE) + ["phase_max", "phase_min", "tap_max", "tap_min",
                                         "beq_max", "beq_min", "alpha1", "alpha2", "alpha3", "k",
                                         "k_droop", "g0sw"]),
    (tv.Upfc, list(SEQUENCE) + ["tap_phase_max", "tap_phase_min", "tap_module_max",
                                "tap_module_min"]),
]


@pytest.mark.parametrize("cls,names", SCALARS, ids=[c.__name__ for c, _ in SCALARS])
def test_scalar_properties(cls, names):
    device = cls(time_steps=2)
    for i, name in enumerate(names):
        setattr(device, name, 0.5 + i)
    assert [getattr(device, name) for name in names] == [0.5 + i for i in range(len(names))]
    # Limits never clip the series they bound.
    assert (device.tap if cls is tv.AcDcConverter else device.tap_module).tolist() == [1.0] * 2
    with pytest.raises(TypeError):
        setattr(device, names[0], "1")


def test_docstrings():
    assert tv.AcDcConverter.setAllBeq.__doc__.endswith(
        "Set all the equivalent susceptance values (p.u.)\n")
    assert tv.AcDcConverter.getBeqAt.__doc__.endswith(
        "Get the equivalent susceptance at a given time index t in (p.u.)\n")
    assert tv.AcDcConverter.control_mode.__doc__.startswith(
        "What the converter holds per time step (BranchControlModes)\nOne value per time step.")
    assert tv.AcDcConverter.g0sw.__doc__ == (
        "Switching (no-load) conductance (p.u. on the system base); 1e-5 if unknown")
    assert tv.Upfc.tap_module_min.__doc__ == "Minimum tap module (p.u.) default is 0.8"
    assert tv.Upfc.qt_set.__doc__.startswith(
        "Reactive power set point at the to end per time step (MVAr)\n")


# ---- converter control modes ------------------------------------------------------------------

def test_converter_control_mode_is_a_view():
    c = tv.AcDcConverter(time_steps=3)
    modes = c.control_mode
    modes[0] = Modes.ConverterPdcQac
    assert c.control_mode[0] == Modes.ConverterPdcQac
    modes.fill(Modes.ConverterDroop)
    assert list(c.control_mode) == [Modes.ConverterDroop] * 3
    del c
    gc.collect()
    assert modes[2] == Modes.ConverterDroop  # the view keeps its converter


def test_converter_control_mode_assignment():
    c = tv.AcDcConverter(time_steps=3)
    given = tv.BranchControlModeProfile(3, Modes.ConverterVdc)
    c.control_mode = given
    given[0] = Modes.Fixed  # a copy was stored
    assert list(c.control_mode) == [Modes.ConverterVdc] * 3
    with pytest.raises(RuntimeError, match="different time steps when adding component :/"):
        c.control_mode = tv.BranchControlModeProfile(5, Modes.Fixed)
    with pytest.raises(TypeError):
        c.control_mode = None
    assert list(c.control_mode) == [Modes.ConverterVdc] * 3
    assert not hasattr(c, "setAllControlMode") and not hasattr(tv.Upfc(), "control_mode")


# ---- orientation ------------------------------------------------------------------------------

def nodes(time_steps=3):
    ac = tv.CalculationNode(time_steps=time_steps, nominal_voltage=220)
    dc = tv.CalculationNode(time_steps=time_steps, nominal_voltage=320, dc=True)
    return ac, dc


def test_converter_is_oriented_from_dc_to_ac():
    ac, dc = nodes()
    c = tv.AcDcConverter(calc_node_from=ac, calc_node_to=dc, time_steps=3)
    assert [c.calc_node_from[t] for t in range(3)] == [dc] * 3
    assert [c.calc_node_to[t] for t in range(3)] == [ac] * 3
    kept = tv.AcDcConverter(calc_node_from=dc, calc_node_to=ac, time_steps=3)
    assert kept.calc_node_from[0] is dc and kept.calc_node_to[0] is ac


def test_orientation_is_checked_at_construction_only():
    ac, dc = nodes()
    c = tv.AcDcConverter(calc_node_from=ac, time_steps=3)  # one node: nothing to orient
    assert c.calc_node_from[0] is ac and c.calc_node_to[0] is None
    c.calc_node_to = tv.CalculationNodeProfile(3, ac)  # later changes are not examined
    assert c.calc_node_to[2] is ac
    c.calc_node_from[1] = dc
    assert c.calc_node_from[1] is dc


@pytest.mark.parametrize("dc_flags", [(False, False), (True, True)])
def test_two_nodes_of_one_kind_are_refused(dc_flags):
    a = tv.CalculationNode(dc=dc_flags[0])
    b = tv.CalculationNode(dc=dc_flags[1])
    with pytest.raises(RuntimeError, match="^AcDcConverters must be connected between a DC and "
                                           "AC nodes$"):
        tv.AcDcConverter(calc_node_from=a, calc_node_to=b)
    ca, cb = tv.ConnectivityNode(dc=dc_flags[0]), tv.ConnectivityNode(dc=dc_flags[1])
    with pytest.raises(RuntimeError, match="^AcDcConverters must be connected between a DC and "
                                           "AC connectivity nodes$"):
        tv.AcDcConverter(cn_from=ca, cn_to=cb)


def test_connectivity_nodes_are_oriented_and_calculation_nodes_checked_alone():
    ac_cn, dc_cn = tv.ConnectivityNode(), tv.ConnectivityNode(dc=True)
    c = tv.AcDcConverter(cn_from=ac_cn, cn_to=dc_cn)
    assert c.cn_from is dc_cn and c.cn_to is ac_cn
    # One connectivity node only: no connectivity check; the calculation nodes still count.
    ac, _ = nodes(1)
    with pytest.raises(RuntimeError, match="DC and AC nodes"):
        tv.AcDcConverter(cn_from=ac_cn, calc_node_from=ac, calc_node_to=ac)
    assert tv.AcDcConverter(cn_from=ac_cn).cn_from is ac_cn
