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


def test_every_public_member_of_the_module_has_a_docstring():
    missing = undocumented(tv, [n for n in dir(tv) if not n.startswith("_") and callable(getattr(tv, n))
                                and not isinstance(getattr(tv, n), type)])
    for name in dir(tv):
        cls = getattr(tv, name)
        if isinstance(cls, type) and not name.startswith("_"):
            missing += [f"{name}.{n}" for n in undocumented(cls, [n for n in vars(cls) if not n.startswith("_")])]
    assert missing == []


# Numeric circuit, its blocks and records, the analysis enumerations and the utility classes.

NUMERIC_CLASSES = [tv.NumericCircuit, tv.BusData, tv.BranchData, tv.GeneratorData, tv.BatteryData, tv.LoadData,
                   tv.ShuntData, tv.HvdcData, tv.SimulationIndices, tv.ConnectivityMatrices, tv.AdmittanceMatrices,
                   tv.SeriesAdmittanceMatrices, tv.LinearMatrices, tv.FastDecoupledMatrices, tv.Injections,
                   tv.QLimits, tv.TabulateTable, tv.ReturnValueBool, tv.LpSolvers, tv.ShortCircuitType,
                   tv.ContingencyAnalysisMode]


@pytest.mark.parametrize("cls", NUMERIC_CLASSES, ids=lambda cls: cls.__name__)
def test_numeric_circuit_classes_and_their_members_are_documented(cls):
    assert own_doc(cls).strip()
    assert undocumented(cls, [n for n in vars(cls) if not n.startswith("_")]) == []


def test_compile_functions_and_version_are_documented():
    assert undocumented(tv, ["compile", "compileAt", "get_version"]) == []
    assert "t0 <= t < t1" in own_doc(tv.compile)


@pytest.mark.parametrize("member, says, not_says", [
    (tv.GeneratorData.P, "MW", "p.u."),
    (tv.GeneratorData.Qmax, "MVAr", "p.u."),
    (tv.LoadData.S, "MW", "p.u."),
    (tv.ShuntData.Sbus, "MW", None),
    (tv.HvdcData.Pset, "MW", "p.u."),
    (tv.HvdcData.Pbus, "p.u.", None),
    (tv.Injections.S0, "p.u.", "MW"),
    (tv.QLimits.qmax_bus, "p.u.", "MVAr"),
    (tv.SeriesAdmittanceMatrices.Yshunt, "p.u.", "MW"),
    (tv.BranchData.rates, "MW", "p.u."),
    (tv.BranchData.r, "p.u.", "ohm"),
    (tv.BranchData.tap_angle, "radians", "degree"),
    (tv.BusData.va_max, "radians", "degree"),
    (tv.BusData.Vnom, "kV", "p.u."),
    (tv.AdmittanceMatrices.Ybus, "buses x buses", None),
    (tv.AdmittanceMatrices.Yf, "branches x buses", None),
    (tv.LinearMatrices.Bf, "branches x buses", None),
    (tv.BranchData.Cf, "branches x buses", None),
    (tv.GeneratorData.C, "buses x units", None),
    (tv.FastDecoupledMatrices.B2, "len(types.pq) square", None),
])
def test_numeric_members_state_their_unit_and_shape(member, says, not_says):
    doc = own_doc(member)
    assert says in doc
    if not_says is not None:
        assert not_says not in doc


