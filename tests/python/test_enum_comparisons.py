"""How the members of the module's enumerations compare with integers, each other and other objects."""

import pickle

import pytest

import tarvikpa as tv

# Members equal their integer codes (and, through them, members of these types with the same code).
INTEGER_EQUAL = ["BusType", "BranchControlModes", "PhasesConnection", "DeviceType", "BuildStatus",
                 "HvdcControlMode", "TimeGrouping", "ChangeableProperty", "IntervalType", "Action",
                 "LpSolvers", "SolverType", "ContingencyAnalysisMode", "ShortCircuitType", "ProfileStrategy"]
# Members equal only themselves.
MEMBERS_ONLY = ["NativeBranchImpedanceMode", "ReactivePowerControlMode", "TapsControlMode",
                "CpfParametrization", "CpfStopAt"]


def members(enum_name):
    return list(getattr(tv, enum_name).__members__.values())


@pytest.mark.parametrize("left, right, equal", [
    (tv.BusType.PQ, tv.BusType.PQ, True),
    (tv.BusType.PQ, tv.BusType.PV, False),
    (tv.BusType.PQ, 1, True),
    (tv.BusType.PQ, 2, False),
    (tv.BusType.PQ, True, True),  # bool is an int
    (tv.BusType.PQ, tv.SolverType.DC, True),  # another enumeration's member of the same code
    (tv.BusType.PQ, tv.SolverType.HELM, False),
    (tv.BusType.PQ, None, False),
    (tv.BusType.PQ, "PQ", False),
    (tv.BusType.PQ, 1.0, False),
    (tv.SolverType.NR, 0, True),
    (tv.ContingencyAnalysisMode.Full, 0, True),
    (tv.CpfStopAt.Full, 1, False),
    (tv.NativeBranchImpedanceMode.Upper, 1, False),
    (tv.NativeBranchImpedanceMode.Upper, tv.NativeBranchImpedanceMode.Upper, True),
    (tv.NativeBranchImpedanceMode.Upper, tv.NativeBranchImpedanceMode.Lower, False),
    (tv.ReactivePowerControlMode.Direct, 1, False),
    (tv.ReactivePowerControlMode.Direct, None, False),
])
def test_equality_table(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal
    assert (right == left) is equal  # the reflected comparison agrees


@pytest.mark.parametrize("enum_name", INTEGER_EQUAL)
def test_members_equal_their_codes(enum_name):
    for member in members(enum_name):
        code = int(member)
        assert member == code and not member != code
        assert member != code + 1 and not member == code + 1
        # A member finds what is filed under its code, and the other way round.
        assert {code: "filed"}.get(member) == "filed" and {member: "filed"}.get(code) == "filed"
        assert len({member, code}) == 1


@pytest.mark.parametrize("enum_name", MEMBERS_ONLY)
def test_members_do_not_equal_their_codes(enum_name):
    for member in members(enum_name):
        code = int(member)
        assert member != code and not member == code
        assert {code: "filed"}.get(member) is None
        assert len({member, code}) == 2


@pytest.mark.parametrize("enum_name", INTEGER_EQUAL + MEMBERS_ONLY)
def test_hash_int_and_pickling_keep_the_code(enum_name):
    for member in members(enum_name):
        assert int(member) == member.value == member.__index__()
        assert hash(member) == hash(int(member))  # hash(-1) is -2
        assert member == member and all(member != other for other in members(enum_name) if other is not member)
        copy = pickle.loads(pickle.dumps(member))
        assert type(copy) is type(member) and copy == member and int(copy) == int(member)
        assert member != None  # noqa: E711
        with pytest.raises(TypeError):
            member < member  # noqa: B015
