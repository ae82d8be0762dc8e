"""HVDC links from Python: defaults and keywords, the set-point series, the dispatchable flags,
the control modes (a copy when read, checked when assigned) and the HvdcControlMode enum."""

import numpy as np
import pytest

import tarvikpa as tv

TINY = 1e-20
PFIX, DROOP = tv.HvdcControlMode.HvdcControlPfix, tv.HvdcControlMode.HvdcControlAngleDroop

DEFAULTS = {
    "Pset": [0.0], "Vf": [1.0], "Vt": [1.0], "r": [TINY], "angle_droop": [360.0],
    "dispatchable": [1], "length": 0.0, "min_firing_angle_f": -1.0, "max_firing_angle_f": 1.0,
    "min_firing_angle_t": -1.0, "max_firing_angle_t": -1.0, "rates": [9999.0], "active": [1],
}


def test_defaults():
    line = tv.HvdcLine()
    for name, expected in DEFAULTS.items():
        value = getattr(line, name)
        if isinstance(expected, list):
            assert isinstance(value, np.ndarray) and value.tolist() == expected, name
        else:
            assert value == expected, name
    assert line.dispatchable.dtype == np.uint64 and line.Pset.dtype == np.float64
    assert line.getControlModeAt(0) == PFIX
    assert isinstance(line, tv.BranchDevice)


def test_keywords_reach_their_members():
    line = tv.HvdcLine(time_steps=3, P=100.0, Vf=1.02, Vt=0.98, r=0.5, angle_droop=50,
                       length=120, max_firing_angle_t=0.5, control_mode=DROOP)
    assert line.Pset.tolist() == [100.0] * 3
    assert (line.Vf.tolist(), line.Vt.tolist(), line.r.tolist()) == (
        [1.02] * 3, [0.98] * 3, [0.5] * 3)
    assert line.angle_droop.tolist() == [50.0] * 3
    assert (line.length, line.max_firing_angle_t) == (120.0, 0.5)
    assert [line.getControlModeAt(t) for t in range(3)] == [DROOP] * 3
    assert line.dispatchable.tolist() == [1, 1, 1]
    positional = tv.HvdcLine(*([""] * 3 + [None] * 4 + [1, 1, 100, 120, 1, 1])
                             + [10, 1.1, 0.9, 2, 30, 40, 0.1, 0.2, 0.3, 0.4, DROOP])
    assert (positional.Pset.tolist(), positional.Vt.tolist(), positional.length) == (
        [10.0], [0.9], 40.0)
    assert (positional.min_firing_angle_f, positional.max_firing_angle_t) == (0.1, 0.4)
    assert positional.getControlModeAt(0) == DROOP


@pytest.mark.parametrize("kwargs", [{"Pset": 100.0}, {"control_mode": 1},
                                    {"control_mode": None}, {"time_steps": 2.0}, {"P": "1"}])
def test_constructor_refuses_arguments_that_do_not_convert(kwargs):
    with pytest.raises(TypeError):
        tv.HvdcLine(**kwargs)


# (property, values of a 3-step line); these series have no per-step methods
VALUE_SERIES = [("Pset", [100.0, -50.0, 0.0]), ("Vf", [1.0, 1.02, 0.98]),
                ("Vt", [0.99, 1.0, 1.01]), ("r", [0.1, 0.2, 0.1]),
                ("angle_droop", [360.0, 100.0, 360.0])]


@pytest.mark.parametrize("prop,values", VALUE_SERIES)
def test_value_series(prop, values):
    line = tv.HvdcLine(time_steps=3)
    setattr(line, prop, np.array(values))
    read = getattr(line, prop)
    assert read.tolist() == values
    read[0] = 99.0  # a copy
    assert getattr(line, prop).tolist() == values
    with pytest.raises(ValueError, match=prop):
        setattr(line, prop, np.array(values[:2]))
    assert getattr(line, prop).tolist() == values
    stem = prop[0].upper() + prop[1:]
    assert not hasattr(line, f"get{stem}At") and not hasattr(line, "getRAt")


