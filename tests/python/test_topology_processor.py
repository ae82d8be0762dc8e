"""TopologyProcessor from Python: a node-breaker substation reduced per time step through its
closed breakers, results spread back to bus bars and connectivity nodes, the given circuit left
alone by process, no duplicate nodes on reprocessing, and the errors of bad steps and values."""

import numpy as np
import pytest

import tarvikpa as tv


def substation():
    """Two bus bars joined by a coupler closed at step 0 and open at step 1; a bay on bus bar 1
    through a closed breaker; a line from the bay to a remote node outside the substation; loads
    on bus bar 2, the bay and the remote node. Nodes: bar 1, bar 2, bay, remote."""
    c = tv.HybridCircuit(time_steps=2)
    sub = tv.Substation(name="S", time_steps=2)
    sub.latitude, sub.longitude = 45.5, 9.25
    level = tv.VoltageLevel(name="110 kV", time_steps=2, nominal_voltage=110.0)
    level.substation = sub
    c.addSubstation(sub)
    c.addVoltageLevel(level)
    g = {"circuit": c}
    for name in ("bar1", "bar2"):
        g[name] = tv.BusBar(name=name, time_steps=2)
        g[name].voltage_level = level
        c.addBusBar(g[name])
    for name, bar in (("cn1", g["bar1"]), ("cn2", g["bar2"]), ("bay", None), ("remote", None)):
        g[name] = tv.ConnectivityNode(name=name, time_steps=2)
        g[name].bus_bar = bar
        c.addConnectivityNode(g[name])
    g["coupler"] = tv.CircuitBreaker(name="coupler", cn_from=g["cn1"], cn_to=g["cn2"], time_steps=2)
    g["coupler"].active = np.array([1, 0], dtype=np.uint64)
    c.addCircuitBreaker(g["coupler"])
    c.addCircuitBreaker(tv.CircuitBreaker(name="bay breaker", cn_from=g["bay"], cn_to=g["cn1"],
                                          time_steps=2))
    g["line"] = tv.AcLine(name="line", cn_from=g["bay"], cn_to=g["remote"], time_steps=2)
    c.addAcLine(g["line"])
    for name in ("cn2", "bay", "remote"):
        g["load_" + name] = tv.Load(name="load " + name, cn=g[name], time_steps=2)
        c.addLoad(g["load_" + name])
    return g


def test_closed_coupler_gives_one_node_per_substation():
    g = substation()
    tp = tv.TopologyProcessor(2)
    assert tp.processInPlace(0, g["circuit"]) is None
    assert tp.getGroupsAt(0) == {0: [0, 1, 2], 3: [3]}
    nodes = tp.getCalculationNodesAt(0)
    assert isinstance(nodes, list) and len(nodes) == 2
    bar_node, remote_node = nodes
    assert bar_node.uuid == g["bar1"].uuid and bar_node.name == "bar1"
    assert (bar_node.nominal_voltage, bar_node.latitude, bar_node.longitude) == (110.0, 45.5, 9.25)
    assert not bar_node.slack
    assert remote_node.uuid == g["remote"].uuid and remote_node.nominal_voltage == 1.0
    assert g["load_cn2"].calc_node[0] is bar_node
    assert g["load_bay"].calc_node[0] is bar_node
    assert g["load_remote"].calc_node[0] is remote_node
    assert g["line"].calc_node_from[0] is bar_node and g["line"].calc_node_to[0] is remote_node
    assert g["load_cn2"].calc_node[1] is None
    assert [n.uuid for n in g["circuit"].calculation_nodes] == [bar_node.uuid, remote_node.uuid]


def test_breaker_states_per_step_and_expansion():
    g = substation()
    tp = tv.TopologyProcessor(nt=2)
    tp.processInPlace(0, g["circuit"])
    tp.processInPlace(t=1, circuit=g["circuit"])
    assert tp.getGroupsAt(1) == {0: [0, 2], 1: [1], 3: [3]}
    closed, opened = tp.getCalculationNodesAt(0), tp.getCalculationNodesAt(1)
    assert opened[0] is closed[0] and opened[2] is closed[1]
    assert opened[1].uuid == g["bar2"].uuid
    assert g["load_cn2"].calc_node[0] is closed[0] and g["load_cn2"].calc_node[1] is opened[1]

    v = np.array([1.0 + 0.5j, 0.9 - 0.1j, 0.8])
    bus = tp.expandResultsToBusAt(1, v)
    assert bus.dtype == np.complex128 and bus.ndim == 1
    np.testing.assert_array_equal(bus, v[[0, 1]])
    np.testing.assert_array_equal(tp.expandResultsToCnAt(t=1, val=v), v[[0, 1, 0, 2]])
    merged = tp.expandResultsToBusAt(0, np.array([1.02, 0.97]))
    np.testing.assert_array_equal(merged, [1.02, 1.02])


