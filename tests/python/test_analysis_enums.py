"""Enumerations of the analysis and optimisation options, and the branch impedance mode."""

import pytest

import tarvikpa as tv

# (enum, members in declaration order, scoped)
ENUMS = [
    ("NativeBranchImpedanceMode", [("Specified", 0), ("Upper", 1), ("Lower", 2)], True),
    ("LpSolvers", [("Highs", 1), ("Xpress", 2), ("Gurobi", 3), ("CPLEX", 4), ("Scip", 5)], False),
    ("ShortCircuitType",
     [("ThreePhase", 1), ("LineGround", 2), ("LineLine", 3), ("LineLineGround", 4)], False),
    ("ContingencyAnalysisMode", [("Full", 0), ("Linear", 1)], False),
]

# Exported names that a later registration takes over (the continuation power flow's stop rule).
TAKEN_OVER = {"Full"}


@pytest.mark.parametrize("enum_name,members,scoped", ENUMS)
def test_members_codes_scoping_and_module_attributes(enum_name, members, scoped):
    enum = getattr(tv, enum_name)
    assert [(name, int(member)) for name, member in enum.__members__.items()] == members
    for name, code in members:
        member = getattr(enum, name)
        assert member.value == code and member.name == name
        assert enum(code) == member
        assert hash(member) == code
        assert (member == code) is not scoped
        if name not in TAKEN_OVER:
            assert getattr(tv, name) is member
    first, second = list(enum.__members__.values())[:2]
    with pytest.raises(TypeError):
        first < second  # noqa: B015


def test_codes_without_a_member_and_the_shared_name_full():
    assert tv.LpSolvers(0).name == "???"
    assert tv.ShortCircuitType(0).name == "???"
    assert tv.ContingencyAnalysisMode.Full == 0
    assert tv.NativeBranchImpedanceMode.Upper != 1


def test_registered_between_their_neighbours():
    # Enumerations come in a fixed order; a later export of a shared name replaces an earlier one.
    names = [name for name, value in vars(tv).items() if isinstance(value, type)]
    order = ["BusType", "BranchControlModes", "PhasesConnection", "ReactivePowerControlMode",
             "NativeBranchImpedanceMode", "TapsControlMode", "DeviceType", "Action", "SolverType",
             "LpSolvers", "TimeGrouping", "ShortCircuitType", "ContingencyAnalysisMode",
             "IntervalType", "ChangeableProperty", "ProfileStrategy"]
    assert [name for name in names if name in order] == order