def test_numeric_docstring_units_match_where_the_circuit_converts_to_per_unit():
    import numpy as np

    # Two buses at 100 MVA: a generator of 50 MW / 20 MVAr (Q limits +-30 MVAr) and a 10 MVAr shunt at
    # bus 1, a load of 30 MW / 5 MVAr at bus 0. The blocks keep MW and MVAr; the records are p.u.
    nc = tv.NumericCircuit(nbus=2, nbranch=0, nhvdc=0, nload=1, ngen=1, nbatt=0, nshunt=1, sBase=100.0)
    gen, load, shunt = nc.generator_data, nc.load_data, nc.shunt_data
    gen.setConnectivityValue(1, 0, 1)
    gen.P = np.array([50.0])
    gen.Q = np.array([20.0])
    gen.setQmaxAt(0, 30.0)
    gen.setQminAt(0, -30.0)
    load.setConnectivityValue(0, 0, 1)
    load.setPAt(0, 30.0)
    load.setQAt(0, 5.0)
    shunt.setConnectivityValue(1, 0, 1)
    shunt.setYshAt(0, 10j)

    np.testing.assert_allclose(gen.Sbus, [0, 50 + 20j])
    np.testing.assert_allclose(load.Sbus(True), [-30 - 5j, 0])
    np.testing.assert_allclose(shunt.Sbus, [0, 10j])
    np.testing.assert_allclose(nc.getInjections().S0, [-0.3 - 0.05j, 0.5 + 0.2j])
    q = nc.getQLimits()
    np.testing.assert_allclose(q.qmax_bus, [0, 0.3])
    np.testing.assert_allclose(q.qmin_bus, [0, -0.3])
    np.testing.assert_allclose(nc.getSeriesAdmittances(nc.getConnectivity()).Yshunt, [0, 0.1j])
    np.testing.assert_allclose(nc.getAdmittances(nc.getConnectivity()).Ybus.toarray(), [[0, 0], [0, 0.1j]])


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
    # Sibling results in different units say so side by side.
    (tv.NonlinearOpfResults.load_shedding, ["LinearOpfResults.load_shedding is in p.u."]),
    (tv.LinearOpfResults.load_shedding, ["NonlinearOpfResults.load_shedding is in MW"]),
    (tv.PowerFlowResults.hvdc_loading, ["in %", "unlike Loading, a fraction"]),
    (tv.PowerFlowResults.Loading, ["fraction", "not %"]),
    (tv.LinearOpfResults.hvdc_loading, ["fraction", "not %"]),
    (tv.PowerFlowResults.tap_module, ["excludes the virtual taps", "m vf / vt"]),
    (tv.ShortCircuitResults.SCC, ["Three-phase", "pre-fault", "Z1_kk", "whatever fault", "fault_currents"]),
    (tv.ShortCircuitResults.fault_currents, ["I0, I1, I2", "p.u.", "kA"]),
    (tv.Generator.__init__, ["not a power factor", "MVAr", "setQFromPowerFactor", "cost_a -> cost_2"]),
    (tv.InjectionDevice.cost_2, ["cost_a"]),
    (tv.runLinearAnalysisAt, ["step position", "dimensionless", "MW per MW"]),
    (tv.runContingencyAnalysis, ["MW + j MVAr", "fractions of the contingency rating", "p.u."]),
    (tv.runContingencyAnalysisAt, ["MW + j MVAr", "fractions of the contingency rating", "p.u."]),
    (tv.runSigmaAnalysis, ["dimensionless", "p.u. of the system base"]),
    (tv.runSingleTimeSigmaAnalysis, ["dimensionless", "p.u. of the system base"]),
])
def test_units_and_shapes_are_stated_where_a_wrong_one_would_mislead(member, words):
    doc = own_doc(member)
    for word in words:
        assert word in doc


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


# What help() shows of the module functions and methods: Python names only.

def test_help_shows_python_class_names_in_every_signature():
    import pydoc

    text = pydoc.render_doc(tv, renderer=pydoc.plaintext)
    assert [line.strip() for line in text.splitlines() if "tarvik::" in line or "std::" in line] == []
    # Functions and methods whose arguments or results are classes registered elsewhere in the module.
    for member, name in [(tv.compile, "circuit: tarvikpa.HybridCircuit"),
                         (tv.compile, "-> list[tarvikpa.NumericCircuit]"),
                         (tv.compileAt, "-> tarvikpa.NumericCircuit"),
                         (tv.FileHandler.open, "-> tarvikpa.HybridCircuit"),
                         (tv.FileHandler.save, "circuit: tarvikpa.HybridCircuit"),
                         (tv.CalculationNode.__init__, "area: tarvikpa.Area"),
                         (tv.CalculationNode.__init__, "zone: tarvikpa.Zone"),
                         (tv.CalculationNodeProfile.fill, "value: tarvikpa.CalculationNode"),
                         (tv.HvdcControlModeSparseArray.__getitem__, "-> tarvikpa.HvdcControlMode"),
                         (tv.TarvikDataBase.getSpaceFromId, "-> tarvikpa.Space")]:
        assert name in member.__doc__