def test_reprocessing_adds_no_duplicate_nodes():
    g = substation()
    tp = tv.TopologyProcessor(2)
    tp.processInPlace(1, g["circuit"])
    first = g["circuit"].calculation_nodes
    assert len(first) == 3
    tp.processInPlace(1, g["circuit"])
    tp.processInPlace(0, g["circuit"])
    assert [id(n) for n in g["circuit"].calculation_nodes] == [id(n) for n in first]
    assert tp.getCalculationNodesAt(1)[1] is first[1]


def test_process_leaves_the_given_circuit_unchanged():
    g = substation()
    c = g["circuit"]
    loads = c.loads
    tp = tv.TopologyProcessor(2)
    reduced = tp.process(0, c)
    assert isinstance(reduced, tv.HybridCircuit)
    assert c.calculation_nodes == []
    assert [id(x) for x in c.loads] == [id(x) for x in loads]
    assert all(x.calc_node[0] is None for x in c.loads)
    assert g["line"].calc_node_from[0] is None

    nodes = tp.getCalculationNodesAt(0)
    assert [n.uuid for n in reduced.calculation_nodes] == [n.uuid for n in nodes]
    copies = reduced.loads
    assert [x.name for x in copies] == [x.name for x in loads]
    assert all(a is not b for a, b in zip(copies, loads))
    assert copies[0].calc_node[0] is nodes[0] and copies[2].calc_node[0] is nodes[1]
    assert reduced.ac_lines[0] is not g["line"]
    assert reduced.ac_lines[0].calc_node_to[0] is nodes[1]
    assert reduced.circuit_breakers[0] is c.circuit_breakers[0]


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda tp, c: tp.processInPlace(2, c), IndexError, "has 2 time steps"),
        (lambda tp, c: tp.process(7, c), IndexError, "time step 7"),
        (lambda tp, c: tp.getGroupsAt(2), IndexError, "time step 2"),
        (lambda tp, c: tp.getCalculationNodesAt(1), RuntimeError, "time step 1 has not been processed"),
        (lambda tp, c: tp.expandResultsToCnAt(1, np.ones(3)), RuntimeError, "time step 1"),
        (lambda tp, c: tp.expandResultsToBusAt(0, np.ones(1)), ValueError, "expected 2 values"),
        (lambda tp, c: tp.expandResultsToCnAt(0, np.ones(3)), ValueError, "got 3"),
        (lambda tp, c: tp.processInPlace(-1, c), TypeError, "incompatible function arguments"),
        (lambda tp, c: tp.processInPlace(0, None), TypeError, "incompatible function arguments"),
    ],
)
def test_errors(call, error, text):
    g = substation()
    tp = tv.TopologyProcessor(2)
    tp.processInPlace(0, g["circuit"])
    with pytest.raises(error, match=text):
        call(tp, g["circuit"])


def test_a_device_without_connectivity_node_is_named_and_nothing_changes():
    g = substation()
    c = g["circuit"]
    c.addLoad(tv.Load(name="stray", time_steps=2))
    tp = tv.TopologyProcessor(2)
    with pytest.raises(RuntimeError, match="Load 'stray'"):
        tp.processInPlace(0, c)
    assert c.calculation_nodes == []
    assert g["load_cn2"].calc_node[0] is None
    orphan = tv.ConnectivityNode(time_steps=2)
    orphan.bus_bar = tv.BusBar(time_steps=2)
    c.loads[-1].cn = g["bay"]
    c.addConnectivityNode(orphan)
    with pytest.raises(IndexError, match="invalid map<K, T> key"):
        tp.processInPlace(0, c)
    assert c.calculation_nodes == []


def test_one_slot_by_default():
    g = substation()
    tp = tv.TopologyProcessor()
    tp.processInPlace(0, g["circuit"])
    with pytest.raises(IndexError):
        tp.processInPlace(1, g["circuit"])
