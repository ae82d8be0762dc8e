"""Enumerations of the grid model: members, codes, module attributes and comparisons."""

import pytest

import tarvikpa as tv

DEVICE_TYPES = [
    ("Device", 0), ("HybridCircuit", 1), ("CalculationNode", 2), ("Area", 3), ("Community", 4),
    ("Country", 5), ("GeneratorTechnology", 6), ("BusBar", 7), ("CircuitBreaker", 8),
    ("ConnectivityNode", 9), ("Substation", 10), ("VoltageLevel", 11), ("AcDcConverter", 12),
    ("AcLine", 13), ("DcLine", 14), ("Branch", 15), ("HvdcLine", 16), ("SeriesReactance", 17),
    ("Transformer2W", 18), ("Transformer2WVoltageRegulator", 19),
    ("Transformer2WPhaseShifter", 20), ("Transformer2WFull", 21), ("Transformer3W", 22),
    ("InjectionDevice", 23), ("Battery", 24), ("Capacitor", 25), ("CapacitorBank", 26),
    ("ExternalGrid", 27), ("Generator", 28), ("Load", 29), ("PowerElectronicsInjection", 30),
    ("Upfc", 31), ("Assets", 33), ("Region", 34), ("Municipality", 35), ("Zone", 36),
    ("DeviceTechnology", 37), ("BranchDevice", 38), ("ContingenciesGroup", 39),
    ("Contingency", 40), ("InvestmentGroup", 41), ("Investment", 32), ("InstallableDevice", 43),
]

ENUMS = {
    "BusType": [("PQ", 1), ("PV", 2), ("VD", 3), ("PQV", 5)],
    "BranchControlModes": [
        ("Fixed", 0), ("ConverterVac", 1), ("ConverterPdcQac", 2), ("ConverterPdcVac", 3),
        ("ConverterVdcQac", 4), ("ConverterVdcVac", 5), ("ConverterDroopQac", 6),
        ("ConverterDroopVac", 7), ("ConverterDroop", 8), ("ConverterVdc", 9), ("ConverterPdc", 10),
        ("BranchVf", 11), ("BranchVt", 12), ("BranchPf", 13), ("BranchPt", 14), ("BranchQf", 15),
        ("BranchQt", 16),
    ],
    "PhasesConnection": [("Delta", 1), ("Star", 2), ("GroundedStar", 3), ("MonoPhase", 4)],
    "DeviceType": [("DeviceType" + name, code) for name, code in DEVICE_TYPES],
    "BuildStatus": [
        ("BuildStatusCommissioned", 0), ("BuildStatusDecommissioned", 1), ("BuildStatusPlanned", 2),
        ("BuildStatusCandidate", 3), ("BuildStatusPlannedDecommission", 4),
    ],
    "HvdcControlMode": [("HvdcControlPfix", 1), ("HvdcControlAngleDroop", 2)],
}


@pytest.mark.parametrize("enum_name", ENUMS)
def test_members_in_declaration_order_with_codes_and_module_attributes(enum_name):
    enum = getattr(tv, enum_name)
    expected = ENUMS[enum_name]
    assert [(name, int(member)) for name, member in enum.__members__.items()] == expected
    for name, code in expected:
        member = getattr(enum, name)
        assert getattr(tv, name) is member
        assert member == code and member.value == code
        assert enum(code) == member
        assert member.name == name
        assert str(member) == f"{enum_name}.{name}"
        assert repr(member) == f"<{enum_name}.{name}: {code}>"
        assert hash(member) == code


@pytest.mark.parametrize("enum_name", ENUMS)
def test_no_ordering_and_no_equality_with_none(enum_name):
    first, second = list(getattr(tv, enum_name).__members__.values())[:2]
    assert first != None  # noqa: E711
    with pytest.raises(TypeError):
        first < second  # noqa: B015


@pytest.mark.parametrize("enum_name, code", [("BuildStatus", 7), ("DeviceType", 42), ("BusType", 0),
                                             ("BusType", 99), ("SolverType", -1), ("BusType", 2**80)])
def test_codes_without_a_member_are_refused(enum_name, code):
    # BusType 0 (Disabled) exists in the engine but is not offered to Python.
    with pytest.raises(ValueError, match=f"{code} is not a valid {enum_name}"):
        getattr(tv, enum_name)(code)
    assert not hasattr(tv, "Disabled")
    member = next(iter(getattr(tv, enum_name).__members__.values()))
    assert getattr(tv, enum_name)(int(member)) == member
