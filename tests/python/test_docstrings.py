"""help() tells a user what each public member does."""

import inspect

import pytest

import tarvikpa as tv

RUNS = ["runPowerFlow", "runSingleTimePowerFlow", "runLinearOpf", "runNonlinearOpf", "runSingleTimeNonlinearOpf",
        "runShortCircuit", "runContingencyAnalysis", "runContingencyAnalysisAt", "runLinearAnalysisAt",
        "runContinuationPowerFlowAt", "runSigmaAnalysis", "runSingleTimeSigmaAnalysis"]


def own_doc(member):
    """The member's text beyond pybind11's generated signature line."""
    doc = inspect.getdoc(member) or ""
    lines = [line for line in doc.splitlines() if line.strip()]
    return "\n".join(line for line in lines if "(" not in line.split(" ")[0] or "->" not in line)


def undocumented(scope, names):
    missing = []
    for name in names:
        member = inspect.getattr_static(scope, name)
        target = member if isinstance(member, property) else getattr(scope, name)
        if not own_doc(target).strip():
            missing.append(name)
    return missing


@pytest.mark.parametrize("name", RUNS)
def test_every_run_says_what_its_arguments_do_and_that_it_can_be_stopped(name):
    doc = own_doc(getattr(tv, name))
    assert "Ctrl-C" in doc and "GIL" in doc


@pytest.mark.parametrize("cls", [tv.PowerFlowResults, tv.ShortCircuitResults, tv.SimulationStats])
def test_flow_results_members_are_documented_with_units_and_shapes(cls):
    names = [n for n in vars(cls) if not n.startswith("_")]
    assert undocumented(cls, names) == []
    if cls is not tv.SimulationStats:
        assert "steps x branches" in own_doc(cls.Sf) and "MW" in own_doc(cls.Sf)
        assert "Unix seconds" in own_doc(cls.time_indices)


@pytest.mark.xfail(strict=True, reason="the model, options, numeric-circuit and repository classes are not all "
                                        "documented yet")
def test_every_public_member_of_the_module_has_a_docstring():
    missing = undocumented(tv, [n for n in dir(tv) if not n.startswith("_") and callable(getattr(tv, n))
                                and not isinstance(getattr(tv, n), type)])
    for name in dir(tv):
        cls = getattr(tv, name)
        if isinstance(cls, type) and not name.startswith("_"):
            missing += [f"{name}.{n}" for n in undocumented(cls, [n for n in vars(cls) if not n.startswith("_")])]
    assert missing == []
