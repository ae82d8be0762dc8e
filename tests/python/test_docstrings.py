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


# ---- Analysis options and results, file functions and the repository ----

RESULT_FAMILY = [
    tv.PowerFlowOptions, tv.PowerFlowResults, tv.SimulationStats, tv.LinearAnalysisOptions, tv.LinearAnalysisResults,
    tv.ContingencyAnalysisOptions, tv.ContingencyAnalysisResults, tv.ContingencyTableEntry,
    tv.ContingencyResultsTable, tv.CpfParametrization, tv.CpfStopAt, tv.CpfResults, tv.CpfFinalResults,
    tv.ContinuationPowerFlowOptions, tv.ContinuationPowerFlowInputs, tv.ContinuationPowerFlowResults,
    tv.LinearOpfOptions, tv.LinearOpfResults, tv.NonlinearOpfOptions, tv.NonlinearOpfResults,
    tv.ShortCircuitOptions, tv.ShortCircuitResults, tv.SigmaAnalysisResults, tv.CircuitSampler, tv.FileHandler,
    tv.TarvikDataBase, tv.Session, tv.ModelDbEntry, tv.ModelLeaf, tv.ModelTree, tv.Space, tv.TarvikConfiguration,
    tv.TarvikDataBaseConfiguration, tv.TarvikApiRestConfiguration, tv.TarvikRedisConfiguration, tv.ReturnValueStr,
    tv.SolverType, tv.ReactivePowerControlMode, tv.TapsControlMode, tv.LpSolvers, tv.ShortCircuitType,
    tv.ContingencyAnalysisMode, tv.ProfileStrategy,
]


@pytest.mark.parametrize("cls", RESULT_FAMILY, ids=lambda cls: cls.__name__)
def test_analysis_and_repository_classes_are_documented(cls):
    names = [n for n in vars(cls) if not n.startswith("_")]
    assert undocumented(cls, names) == []
    own = (cls.__doc__ or "").split("Members:")[0]
    assert len(own.strip()) > 20, "the class says what it is for"


@pytest.mark.parametrize("scope, name", [(tv, "getJacobian"), (tv, "calcZipModel"), (tv, "calcPower"),
                                         (tv, "calcFx"), (tv, "calcFxError"), (tv, "openFile"), (tv, "saveFile"),
                                         (tv, "readTarvikConfigFile"), (tv, "getDefaultSession"),
                                         (tv.Session, "import_")])
def test_file_repository_and_power_flow_functions_are_documented(scope, name):
    assert undocumented(scope, [name]) == []


# A wrong unit here would mislead by a factor of Sbase: each member states the unit the engine gives.
@pytest.mark.parametrize("member, words", [
    (tv.NonlinearOpfResults.generator_p, ["MW", "steps x generators"]),
    (tv.NonlinearOpfResults.generator_q, ["p.u.", "not MVAr"]),
    (tv.NonlinearOpfResults.battery_q, ["p.u."]),
    (tv.NonlinearOpfResults.load_q, ["p.u."]),
    (tv.NonlinearOpfResults.load_shedding, ["MW", "steps x loads"]),
    (tv.NonlinearOpfResults.branch_overload, ["p.u."]),
    (tv.NonlinearOpfResults.hvdc_loading, ["fraction", "not %"]),
    (tv.LinearOpfResults.generator_power, ["MW", "steps x generators"]),
    (tv.LinearOpfResults.load_shedding, ["p.u.", "not MW"]),
    (tv.LinearOpfResults.nodal_shadow_prices, ["per MWh", "NaN"]),
    (tv.LinearOpfResults.voltage_angle, ["rad"]),
    (tv.LinearAnalysisResults.getBranchFlows, ["p.u.", "MW"]),
    (tv.LinearAnalysisResults.PTDF, ["branches x buses"]),
    (tv.ContingencyAnalysisResults.contingency_loading, ["steps x branches", "contingency rating"]),
    (tv.ContingencyAnalysisResults.max_mismatch, ["always zero"]),
    (tv.CpfFinalResults.branch_flows, ["MW", "points x island branches"]),
    (tv.ContinuationPowerFlowInputs.Sbus_target, ["p.u."]),
    (tv.ModelDbEntry.created_on, ["Unix seconds"]),
    (tv.PowerFlowOptions.tap_control_mode, ["no analysis reads it"]),
])
def test_units_and_shapes_are_stated_where_a_wrong_one_would_mislead(member, words):
    doc = own_doc(member)
    for word in words:
        assert word in doc
