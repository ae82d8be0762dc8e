"""Builds a HybridCircuit through the Python API from a case in PYPOWER format (a dict with the
"baseMVA", "bus", "gen" and "branch" arrays, as pypower.case14() and its siblings return), so
that the engine's results can be compared with PYPOWER's on the same grid.

The circuit holds, in case order: one calculation node per bus (named by its bus number, the
slack bus marked, type-4 buses out of service); a load per bus with Pd or Qd; a capacitor per bus
with Gs or Bs; a generator per gen row with its limits and voltage set point (controlled only at
PV and slack buses, as PYPOWER does); an AC line per branch without tap or shift, and a
Transformer2WFull with that tap and shift otherwise. Each branch's secondary_id is its case row.
Nominal voltages come from BASE_KV; a line between buses of very different base voltages is
stored as a transformer by the container's own rule, which leaves it electrically a line.
"""

import copy
import math

import numpy as np

import tarvikpa as tv

# PYPOWER column indices.
BUS_I, BUS_TYPE, PD, QD, GS, BS, VM, BASE_KV, VMAX, VMIN = 0, 1, 2, 3, 4, 5, 7, 9, 11, 12
GEN_BUS, PG, QG, QMAX, QMIN, VG, GEN_STATUS, PMAX, PMIN = 0, 1, 2, 3, 4, 5, 7, 8, 9
F_BUS, T_BUS, BR_R, BR_X, BR_B, RATE_A, TAP, SHIFT, BR_STATUS = 0, 1, 2, 3, 4, 5, 8, 9, 10
PV, REF, NONE = 2, 3, 4

NO_RATE = 9999.0


def pinned_linear_case(case, costs):
    """A copy of the case for PYPOWER's OPF with every generator bus held at its unit's voltage set
    point (equal bus voltage limits) and linear costs `costs` (one per gen row, per MWh), as the
    engine's AC OPF holds them."""
    pinned = copy.deepcopy(case)
    rows = {int(b): k for k, b in enumerate(case["bus"][:, BUS_I])}
    for g in case["gen"]:
        k = rows[int(g[GEN_BUS])]
        pinned["bus"][k, VMIN] = pinned["bus"][k, VMAX] = g[VG]
    pinned["gencost"] = np.array([[2, 0, 0, 2, c, 0] for c in costs], dtype=float)
    return pinned


def _rate(value):
    return float(value) if value > 0 else NO_RATE


def circuit_from_case(case, time_steps=1, name="case"):
    """A HybridCircuit of the given time steps holding the case's grid."""
    grid = tv.HybridCircuit(name=name, time_steps=time_steps, Sbase=float(case["baseMVA"]))
    nodes = {}
    for row in case["bus"]:
        bus = int(row[BUS_I])
        nodes[bus] = tv.CalculationNode(
            name=str(bus), time_steps=time_steps, active_default=int(row[BUS_TYPE] != NONE),
            nominal_voltage=float(row[BASE_KV]), slack=int(row[BUS_TYPE]) == REF,
            vm_min=float(row[VMIN]), vm_max=float(row[VMAX]))
        grid.addCalculationNode(nodes[bus])

    for row in case["bus"]:
        node = nodes[int(row[BUS_I])]
        if row[PD] or row[QD]:
            grid.addLoad(tv.Load(name=f"load {node.name}", calc_node=node, time_steps=time_steps,
                                 P=float(row[PD]), Q=float(row[QD])))
        if row[GS] or row[BS]:
            grid.addCapacitor(tv.Capacitor(name=f"shunt {node.name}", calc_node=node,
                                           time_steps=time_steps, G=float(row[GS]),
                                           B=float(row[BS])))

    bus_type = {int(row[BUS_I]): int(row[BUS_TYPE]) for row in case["bus"]}
    for k, row in enumerate(case["gen"]):
        bus = int(row[GEN_BUS])
        generator = tv.Generator(
            name=f"gen {k} at {bus}", calc_node=nodes[bus], time_steps=time_steps,
            active_default=int(row[GEN_STATUS] > 0), P=float(row[PG]), Vset=float(row[VG]),
            Pmin=float(row[PMIN]), Pmax=float(row[PMAX]), Qmin=float(row[QMIN]),
            Qmax=float(row[QMAX]), controllable_default=int(bus_type[bus] in (PV, REF)))
        generator.setAllQ(float(row[QG]))
        grid.addGenerator(generator)

    for k, row in enumerate(case["branch"]):
        f, t = nodes[int(row[F_BUS])], nodes[int(row[T_BUS])]
        common = dict(secondary_id=str(k), name=f"{f.name}-{t.name}", calc_node_from=f,
                      calc_node_to=t, time_steps=time_steps,
                      active_default=int(row[BR_STATUS] > 0), rate=_rate(row[RATE_A]),
                      contingency_rate=_rate(row[RATE_A]), r=float(row[BR_R]),
                      x=float(row[BR_X]), b=float(row[BR_B]))
        if row[TAP] == 0 and row[SHIFT] == 0:
            grid.addAcLine(tv.AcLine(**common))
            continue
        # Winding voltages equal to the end nodes' keep the ratio in tap and phase alone.
        kv = (f.nominal_voltage, t.nominal_voltage)
        grid.addTransformers2wFul(tv.Transformer2WFull(
            **common, Vhigh=max(kv), Vlow=min(kv), g=0.0,
            tap=float(row[TAP]) if row[TAP] else 1.0, phase=math.radians(float(row[SHIFT]))))
    return grid


BRANCH_LISTS = ("ac_lines", "dc_lines", "transformers_2w", "transformers_voltage_regulators",
                "transformers_phase_shifters", "transformers_2w_full")


def branch_rows(grid):
    """The case row of each calculation branch, in the circuit's branch order."""
    return np.array([int(b.secondary_id) for lst in BRANCH_LISTS for b in getattr(grid, lst)])
