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


# --- The grid model: devices, nodes, records, containers, profiles and their enumerations ---

MODEL_CLASSES = [
    "Device", "InstallableDevice", "Location", "CalculationNode", "ConnectivityNode", "BusBar", "Substation",
    "VoltageLevel", "Area", "Zone", "Country", "Community", "Region", "Municipality", "DeviceTechnology",
    "ContingenciesGroup", "Contingency", "InvestmentsGroup", "Investment", "BranchDevice", "CircuitBreaker", "DcLine",
    "AcLine", "HvdcLine", "SeriesReactance", "Transformer2W", "Transformer2WVoltageRegulator",
    "Transformer2WPhaseShifter", "Transformer2WFull", "Transformer3W", "AcDcConverter", "Upfc", "InjectionDevice",
    "Capacitor", "CapacitorBank", "Generator", "Battery", "Load", "ExternalGrid", "PowerElectronicsInjection",
    "Assets", "HybridCircuit", "GridChange", "GridChangeGroup", "GridChanges", "TopologyProcessor",
    "DoubleProfile", "UwordProfile", "CalculationNodeProfile", "HvdcControlModeProfile", "BranchControlModeProfile",
    "DoubleSparseArray", "UwordSparseArray", "CalculationNodeSparseArray", "HvdcControlModeSparseArray",
    "BranchControlModeSparseArray", "BusType", "BranchControlModes", "PhasesConnection", "NativeBranchImpedanceMode",
    "DeviceType", "HvdcControlMode", "BuildStatus", "Action", "IntervalType", "ChangeableProperty", "TimeGrouping"]


@pytest.mark.parametrize("name", MODEL_CLASSES)
def test_model_classes_and_their_members_are_documented(name):
    cls = getattr(tv, name)
    assert undocumented(cls, [n for n in vars(cls) if not n.startswith("_")]) == []
    # The class itself says what it is for (an enumeration's text before pybind11's list of members).
    assert (cls.__doc__ or "").split("Members:")[0].strip()


@pytest.mark.parametrize("member, words", [
    # Reactive quantities are MVAr, not MW; active ones MW.
    ((tv.Load, "Q"), ["MVAr"]), ((tv.Load, "IQ"), ["MVAr"]), ((tv.Load, "YQ"), ["MVAr"]), ((tv.Load, "P"), ["MW"]),
    ((tv.Generator, "Q"), ["MVAr"]), ((tv.Generator, "P"), ["MW"]), ((tv.Generator, "Vset"), ["p.u."]),
    ((tv.AcDcConverter, "Qac_set"), ["MVAr"]), ((tv.Upfc, "qt_set"), ["MVAr"]),
    ((tv.HvdcLine, "r"), ["ohm"]), ((tv.HvdcLine, "angle_droop"), ["MW/deg"]),
    ((tv.BranchDevice, "rates"), ["MW"]), ((tv.Transformer2WFull, "phase"), ["rad"]),
    ((tv.CalculationNode, "nominal_voltage"), ["kV"]), ((tv.HybridCircuit, "time_array"), ["Unix seconds"]),
    # A time series says it holds one value per time step, and what assigning takes.
    ((tv.Generator, "P"), ["One value per time step", "time_steps", "ValueError"]),
    ((tv.InjectionDevice, "calc_node"), ["One value per time step", "own profile"]),
    ((tv.HvdcLine, "control_mode"), ["One value per time step", "copy"]),
    # The per-step members name their series and the error past the end.
    ((tv.Generator, "getQAt"), ["`Q`", "IndexError"]), ((tv.Generator, "setQAt"), ["`Q`", "RuntimeError"]),
    ((tv.HvdcLine, "setAllControlMode"), ["`control_mode`"]),
    # Values stored for files only say so, so that nobody expects them to act.
    ((tv.ExternalGrid, "Vm"), ["no analysis reads it"]), ((tv.Transformer3W, "active"), ["winding"]),
    ((tv.Assets, "addGenerator"), ["`generators`", "ValueError", "RuntimeError"]),
    ((tv.Assets, "deleteLoadAt"), ["`loads`", "IndexError"]),
    ((tv.BusType, "value"), ["integer code"]),
])
def test_model_docstrings_give_units_shapes_and_errors(member, words):
    cls, name = member
    doc = own_doc(inspect.getattr_static(cls, name) if isinstance(inspect.getattr_static(cls, name), property)
                  else getattr(cls, name))
    for word in words:
        assert word in doc, (name, word, doc)


def test_load_reactive_parts_are_not_described_in_mw():
    for name in ("Q", "IQ", "YQ"):
        assert "(MW" not in own_doc(inspect.getattr_static(tv.Load, name))


def test_model_module_functions_are_documented():
    assert "csc_matrix" in own_doc(tv.getAcDcJacobian)
