"""The grid container from Python: the family of every list (property, count, add, delete,
delete by position), the irregular rows, AC lines turned into transformers, three-winding
transformers with their parts, name lists, position maps and grid changes."""

import numpy as np
import pytest

import tarvikpa as tv

UUID = "0123456789abcdef0123456789abcdef"
TIME_STEPS_ERROR = "different time steps when adding component :/"
CONVERTED = "is stored as a transformer: the nominal voltages of its nodes"

RECORDS = (tv.Area, tv.Zone, tv.Municipality, tv.Region, tv.Community, tv.Country,
           tv.DeviceTechnology)


def make(cls, time_steps=1, name=""):
    """An object of any listed class, with the given time steps and name."""
    if cls in RECORDS:
        return cls("", "", name, time_steps)
    if cls in (tv.ContingenciesGroup, tv.InvestmentsGroup):
        return cls("", "", name, time_steps, "")
    if cls is tv.Contingency:
        return cls("", "", name, time_steps, "", "", 0.0, None)
    if cls is tv.Investment:
        return cls("", "", name, time_steps, "", None, 0.0, 0.0)
    return cls(name=name, time_steps=time_steps)


# list property, element class, count, add, delete, delete at, time-step check on add
LISTS = [
    ("calculation_nodes", tv.CalculationNode, "getCalculationNodeNumber", "addCalculationNode",
     "deleteCalculationNode", "deleteCalculationNodeAt", True),
    ("areas", tv.Area, "getAreaNumber", "addArea", "deleteArea", "deleteAreaAt", True),
    ("zones", tv.Zone, "getZoneNumber", "addZone", "deleteZone", "deleteZoneAt", False),
    ("regions", tv.Region, "getRegionNumber", "addRegion", "deleteRegion", "deleteRegionAt", False),
    ("municipalities", tv.Municipality, "getMunicipalityNumber", "addMunicipality",
     "deleteMunicipality", "deleteMunicipalityAt", False),
    ("communities", tv.Community, "getCommunityNumber", "addCommunity", "deleteCommunity", None,
     True),
    ("countries", tv.Country, "getCountryNumber", "addCountry", "deleteCountry",
     "deleteCountryAt", True),
    ("device_technologies", tv.DeviceTechnology, "getDeviceTechnologyNumber",
     "addDeviceTechnology", "deleteDeviceTechnology", "deleteDeviceTechnologyAt", False),
    ("generators", tv.Generator, "getGeneratorNumber", "addGenerator", "deleteGenerator",
     "deleteGeneratorAt", True),
    ("batteries", tv.Battery, "getBatteryNumber", "addBattery", "deleteBattery",
     "deleteBatteryAt", True),
    ("loads", tv.Load, "getLoadNumber", "addLoad", "deleteLoad", "deleteLoadAt", True),
    ("external_grids", tv.ExternalGrid, "getExternalGridNumber", "addExternalGrid",
     "deleteExternalGrid", "deleteExternalGridAt", True),
    ("capacitors", tv.Capacitor, "getCapacitorNumber", "addCapacitor", "deleteCapacitor",
     "deleteCapacitorAt", True),
    ("capacitor_banks", tv.CapacitorBank, "getCapacitorBankNumber", "addCapacitorBank",
     "deleteCapacitorBank", "deleteCapacitorBankAt", True),
    ("power_electronics_injections", tv.PowerElectronicsInjection, None,
     "addPowerElectronicsInjection", "deletePowerElectronicsInjections",
     "deletePowerElectronicsInjectionsAt", True),
    ("ac_lines", tv.AcLine, "getAcLineNumber", "addAcLine", "deleteAcLine", "deleteAcLineAt", True),
    ("dc_lines", tv.DcLine, "getDcLineNumber", "addDcLine", "deleteDcLine", "deleteDcLineAt", True),
    ("hvdc_lines", tv.HvdcLine, "getHvdcLineNumber", "addHvdcLine", "deleteHvdcLine",
     "deleteHvdcLineAt", True),
    ("ac_dc_converters", tv.AcDcConverter, "getAcDcConverterNumber", "addAcDcConverter",
     "deleteAcDcConverter", "deleteAcDcConverterAt", True),
    ("series_reactances", tv.SeriesReactance, "getSeriesReactanceNumber", "addSeriesReactance",
     "deleteSeriesReactance", "deleteSeriesReactanceAt", True),
    ("transformers_2w", tv.Transformer2W, "getTransformer2WNumber", "addTransformer2W",
     "deleteTransformer2W", "deleteTransformer2WAt", True),
    ("transformers_2w_full", tv.Transformer2WFull, "getTransformers2wFulNumber",
     "addTransformers2wFul", "deleteTransformers2wFul", "deleteTransformers2wFulAt", False),
    ("transformers_3w", tv.Transformer3W, "getTransformers3wNumber", "addTransformers3w",
     "deleteTransformers3w", "deleteTransformers3wAt", True),
    ("transformers_phase_shifters", tv.Transformer2WPhaseShifter,
     "getTransformersPhaseShifterNumber", "addTransformersPhaseShifter",
     "deleteTransformersPhaseShifter", "deleteTransformersPhaseShifterAt", True),
    ("transformers_voltage_regulators", tv.Transformer2WVoltageRegulator,
     "getTransformersVoltageRegulatorNumber", "addTransformersVoltageRegulator",
     "deleteTransformersVoltageRegulator", "deleteTransformersVoltageRegulatorAt", True),
    ("upfc", tv.Upfc, "getUpfcNumber", "addUpfc", "deleteUpfc", "deleteUpfcAt", False),
    ("bus_bars", tv.BusBar, "getBusBarNumber", "addBusBar", "deleteBusBar", "deleteBusBarAt", True),
    ("circuit_breakers", tv.CircuitBreaker, "getCircuitBreakerNumber", "addCircuitBreaker",
     "deleteCircuitBreaker", "deleteCircuitBreakerAt", True),
    ("connectivity_nodes", tv.ConnectivityNode, "getConnectivityNodeNumber",
     "addConnectivityNode", "deleteConnectivityNode", "deleteConnectivityNodeAt", True),
    ("substations", tv.Substation, "getSubstationNumber", "addSubstation", "deleteSubstation",
     "deleteSubstationAt", False),
    ("voltage_levels", tv.VoltageLevel, "getVoltageLevelNumber", "addVoltageLevel",
     "deleteVoltageLevel", "deleteVoltageLevelAt", False),
    ("contingency_groups", tv.ContingenciesGroup, "getContingenciesGroupNumber",
     "addContingenciesGroup", "deleteContingenciesGroup", "deleteContingenciesGroupAt", False),
    ("contingencies", tv.Contingency, "getContingencyNumber", "addContingency",
     "deleteContingency", "deleteContingencyAt", False),
    ("investment_groups", tv.InvestmentsGroup, "getInvestmentsGroupNumber",
     "addInvestmentsGroup", "deleteInvestmentsGroup", "deleteInvestmentsGroupAt", False),
    ("investments", tv.Investment, "getInvestmentsNumber", "addInvestment", "deleteInvestment",
     "deleteInvestmentAt", False),
]
LIST_IDS = [row[0] for row in LISTS]


