"""The IEEE 14-bus test grid, built through the tarvikpa Python API.

Data of the standard case (per unit on 100 MVA): 14 buses, 17 lines, 3 transformers with
off-nominal taps, 5 generators and synchronous condensers with their reactive limits, 11 loads and
the 19 MVAr shunt capacitor at bus 9. The case states no base voltages; buses 1 to 5 are taken at
132 kV and buses 6 to 14 at 33 kV, so that each transformer's winding voltages carry its tap:
the high winding is tap x 132 kV at the from bus and the low winding 33 kV at the to bus.
"""

import tarvikpa as tv

SBASE = 100.0  # MVA
HV, LV = 132.0, 33.0  # kV

# bus: type (3 slack, 2 PV, 1 PQ), Pd (MW), Qd (MVAr), Bs (MVAr), Vm (p.u.)
BUSES = {
    1: (3, 0.0, 0.0, 0.0, 1.060),
    2: (2, 21.7, 12.7, 0.0, 1.045),
    3: (2, 94.2, 19.0, 0.0, 1.010),
    4: (1, 47.8, -3.9, 0.0, 1.019),
    5: (1, 7.6, 1.6, 0.0, 1.020),
    6: (2, 11.2, 7.5, 0.0, 1.070),
    7: (1, 0.0, 0.0, 0.0, 1.062),
    8: (2, 0.0, 0.0, 0.0, 1.090),
    9: (1, 29.5, 16.6, 19.0, 1.056),
    10: (1, 9.0, 5.8, 0.0, 1.051),
    11: (1, 3.5, 1.8, 0.0, 1.057),
    12: (1, 6.1, 1.6, 0.0, 1.055),
    13: (1, 13.5, 5.8, 0.0, 1.050),
    14: (1, 14.9, 5.0, 0.0, 1.036),
}

# from, to, r, x, b (p.u.), tap (0: a line)
BRANCHES = [
    (1, 2, 0.01938, 0.05917, 0.0528, 0.0),
    (1, 5, 0.05403, 0.22304, 0.0492, 0.0),
    (2, 3, 0.04699, 0.19797, 0.0438, 0.0),
    (2, 4, 0.05811, 0.17632, 0.0340, 0.0),
    (2, 5, 0.05695, 0.17388, 0.0346, 0.0),
    (3, 4, 0.06701, 0.17103, 0.0128, 0.0),
    (4, 5, 0.01335, 0.04211, 0.0, 0.0),
    (4, 7, 0.0, 0.20912, 0.0, 0.978),
    (4, 9, 0.0, 0.55618, 0.0, 0.969),
    (5, 6, 0.0, 0.25202, 0.0, 0.932),
    (6, 11, 0.09498, 0.19890, 0.0, 0.0),
    (6, 12, 0.12291, 0.25581, 0.0, 0.0),
    (6, 13, 0.06615, 0.13027, 0.0, 0.0),
    (7, 8, 0.0, 0.17615, 0.0, 0.0),
    (7, 9, 0.0, 0.11001, 0.0, 0.0),
    (9, 10, 0.03181, 0.08450, 0.0, 0.0),
    (9, 14, 0.12711, 0.27038, 0.0, 0.0),
    (10, 11, 0.08205, 0.19207, 0.0, 0.0),
    (12, 13, 0.22092, 0.19988, 0.0, 0.0),
    (13, 14, 0.17093, 0.34802, 0.0, 0.0),
]

# bus, Pg (MW), Qmax, Qmin (MVAr), Vg (p.u.), Pmax (MW)
GENERATORS = [
    (1, 232.4, 10.0, 0.0, 1.060, 332.4),
    (2, 40.0, 50.0, -40.0, 1.045, 140.0),
    (3, 0.0, 40.0, 0.0, 1.010, 100.0),
    (6, 0.0, 24.0, -6.0, 1.070, 100.0),
    (8, 0.0, 24.0, -6.0, 1.090, 100.0),
]


def build_ieee14(time_steps=1):
    """The IEEE 14-bus grid as a HybridCircuit of the given number of time steps."""
    grid = tv.HybridCircuit(name="IEEE 14", time_steps=time_steps, Sbase=SBASE)
    nodes = {}
    for bus, (kind, _, _, _, _) in BUSES.items():
        nodes[bus] = tv.CalculationNode(name=f"Bus {bus}", time_steps=time_steps,
                                        nominal_voltage=HV if bus <= 5 else LV, slack=kind == 3)
        grid.addCalculationNode(nodes[bus])

    for f, t, r, x, b, tap in BRANCHES:
        ends = dict(name=f"{f}-{t}", calc_node_from=nodes[f], calc_node_to=nodes[t],
                    time_steps=time_steps)
        if tap:
            grid.addTransformer2W(tv.Transformer2W(**ends, Vhigh=tap * HV, Vlow=LV, r=r, x=x,
                                                   g=0.0, b=b))
        else:
            grid.addAcLine(tv.AcLine(**ends, r=r, x=x, b=b))

    for bus, p, qmax, qmin, vset, pmax in GENERATORS:
        grid.addGenerator(tv.Generator(name=f"Gen {bus}", calc_node=nodes[bus],
                                       time_steps=time_steps, P=p, Vset=vset, Pmin=0.0,
                                       Pmax=pmax, Qmin=qmin, Qmax=qmax))

    for bus, (_, pd, qd, bs, _) in BUSES.items():
        if pd or qd:
            grid.addLoad(tv.Load(name=f"Load {bus}", calc_node=nodes[bus], time_steps=time_steps,
                                 P=pd, Q=qd))
        if bs:
            grid.addCapacitor(tv.Capacitor(name=f"Shunt {bus}", calc_node=nodes[bus],
                                           time_steps=time_steps, B=bs))
    return grid


if __name__ == "__main__":
    grid = build_ieee14()
    print(f"{grid.name}: {grid.getCalculationNodeNumber()} buses, "
          f"{grid.getCalculationBranchNumber()} branches")