def test_dispatchable_family():
    line = tv.HvdcLine(time_steps=3)
    line.dispatchable = np.array([0, 1, 0], dtype=np.uint64)
    assert line.dispatchable.tolist() == [0, 1, 0] and line.getDispatchableAt(1) == 1
    line.setDispatchableAt(2, 1)
    assert line.dispatchable.tolist() == [0, 1, 1]
    line.setAllDispatchable(0)
    assert line.dispatchable.tolist() == [0, 0, 0]
    assert line.getDispatchableAt(10) == 0  # sparse: any step reads the default
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        line.setDispatchableAt(3, 1)
    with pytest.raises(ValueError, match="dispatchable"):
        line.dispatchable = np.array([1], dtype=np.uint64)
    with pytest.raises(TypeError):
        line.setAllDispatchable(-1)


def test_scalar_properties():
    line = tv.HvdcLine()
    names = ["length", "min_firing_angle_f", "max_firing_angle_f", "min_firing_angle_t",
             "max_firing_angle_t"]
    for i, name in enumerate(names):
        setattr(line, name, i + 0.5)
    assert [getattr(line, name) for name in names] == [i + 0.5 for i in range(5)]
    line.length = 3  # an int is taken as a float
    assert line.length == 3.0
    with pytest.raises(TypeError):
        line.length = "3"


# ---- control modes -----------------------------------------------------------------------------

def test_control_mode_is_read_as_a_copy_and_assigned_back():
    line = tv.HvdcLine(time_steps=2)
    modes = line.control_mode
    assert isinstance(modes, tv.HvdcControlModeProfile) and len(modes) == 2
    modes[0] = DROOP
    assert line.getControlModeAt(0) == PFIX
    line.control_mode = modes
    assert line.getControlModeAt(0) == DROOP and line.getControlModeAt(1) == PFIX

    line.setControlModeAt(1, DROOP)
    assert modes[1] == PFIX and line.getControlModeAt(1) == DROOP
    line.setAllControlMode(PFIX)
    assert [line.getControlModeAt(t) for t in range(2)] == [PFIX, PFIX]


def test_control_mode_errors():
    line = tv.HvdcLine(time_steps=3)
    with pytest.raises(RuntimeError, match="different time steps when adding component :/"):
        line.control_mode = tv.HvdcControlModeProfile(2, DROOP)
    assert line.getControlModeAt(0) == PFIX
    line.control_mode = tv.HvdcControlModeProfile(3, DROOP)
    assert line.getControlModeAt(2) == DROOP
    with pytest.raises(TypeError):
        line.control_mode = None
    with pytest.raises(TypeError):
        line.setAllControlMode(1)
    line.setAllControlMode(tv.HvdcControlMode(1))
    assert line.getControlModeAt(0) == PFIX
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        line.setControlModeAt(3, DROOP)


def test_control_mode_enum():
    assert (int(PFIX), int(DROOP)) == (1, 2)
    assert DROOP == 2 and tv.HvdcControlAngleDroop is DROOP and tv.HvdcControlPfix is PFIX
    assert list(tv.HvdcControlMode.__members__) == ["HvdcControlPfix", "HvdcControlAngleDroop"]


def test_docstrings():
    assert tv.HvdcLine.Pset.__doc__.startswith(
        "Power sent from the from end to the to end (MW); negative sends the other way.\n")
    assert tv.HvdcLine.r.__doc__.startswith("Total HVDC line resistance (ohm); losses are I^2 r")
    # Reading the modes gives a copy, and the docstring says so.
    assert tv.HvdcLine.control_mode.__doc__.startswith(
        "How the link sets its power per time step (HvdcControlMode)\nOne value per time step. "
        "Reads as a copy")
    assert tv.HvdcLine.dispatchable.__doc__.startswith("Whether an OPF may choose the link's power")