def count(grid, row):
    prop, _, number = row[:3]
    return getattr(grid, number)() if number else len(getattr(grid, prop))


@pytest.mark.parametrize("container", [tv.Assets, tv.HybridCircuit])
@pytest.mark.parametrize("row", LISTS, ids=LIST_IDS)
def test_every_list_family(container, row):
    prop, cls, _, add, delete, delete_at, checked = row
    grid = container(time_steps=3)
    assert getattr(grid, prop) == [] and count(grid, row) == 0
    x, y, z = make(cls, 3, "x"), make(cls, 3, "y"), make(cls, 3, "z")
    for obj in (x, y, z):
        getattr(grid, add)(obj)
    items = getattr(grid, prop)
    assert count(grid, row) == 3 and [o.name for o in items] == ["x", "y", "z"]
    assert items[0] is x and items[2] is z  # the caller's own objects
    # The same object again, or another one with a uuid already listed: refused, list unchanged.
    twin = make(cls, 3, "twin")
    twin.uuid = x.uuid
    for again, words in ((x, "x"), (twin, "twin")):
        with pytest.raises(ValueError, match=f"{words}.*{x.uuid}|{x.uuid}.*{words}"):
            getattr(grid, add)(again)
        assert [o.name for o in getattr(grid, prop)] == ["x", "y", "z"]

    getattr(grid, delete)(y)
    assert [o.name for o in getattr(grid, prop)] == ["x", "z"]
    assert getattr(grid, delete)(make(cls, 3)) is None  # not in the list: nothing happens
    getattr(grid, delete)(None)
    assert count(grid, row) == 2

    if delete_at:
        for bad in (2, -1):
            with pytest.raises(IndexError):
                getattr(grid, delete_at)(bad)
        assert count(grid, row) == 2
        getattr(grid, delete_at)(0)
        assert getattr(grid, prop) == [z]
    with pytest.raises(TypeError):
        getattr(grid, add)(None)
    with pytest.raises(TypeError):
        getattr(grid, add)(tv.Device("", "", "", 3))
    before = count(grid, row)
    other = make(cls, 5)
    if checked:
        with pytest.raises(RuntimeError, match=TIME_STEPS_ERROR):
            getattr(grid, add)(other)
        assert count(grid, row) == before
    else:
        getattr(grid, add)(other)
        assert count(grid, row) == before + 1
    with pytest.raises(AttributeError):
        setattr(grid, prop, [])


