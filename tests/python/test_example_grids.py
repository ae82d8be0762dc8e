"""The example IEEE 14-bus grid and the PYPOWER case builder: what they put into the circuit."""

import math

import numpy as np
import pytest

import tarvikpa as tv
from pypower_case import branch_rows, circuit_from_case

pypower = pytest.importorskip("pypower.api")



def all_objects(grid):
    """Every object of the circuit, the windings of its three-winding transformers included."""
    names = [p for p in dir(tv.Assets) if isinstance(getattr(tv.Assets, p), property)
             and p not in ("uuid", "secondary_id", "name", "time_steps", "log", "verbose")]
    objects = [o for p in names for o in getattr(grid, p)]
    objects += [w for t in grid.transformers_3w for w in (t.winding1, t.winding2, t.winding3)]
    return objects


def test_ieee14_holds_the_standard_case(ieee14):
    grid = ieee14.build_ieee14()
    assert isinstance(grid, tv.HybridCircuit) and grid.Sbase == 100.0
    assert grid.getCalculationNodeNumber() == 14
    assert grid.getCalculationBranchNumber() == 20
    assert grid.getAcLineNumber() == 17 and grid.getTransformer2WNumber() == 3
    assert grid.getGeneratorNumber() == 5 and grid.getLoadNumber() == 11
    assert [n.slack for n in grid.calculation_nodes].count(True) == 1
    (shunt,) = grid.capacitors
    assert shunt.calc_node[0] is grid.calculation_nodes[8] and list(shunt.B) == [19.0]

    # The per-unit data equal PYPOWER's case14, taps as the windings' ratio over the nodes'.
    case = pypower.case14()
    lines = iter(grid.ac_lines)
    transformers = iter(grid.transformers_2w)
    node_of = {n.name: int(n.name.split()[1]) for n in grid.calculation_nodes}
    for row in case["branch"]:
        branch = next(transformers) if row[8] else next(lines)
        assert (node_of[branch.calc_node_from[0].name],
                node_of[branch.calc_node_to[0].name]) == (int(row[0]), int(row[1]))
        assert (branch.r, branch.x) == pytest.approx((row[2], row[3]))
        if row[8]:
            f = branch.calc_node_from[0].nominal_voltage
            t = branch.calc_node_to[0].nominal_voltage
            assert (branch.Vhigh / f) / (branch.Vlow / t) == pytest.approx(row[8])
        else:
            assert branch.b == pytest.approx(row[4])
    for generator, row in zip(grid.generators, case["gen"]):
        assert generator.calc_node[0] is grid.calculation_nodes[int(row[0]) - 1]
        assert (generator.P[0], generator.Vset[0]) == pytest.approx((row[1], row[5]))
        assert (generator.Qmax, generator.Qmin) == pytest.approx((row[3], row[4]))
    assert sum(load.P[0] for load in grid.loads) == pytest.approx(case["bus"][:, 2].sum())


def test_ieee14_resized_to_48_steps_reaches_every_object(ieee14):
    grid = ieee14.build_ieee14()
    grid.time_array = np.arange(48, dtype=np.uint64) * 3600
    assert grid.time_steps == 48
    objects = all_objects(grid)
    assert len(objects) == 14 + 20 + 5 + 11 + 1
    for obj in objects:
        assert obj.time_steps == 48, obj.name
        assert len(obj.active) == 48, obj.name


def test_ieee14_of_several_steps(ieee14):
    grid = ieee14.build_ieee14(time_steps=24)
    assert grid.time_steps == 24 and len(grid.time_array) == 24
    assert all(obj.time_steps == 24 for obj in all_objects(grid))


@pytest.mark.parametrize("case_name, converted_lines", [("case14", 0), ("case118", 2)])
def test_pypower_case_builder(capfd, case_name, converted_lines):
    case = getattr(pypower, case_name)()
    grid = circuit_from_case(case, name=case_name)
    bus, gen, branch = case["bus"], case["gen"], case["branch"]
    with_tap = (branch[:, 8] != 0) | (branch[:, 9] != 0)
    assert grid.Sbase == case["baseMVA"]
    assert grid.getCalculationNodeNumber() == len(bus)
    assert grid.getCalculationBranchNumber() == len(branch)
    assert grid.getTransformers2wFulNumber() == with_tap.sum()
    assert grid.getTransformer2WNumber() == converted_lines
    assert grid.getAcLineNumber() == (~with_tap).sum() - converted_lines
    assert grid.getGeneratorNumber() == len(gen)
    assert grid.getLoadNumber() == ((bus[:, 2] != 0) | (bus[:, 3] != 0)).sum()
    assert grid.getCapacitorNumber() == ((bus[:, 4] != 0) | (bus[:, 5] != 0)).sum()
    assert [n.slack for n in grid.calculation_nodes].count(True) == (bus[:, 1] == 3).sum()
    assert sum("is stored as a transformer" in line for line in grid.log) == converted_lines

    rows = branch_rows(grid)
    assert sorted(rows) == list(range(len(branch)))
    for full in grid.transformers_2w_full:
        row = branch[int(full.secondary_id)]
        assert full.tap[0] == pytest.approx(row[8] or 1.0)
        assert full.phase[0] == pytest.approx(math.radians(row[9]))
    pv = {int(b[0]) for b in bus if b[1] in (2, 3)}
    for generator, row in zip(grid.generators, gen):
        assert generator.controllable[0] == (int(row[0]) in pv)
        assert (generator.Vset[0], generator.Qmin, generator.Qmax) == pytest.approx(
            (row[5], row[4], row[3]))
