"""The support layer every device binding uses, applied to a probe device of the test-only module
`_tarvik_model_support_check`: a double series, an enumeration profile read as a live view and
one read as a copy, and a setter that refuses None."""

import gc

import numpy as np
import pytest

import _tarvik_model_support_check as sc


@pytest.fixture
def probe():
    return sc.ProbeDevice(3)


def test_series_family(probe):
    assert probe.rates.tolist() == [9999.0] * 3
    probe.setRatesAt(1, 5)
    assert probe.getRatesAt(1) == 5.0 and probe.getRatesAt(100) == 9999.0  # sparse past the end
    probe.setRatesAt(1, 9999.0)
    assert probe.rates.tolist() == [9999.0] * 3
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        probe.setRatesAt(3, 1.0)
    with pytest.raises(ValueError, match="rates: 2 values given for a device of 3 time steps"):
        probe.rates = np.array([1.0, 2.0])
    probe.rates = np.array([1.0, 2.0, 3.0])
    with pytest.raises(IndexError, match="invalid vector subscript"):
        probe.getRatesAt(3)
    probe.setAllRates(7)
    assert probe.rates.tolist() == [7.0] * 3


def test_docstrings_and_keywords(probe):
    assert sc.ProbeDevice.rates.__doc__.startswith("Rates profile\nOne value per time step")
    assert sc.ProbeDevice.setAllRates.__doc__.endswith("Set all rates\n")
    assert sc.ProbeDevice.getRatesAt.__doc__.endswith("Get the rate at t\n")
    probe.setRatesAt(t=0, val=1.0)
    probe.setAllRates(val=2.0)
    assert probe.getRatesAt(t=0) == 2.0


def test_profile_view_writes_through_and_keeps_the_device_alive():
    probe = sc.ProbeDevice(3)
    view = probe.modes
    assert view is probe.modes
    view[2] = sc.Mode.HvdcControlAngleDroop
    assert probe.getModesAt(2) == sc.Mode.HvdcControlAngleDroop
    del probe
    gc.collect()
    assert len(view) == 3 and view[2] == sc.Mode.HvdcControlAngleDroop


def test_profile_copy_is_independent(probe):
    copy = probe.copied_modes
    copy[0] = sc.Mode.HvdcControlAngleDroop
    assert probe.copied_modes[0] == sc.Mode.HvdcControlPfix
    probe.copied_modes = copy
    assert probe.copied_modes[0] == sc.Mode.HvdcControlAngleDroop


def test_profile_assignment_checks_the_time_steps(probe):
    with pytest.raises(RuntimeError, match="different time steps when adding component :/"):
        probe.modes = sc.ModeProfile(2, sc.Mode.HvdcControlAngleDroop)
    assert probe.getModesAt(0) == sc.Mode.HvdcControlPfix
    probe.modes = sc.ModeProfile(3, sc.Mode.HvdcControlAngleDroop)
    assert probe.getModesAt(0) == sc.Mode.HvdcControlAngleDroop
    probe.modes = probe.modes  # its own profile
    assert len(probe.modes) == 3


@pytest.mark.parametrize("assign", [
    lambda p: setattr(p, "modes", None),
    lambda p: setattr(p, "build_status", None),
    lambda p: p.setAllModes(None),
    lambda p: p.setModesAt(0, None),
    lambda p: p.setModesAt(0, 1),
])
def test_none_and_integers_are_refused_with_type_error(probe, assign):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        assign(probe)
    assert probe.getModesAt(0) == sc.Mode.HvdcControlPfix


def test_text_forms(probe):
    assert str(probe) == repr(probe) == "probe"