def test_new_container():
    grid = tv.Assets(uuid="abc")
    assert len(grid.uuid) == 32 and grid.uuid != "abc"
    assert grid.name == "" and grid.time_steps == 1
    for row in LISTS:
        assert getattr(grid, row[0]) == [] and count(grid, row) == 0
    with pytest.raises(TypeError):
        tv.Assets(time_steps=-1)
    with pytest.raises(AttributeError):
        grid.something = 1


def test_irregular_rows():
    grid = tv.Assets()
    c = make(tv.Community)
    grid.addCommunity(c)
    with pytest.raises(TypeError):
        grid.deleteCommunity(val=c)
    grid.deleteCommunity(i=c)
    assert grid.getCommunityNumber() == 0
    assert not hasattr(grid, "deleteCommunityAt")
    assert not hasattr(grid, "getPowerElectronicsInjectionNumber")
    p = make(tv.PowerElectronicsInjection)
    grid.addPowerElectronicsInjection(p)
    assert grid.getPowerElectronicsInjections() == [p]
    assert not hasattr(grid, "transformer_3w_windings")
    doc = tv.Assets.getCalculationNodeNumber.__doc__
    assert doc.startswith("getCalculationNodeNumber(*args, **kwargs)\nOverloaded function.")
    assert doc.count("getCalculationNodeNumber(self: tarvikpa.Assets) -> int") == 2
    assert tv.Assets.loads.__doc__.startswith("Array of loads, in circuit order")
    assert "Returns True if a branch took it" in tv.Assets.applyChange.__doc__


def test_derived_objects_go_to_the_list_they_are_given_to():
    grid = tv.Assets()
    battery = tv.Battery()
    grid.addGenerator(battery)
    assert grid.generators[0] is battery and type(grid.generators[0]) is tv.Battery
    full = tv.Transformer2WFull()
    grid.addTransformer2W(full)
    assert type(grid.transformers_2w[0]) is tv.Transformer2WFull
    line = tv.AcLine()
    grid.addDcLine(line)
    assert grid.getDcLineNumber() == 1 and type(grid.dc_lines[0]) is tv.AcLine
    with pytest.raises(TypeError):
        grid.addGenerator(tv.Load())


def test_lists_are_new_python_lists_of_shared_objects():
    grid = tv.Assets()
    load = tv.Load(name="L1")
    grid.addLoad(load)
    first, second = grid.loads, grid.loads
    assert first is not second and first[0] is second[0] is load
    first.append(tv.Load())
    assert grid.getLoadNumber() == 1
    grid.loads[0].name = "renamed"
    assert grid.getCalculationLoadNames() == ["renamed"]


