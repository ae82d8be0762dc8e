"""A look-up of a key that is not there reaches Python as IndexError itself (no subclass) with the
text the engine has always given, from each layer that looks keys up."""

import pytest

import tarvikpa as tv


def psse_branch_to_a_missing_bus(tmp_path):
    path = tmp_path / "case.raw"
    path.write_text("0, 100, 33, 0, 0, 50\nT1\nT2\n1,'a',110,3\n0 / BEGIN BRANCH DATA\n1,99,'1',0.01,0.1\n0\n")
    return lambda: tv.openFile(str(path), 1), f"invalid map<K, T> key: Branch 1_99_1: bus 99 not found (in the file '{path}')"


def topology_of_an_unlisted_bus_bar(tmp_path):
    c = tv.HybridCircuit(time_steps=1)
    orphan = tv.ConnectivityNode(name="orphan", time_steps=1)
    orphan.bus_bar = tv.BusBar(name="unlisted", time_steps=1)
    c.addConnectivityNode(orphan)
    return lambda: tv.TopologyProcessor(1).processInPlace(0, c), "invalid map<K, T> key"


def linear_opf_exchange_with_an_area_not_in_the_circuit(tmp_path):
    c = tv.HybridCircuit(name="areas", time_steps=1)
    north = tv.Area("", "", "north", 1)
    c.addArea(north)
    bus = tv.CalculationNode(name="n", slack=True, area=north)
    c.addCalculationNode(bus)
    c.addGenerator(tv.Generator(name="unit", calc_node=bus, cost_b=10.0))
    c.addLoad(tv.Load(name="load", calc_node=bus, P=5.0))
    options = tv.LinearOpfOptions(unit_commitment=False)
    options.maximize_area_exchange = True
    options.areas_from, options.areas_to = [north], [tv.Area("", "", "elsewhere", 1)]
    return lambda: tv.runLinearOpf(c, options, mute_pg_bar=True), "invalid map<K, T> key"


@pytest.mark.parametrize("case", [psse_branch_to_a_missing_bus, topology_of_an_unlisted_bus_bar,
                                  linear_opf_exchange_with_an_area_not_in_the_circuit],
                         ids=lambda case: case.__name__)
def test_a_missing_key_is_an_index_error_with_the_same_text(tmp_path, case):
    call, text = case(tmp_path)
    with pytest.raises(IndexError) as caught:
        call()
    assert type(caught.value) is IndexError
    assert str(caught.value) == text
