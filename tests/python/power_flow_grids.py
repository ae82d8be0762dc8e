"""Small grids for the power-flow tests, built through the model classes."""

import numpy as np

import tarvikpa as tv


def three_bus_grid(time_steps=1, load_profile=None, lone_load_bus=False):
    """Slack at bus 0 (1.02 p.u.), a 40 MW PV unit at bus 1 (1.01 p.u.), 60 + j25 MVA at bus 2 and
    20 + j5 MVA at bus 1. load_profile scales the bus-2 load per step; lone_load_bus adds a bus 3
    with a 10 MW load and nothing that sets its voltage."""
    c = tv.HybridCircuit(name="three", time_steps=time_steps)
    nodes = [tv.CalculationNode(name=f"bus {i}", time_steps=time_steps, nominal_voltage=110.0, slack=(i == 0))
             for i in range(4 if lone_load_bus else 3)]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="slack unit", calc_node=nodes[0], time_steps=time_steps, Vset=1.02))
    c.addGenerator(tv.Generator(name="pv unit", calc_node=nodes[1], time_steps=time_steps, P=40.0, Vset=1.01))
    load = tv.Load(name="load 2", calc_node=nodes[2], time_steps=time_steps, P=60.0, Q=25.0)
    c.addLoad(load)
    c.addLoad(tv.Load(name="load 1", calc_node=nodes[1], time_steps=time_steps, P=20.0, Q=5.0))
    if lone_load_bus:
        c.addLoad(tv.Load(name="lone load", calc_node=nodes[3], time_steps=time_steps, P=10.0, Q=2.0))
    for i, (f, t, r, x, b) in enumerate([(0, 1, .01, .05, .02), (1, 2, .02, .08, .01), (0, 2, .015, .06, .015)]):
        c.addAcLine(tv.AcLine(name=f"line {i}", calc_node_from=nodes[f], calc_node_to=nodes[t],
                              time_steps=time_steps, r=r, x=x, b=b, rate=100.0))
    if load_profile is not None:
        load.P = 60.0 * np.asarray(load_profile, dtype=float)
        load.Q = 25.0 * np.asarray(load_profile, dtype=float)
    return c