def node(kv, time_steps=1):
    return tv.CalculationNode(nominal_voltage=kv, time_steps=time_steps)


@pytest.mark.parametrize("vf, vt, converted, printed", [
    (110.0, 400.0, True, CONVERTED),
    (400.0, 220.0, True, CONVERTED),
    (380.0, 400.0, False, ""),
    (90.0, 100.0, False, ""),  # exactly 0.9
    (0.0, 0.0, False, ""),
    (0.0, 110.0, False, "without a positive nominal voltage"),
])
def test_add_ac_line_between_nominal_voltages(capfd, vf, vt, converted, printed):
    grid = tv.HybridCircuit()
    line = tv.AcLine(uuid=UUID, name="L", calc_node_from=node(vf), calc_node_to=node(vt),
                     r=0.01, x=0.1, b=0.02)
    line.setMonitorloadingAt(0, 0)
    line.overload_cost = np.array([12.0])
    grid.addAcLine(line)
    out = capfd.readouterr().out
    if converted:
        # Quiet by default; the circuit's log names the line, its uuid and both voltages.
        assert grid.ac_lines == [] and out == ""
        assert grid.log == [f"Line L ({UUID}) {printed}, {vf:g} and {vt:g} kV, differ by more than 10 %"]
        (t,) = grid.transformers_2w
        assert type(t) is tv.Transformer2W
        assert (t.uuid, t.name) == (UUID, "L")
        assert (t.Vhigh, t.Vlow) == (max(vf, vt), min(vf, vt))
        assert (t.r, t.x, t.b) == (0.01, 0.1, 0.02)
        assert list(t.monitor_loading) == [0] and list(t.overload_cost) == [12.0]
        assert grid.transformers_2w[-1] is t
    else:
        assert grid.ac_lines == [line] and grid.transformers_2w == []
        assert (printed in out) if printed else out == ""


def test_a_verbose_circuit_prints_its_log(capfd):
    grid = tv.HybridCircuit()
    grid.verbose = True
    grid.addAcLine(tv.AcLine(uuid=UUID, name="L", calc_node_from=node(110.0), calc_node_to=node(400.0)))
    assert capfd.readouterr().out == grid.log[0] + "\n"
    assert "Line L" in grid.log[0]


def test_add_ac_line_without_nodes_or_with_other_steps(capfd):
    grid = tv.Assets()
    grid.addAcLine(tv.AcLine(calc_node_from=node(10.0)))
    with pytest.raises(RuntimeError, match=TIME_STEPS_ERROR):
        grid.addAcLine(tv.AcLine(calc_node_from=node(10.0, 2), calc_node_to=node(400.0, 2),
                                 time_steps=2))
    assert capfd.readouterr().out == ""
    assert grid.getAcLineNumber() == 1 and grid.getTransformer2WNumber() == 0


@pytest.mark.parametrize("add_central_node", [True, False])
def test_three_winding_transformer_with_its_parts(add_central_node):
    grid = tv.HybridCircuit()
    t = tv.Transformer3W(name="3w")
    if add_central_node:
        grid.addTransformers3w(t)
    else:
        grid.addTransformers3w(t, add_central_node=False)
    assert grid.getTransformers3wNumber() == 1 and grid.transformers_3w == [t]
    assert grid.getCalculationBranchNumber() == 3 == len(grid.getCalculationBranchNames())
    if add_central_node:
        assert grid.calculation_nodes == [t.central_node]
        assert grid.connectivity_nodes == [t.central_node_cn]
    else:
        assert grid.getCalculationNodeNumber() == 0 and grid.getConnectivityNodeNumber() == 0
    if add_central_node:
        grid.deleteTransformers3wAt(0)
    else:
        grid.deleteTransformers3w(t)
    assert grid.getTransformers3wNumber() == 0 and grid.getCalculationBranchNumber() == 0
    assert grid.getCalculationNodeNumber() == 0 and grid.getConnectivityNodeNumber() == 0
    grid.deleteTransformers3w(None)


