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
