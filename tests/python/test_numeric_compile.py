"""compile and compileAt from Python: the IEEE 14-bus case against PYPOWER, islands with their
positions in the whole circuit, time ranges and their errors, and the file-handler placeholder."""

import numpy as np
import pytest
from pypower.api import case14, ext2int, makeSbus, makeYbus

import tarvikpa as tv


def build_case14(time_steps=1):
    """PYPOWER's case14 as a grid model: lines, tap-changing transformers, loads, units, shunt."""
    ppc = case14()
    grid = tv.HybridCircuit(name="case14", time_steps=time_steps, Sbase=ppc["baseMVA"])
    nodes = []
    for row in ppc["bus"]:
        node = tv.CalculationNode(name=f"bus{int(row[0])}", time_steps=time_steps,
                                  nominal_voltage=row[9], slack=int(row[1]) == 3)
        grid.addCalculationNode(node)
        nodes.append(node)
        if row[2] or row[3]:
            grid.addLoad(tv.Load(calc_node=node, time_steps=time_steps, P=row[2], Q=row[3]))
        if row[4] or row[5]:
            grid.addCapacitor(tv.Capacitor(calc_node=node, time_steps=time_steps, G=row[4], B=row[5]))
    for row in ppc["branch"]:
        f, t = nodes[int(row[0]) - 1], nodes[int(row[1]) - 1]
        r, x, b, ratio, shift = row[2], row[3], row[4], row[8], row[9]
        if ratio == 0:
            grid.addAcLine(tv.AcLine(calc_node_from=f, calc_node_to=t, time_steps=time_steps, r=r, x=x, b=b))
        else:
            kv = f.nominal_voltage
            grid.addTransformers2wFul(tv.Transformer2WFull(
                calc_node_from=f, calc_node_to=t, time_steps=time_steps, Vhigh=kv, Vlow=kv, r=r, x=x,
                g=0.0, b=b, tap=ratio, phase=np.deg2rad(shift)))
    for row in ppc["gen"]:
        grid.addGenerator(tv.Generator(calc_node=nodes[int(row[0]) - 1], time_steps=time_steps,
                                       P=row[1], Vset=row[5]))
    return grid


def pypower_reference():
    ppc = ext2int(case14())
    Ybus, _, _ = makeYbus(ppc["baseMVA"], ppc["bus"], ppc["branch"])
    Sbus = makeSbus(ppc["baseMVA"], ppc["bus"], ppc["gen"])
    return Ybus.toarray(), Sbus


def test_ieee14_matches_pypower():
    grid = build_case14()
    nc = tv.compileAt(grid)
    islands = nc.splitIntoIslands()
    assert len(islands) == 1
    island = islands[0]
    conn = island.getConnectivity()
    Y = island.getAdmittances(conn)
    assert all(isinstance(m, __import__("scipy").sparse.csc_matrix) for m in (Y.Ybus, Y.Yf, Y.Yt))
    Ybus, Sbus = pypower_reference()
    assert np.abs(Y.Ybus.toarray() - Ybus).max() < 1e-12
    injections = island.getInjections()
    # PYPOWER counts the units' reactive output, which the model leaves at 0 before solving.
    assert np.abs(injections.S0.real - Sbus.real).max() < 1e-12
    assert injections.S0.dtype == np.complex128
    indices = island.getSimulationIndices(injections.S0)
    assert list(indices.vd) == [0]
    assert list(indices.pv) == [1, 2, 5, 7]
    assert list(indices.pq) == [3, 4, 6, 8, 9, 10, 11, 12, 13]
    assert list(indices.no_slack) == list(range(1, 14))
    assert list(indices.pvpq) == [1, 2, 5, 7, 3, 4, 6, 8, 9, 10, 11, 12, 13]
    assert list(island.bus_data.original_indices) == list(range(14))


def test_two_parts_split_with_their_positions():
    grid = tv.HybridCircuit(name="two parts")
    nodes = [tv.CalculationNode(name=f"n{i}", slack=i < 2) for i in range(5)]
    for node in nodes:
        grid.addCalculationNode(node)
    for f, t in ((0, 2), (1, 3), (4, 2)):
        grid.addAcLine(tv.AcLine(calc_node_from=nodes[f], calc_node_to=nodes[t], x=0.1))
    islands = tv.compileAt(grid, 0).splitIntoIslands()
    assert [list(i.bus_data.original_indices) for i in islands] == [[0, 2, 4], [1, 3]]
    assert [list(i.branch_data.original_indices) for i in islands] == [[0, 2], [1]]
    assert [i.getAdmittances(i.getConnectivity()).Ybus.shape for i in islands] == [(3, 3), (2, 2)]


def test_time_ranges():
    grid = build_case14(time_steps=5)
    assert len(tv.compile(grid)) == 5
    assert len(tv.compile(grid, 2, 2)) == 3
    assert len(tv.compile(grid, t0=1, t1=3)) == 2
    assert tv.compile(grid, 5, 5) == []
    assert isinstance(tv.compileAt(grid, t=4), tv.NumericCircuit)
    order = "The initial time step is greater than the final time step :("
    with pytest.raises(RuntimeError, match=order.replace("(", r"\(")):
        tv.compile(grid, 3, 1)
    valid = r" is out of range for a circuit of 5 time steps \(valid steps are 0 to 4\)"
    with pytest.raises(IndexError, match="Time step 5" + valid):
        tv.compileAt(grid, 5)
    with pytest.raises(IndexError, match="Time step 8" + valid):
        tv.compileAt(grid, 8)
    with pytest.raises(IndexError, match=r"Time step 6 \(t1 = 7\)" + valid):
        tv.compile(grid, 0, 7)
    with pytest.raises(TypeError):
        tv.compile(grid, -1)


def test_errors_name_the_device():
    grid = tv.HybridCircuit()
    node = tv.CalculationNode()
    grid.addCalculationNode(node)
    line = tv.AcLine(calc_node_from=node)
    grid.addAcLine(line)
    with pytest.raises(RuntimeError, match=f"AC Line {line.uuid} is not bus-branch ready"):
        tv.compileAt(grid)


def test_compiled_circuit_is_independent_of_the_model():
    grid = build_case14()
    nc = tv.compileAt(grid)
    grid.generators[0].P = np.array([0.0])
    assert nc.generator_data.P[0] == pytest.approx(232.4)
    assert tv.compileAt(grid).generator_data.P[0] == 0.0