def test_three_winding_transformer_is_added_whole_or_not_at_all():
    grid = tv.Assets()
    t = tv.Transformer3W()
    t.winding3.time_steps = 2
    with pytest.raises(RuntimeError, match=TIME_STEPS_ERROR):
        grid.addTransformers3w(t)
    assert grid.getTransformers3wNumber() == 0 and grid.getCalculationNodeNumber() == 0
    assert grid.getConnectivityNodeNumber() == 0 and grid.getCalculationBranchNumber() == 0


def test_name_lists_and_counts():
    grid = tv.Assets()
    grid.addPowerElectronicsInjection(tv.PowerElectronicsInjection(name="P1"))
    grid.addExternalGrid(tv.ExternalGrid(name="E1"))
    grid.addLoad(tv.Load(name="L1"))
    assert grid.getCalculationLoadNames() == ["L1", "E1", "P1"]
    assert grid.getCalculationLoadNumber() == 3
    grid.addCalculationNode(tv.CalculationNode(name="N1"))
    assert grid.getCalculationNodeNames() == ["N1"]
    grid.addHvdcLine(tv.HvdcLine(name="H1"))
    grid.addCircuitBreaker(tv.CircuitBreaker(name="B1"))
    assert grid.getHvdcLineNames() == ["H1"]
    assert grid.getCalculationBranchNumber() == 0
    for cls, name in [(tv.Upfc, "u"), (tv.SeriesReactance, "s"), (tv.Transformer2W, "t"),
                      (tv.DcLine, "d"), (tv.AcDcConverter, "c"), (tv.AcLine, "a")]:
        getattr(grid, {tv.Upfc: "addUpfc", tv.SeriesReactance: "addSeriesReactance",
                       tv.Transformer2W: "addTransformer2W", tv.DcLine: "addDcLine",
                       tv.AcDcConverter: "addAcDcConverter", tv.AcLine: "addAcLine"}[cls])(
            cls(name=name))
    assert grid.getCalculationBranchNames() == ["a", "d", "t", "s", "c", "u"]
    assert grid.getCalculationBranchNumber() == 6


def test_position_maps_keep_the_first_occurrence():
    grid = tv.Assets()
    b1, b2, b3 = tv.BusBar(uuid=UUID), tv.BusBar(uuid="f" * 32), tv.BusBar(uuid="a" * 32)
    for bar in (b1, b2, b3):
        grid.addBusBar(bar)
    b3.uuid = UUID  # a uuid changed after adding: the map keeps the first position
    assert grid.getBusMap() == {UUID: 0, "f" * 32: 1}
    assert list(grid.getBusMap()) == sorted(grid.getBusMap())


def change(uuid, value=0, interval=tv.IntervalType.TypeAll, t0=0, t1=0):
    return tv.GridChange(uuid, tv.ChangeableProperty.Active, value, interval, t0, t1)


def test_apply_change(capfd):
    grid = tv.HybridCircuit(time_steps=4)
    line = tv.AcLine(uuid=UUID, time_steps=4)
    load = tv.Load(time_steps=4)
    grid.addAcLine(line)
    grid.addLoad(load)
    assert grid.applyChange(change(UUID, 0, tv.IntervalType.Custom, 1, 3)) is True
    assert list(line.active) == [1, 0, 0, 1]
    assert grid.applyChange(change(load.uuid)) is False
    assert capfd.readouterr().out == (
        f"Change {load.uuid} could not be applied because it was not found.\n")
    with pytest.raises(RuntimeError, match="ChangeableValue does not contain an uword"):
        grid.applyChange(change(UUID, 0.0))
    with pytest.raises(TypeError):
        grid.applyChange(None)


def test_apply_change_group(capfd):
    grid = tv.Assets(time_steps=4)
    hvdc = tv.HvdcLine(time_steps=4)
    grid.addHvdcLine(hvdc)
    group = tv.GridChangeGroup()
    group.add(change("nobody"))
    group.add(change(hvdc.uuid, 0, tv.IntervalType.FromT0, 2))
    assert grid.applyChangeGroup(group) is None
    assert "Change nobody could not be applied" in capfd.readouterr().out
    assert list(hvdc.active) == [1, 1, 0, 0]
    with pytest.raises(TypeError):
        grid.applyChangeGroup(None)
