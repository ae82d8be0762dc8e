"""The public RAW files against pypowsybl, which reads them with its own RAW reader: with no tap or
shunt adjustment, reactive limits off and on, the flows at both ends of every line, two-winding
transformer and three-winding transformer leg agree to 0.01 MW and 0.01 MVAr. Where the two tools
model a record differently, the difference is named, a test gives the peer our reading of that
record alone and the flows agree, and the file as both read it is a strict xfail naming it.
Differences too small to show in the flows are named too, and shown in the bus voltages."""

import functools

import numpy as np
import pytest

import tarvikpa as tv
from test_psse_import import RAW, needs_raw
from test_psse_peer import our_solution, peer_solution, pp, relative
from test_psse_stored_state import public_files, records

# MW and MVAr, at each end of each branch. Once the peer has our reading of what it models
# differently the largest gap is 6e-4 MVA, from the two differences below the tolerance
# (VOLTAGE_ONLY), and 6e-6 MVA without them.
FLOW_TOL = 1e-2
V_TOL = 1e-7  # p.u., once the peer has our reading of everything below (the largest gap: 4.5e-9)


class Difference:
    """What the peer models its own way: why, and how to give the peer our reading of it.
    `adjust(path, grid, network)` changes the peer's network and returns how many of its
    devices it changed (at least one, or the difference is not there)."""

    def __init__(self, reason, adjust, limits=(False, True)):
        self.reason, self.adjust, self.limits = reason, adjust, limits


def switched_shunts_at_binit(path, grid, network):
    binit = {f[0]: float(f[9]) for f in records(path, "SWITCHED SHUNT")}
    shunts = network.get_shunt_compensators(all_attributes=True)
    sections = network.get_non_linear_shunt_compensator_sections()
    nominal = network.get_voltage_levels().nominal_v
    ids, in_service, b, changed = [], [], [], 0
    for shunt_id, row in shunts.iterrows():
        v2 = nominal[row.voltage_level_id] ** 2
        q = binit[shunt_id[1:].split("-")[0]]
        changed += abs(sections.b[(shunt_id, row.section_count)] * v2 - q) > 1e-6
        ids.append(shunt_id), in_service.append(int(row.section_count)), b.append(q / v2)
    network.update_non_linear_shunt_compensator_sections(id=ids, section=in_service, b=b)
    return changed


SHUNT_BLOCKS = Difference(
    "the peer puts each switched shunt at the whole number of its blocks nearest BINIT (Illinois200 "
    "bus 100: one 100 MVAr block for BINIT 80 MVAr), where PSS/E and the import hold BINIT",
    switched_shunts_at_binit,
)


def units_with_no_reactive_range_regulate(path, grid, network):
    units = network.get_generators()
    empty = [i for i, row in units.iterrows() if row.min_q == row.max_q and not row.voltage_regulator_on]
    network.update_generators(id=empty, voltage_regulator_on=[True] * len(empty))
    return len(empty)


NO_REACTIVE_RANGE = Difference(
    "the peer imports a unit whose reactive range is empty (QT = QB) as not regulating; with reactive "
    "limits off ours holds its bus at VS (South Carolina bus 458: QT = QB = 0; a swing unit the peer is "
    "always given as regulating)",
    units_with_no_reactive_range_regulate,
    limits=(False,),
)


def dc_converters_as_ours(path, grid, network):
    """Each converter draws the power factor of our converter load, the rectifier takes our
    rectifier's power, and the line's resistance loses what ours loses at that power."""
    ours = {}
    for load in grid.loads:
        for role in ("rectifier", "inverter"):
            if load.name.endswith("_" + role):
                ours[(load.calc_node[0].secondary_id, role)] = load
    stations, factors, lines, power, resistance = [], [], [], [], []
    for line_id, row in network.get_hvdc_lines().iterrows():
        ends = (row.converter_station1_id, row.converter_station2_id)
        if row.converters_mode != "SIDE_1_RECTIFIER_SIDE_2_INVERTER":
            ends = ends[::-1]
        rect, inv = ours[(ends[0].split("-")[1], "rectifier")], ours[(ends[1].split("-")[1], "inverter")]
        for station, load in zip(ends, (rect, inv)):
            stations.append(station)
            factors.append(abs(load.P[0]) / abs(complex(load.P[0], load.Q[0])))
        lines.append(line_id)
        power.append(rect.P[0])
        resistance.append((rect.P[0] + inv.P[0]) / (rect.P[0] / row.nominal_v) ** 2)
    network.update_lcc_converter_stations(id=stations, power_factor=factors)
    network.update_hvdc_lines(id=lines, target_p=power, r=resistance)
    return len(lines)


LCC_CONVERTERS = Difference(
    "the peer's two-terminal DC converters draw a fixed power factor and its line loses R (P/V)^2 "
    "with P held at the rectifier; ours draw P tan phi with cos phi = Vd/Vd0 and hold SETVL at the "
    "end the record names (IEEE 300: 100 MW at the inverter, SETVL < 0)",
    dc_converters_as_ours,
)


def remote_regulation_held_locally(path, grid, network):
    vs = {"B" + f[0] + "-G" + f[1].strip("' "): float(f[6]) for f in records(path, "GENERATOR")}
    units = network.get_generators(all_attributes=True)
    nominal = network.get_voltage_levels().nominal_v
    remote = [i for i, row in units.iterrows() if row.regulated_element_id != i]
    network.update_generators(
        id=remote,
        regulated_element_id=remote,
        target_v=[vs[i.strip()] * nominal[units.voltage_level_id[i]] for i in remote],
    )
    return len(remote)


REMOTE_REGULATION = Difference(
    "the unit at bus 6 regulates bus 5 (IREG) and the peer holds bus 5 at its VS; the engine has no "
    "remote voltage control and holds the unit's own bus at VS",
    remote_regulation_held_locally,
)


def swing_unit_as_ours(path, grid, network):
    """The peer's unit at the swing bus, out of service in the file, does what the import's
    "<bus>_swing" unit does: no power, the bus held at the unit's set point."""
    (ours,) = [g for g in grid.generators if g.name.endswith("_swing")]
    bus = ours.name[: -len("_swing")]
    units = network.get_generators(all_attributes=True)
    at_swing = [i for i in units.index if i.startswith(f"B{bus}-")]
    nominal = network.get_voltage_levels().nominal_v
    n = len(at_swing)
    network.update_generators(
        id=at_swing,
        target_p=[0.0] * n,
        min_p=[0.0] * n,  # the peer drops the voltage control of a unit below its Pmin
        target_v=[ours.Vset[0] * nominal[units.voltage_level_id[i]] for i in at_swing],
        voltage_regulator_on=[True] * n,
    )
    return n


SWING_WITHOUT_UNIT = Difference(
    "the swing bus's only unit is out of service (STAT 0): the peer keeps it, at no power, as "
    "nothing that holds a voltage, and solves nothing; the import gives the bus a unit of its own "
    "holding the record's VM",
    swing_unit_as_ours,
)

# Every public file the peer reads, with what it models differently.
PEER_READS = {
    "IEEE300Bus.raw": (LCC_CONVERTERS,),
    "Illinois200.RAW": (SHUNT_BLOCKS,),
    "NonTranformerBranchZeroX.raw": (),
    "SouthCarolina500.RAW": (SHUNT_BLOCKS, NO_REACTIVE_RANGE),
    "SwitchedShunt.raw": (),
    "TransformersWithZeroNomV.raw": (),
    "case3_2wtf_vmon0.raw": (),
    "remoteControl.raw": (REMOTE_REGULATION,),
    "three_winding_mag_test.raw": (),
    "twoSubstations_rev35.raw": (SWING_WITHOUT_UNIT,),
    "twoTerminalDc.raw": (LCC_CONVERTERS,),
    "two_winding_mag_test.raw": (),
}


def three_winding_impedances_as_ours(path, grid, network):
    """Our star impedances (p.u. on the system base) for the peer's legs (ohms at its star's
    rated voltage)."""
    legs = {w.name: w for w in grid.transformers_2w_full}
    transformers = network.get_3_windings_transformers(all_attributes=True)
    changed = 0
    for t_id, row in transformers.iterrows():
        record = "_".join(t_id.strip()[2:].split("-"))
        ohms = row.rated_u0**2 / grid.Sbase
        z = {}
        for k in (1, 2, 3):
            z[f"r{k}"], z[f"x{k}"] = [legs[f"{record}_{k}"].r * ohms], [legs[f"{record}_{k}"].x * ohms]
            changed += abs(z[f"x{k}"][0] - row[f"x{k}"]) > 1e-6 * abs(row[f"x{k}"])
        network.update_3_windings_transformers(id=[t_id], **z)
    return changed


def zero_impedance_lines_tie(path, grid, network):
    """The branch records of |R + jX| below 1e-4 p.u. lose the impedance the peer gives them."""
    zero = {f"L-{f[0]}-{f[1]}-" + f[2].strip("' ") for f in records(path, "BRANCH")
            if abs(complex(float(f[3]), float(f[4]))) < 1e-4}
    ties = [i for i in network.get_lines().index if i.strip() in zero]
    network.update_lines(id=ties, r=[0.0] * len(ties), x=[0.0] * len(ties))
    return len(ties)


# What the peer models differently below the flow tolerance, seen in the bus voltages alone.
VOLTAGE_ONLY = {
    "SwitchedShunt.raw": Difference(
        "a three-winding transformer's winding-3 NOMV (15.998 kV) is not its bus's base (16 kV): "
        "the import takes the CZ 3 impedance of windings 3-1 on NOMV3 and the peer on the bus base, "
        "1.2e-4 p.u. at bus 7, 4e-4 MW",
        three_winding_impedances_as_ours,
    ),
    "NonTranformerBranchZeroX.raw": Difference(
        "the peer gives the branch of zero impedance a reactance of 1e-4 p.u. where ours ties its "
        "buses: 2.4e-5 p.u. at bus 2, 6e-4 MW",
        zero_impedance_lines_tie,
    ),
}

# The public files the peer does not read, with the message it refuses them with.
PEER_REFUSES = {
    "240busWECC_2018_PSS_fixedshunt_v34.raw": "Unsupported file format",
    "t_case9_save2psse.raw": "not a valid case",
    "t_psse_case3_v30.raw": "Unsupported file format",
}


def applying(name, limits):
    return tuple(d for d in PEER_READS[name] if limits in d.limits)


def everything(name, limits):
    return applying(name, limits) + ((VOLTAGE_ONLY[name],) if name in VOLTAGE_ONLY else ())


@functools.cache
def ours(name, limits):
    grid = tv.openFile(str(RAW / "public" / name), 1)
    swing = [n.secondary_id for n in grid.calculation_nodes if n.slack][0]
    V, flows, _, _ = our_solution(grid, limits)
    # A three-winding transformer's legs run from its buses to its star node ("<record>_<leg>").
    for t in grid.transformers_2w_full:
        star = t.name[: t.name.rfind("_")]
        if t.name in flows and star in (t.calc_node_from[0].secondary_id, t.calc_node_to[0].secondary_id):
            flows[t.name] = flows[t.name][0 if t.calc_node_to[0].secondary_id == star else 1]  # the bus end
    return grid, swing, V, flows


@functools.cache
def peer(name, limits, differences):
    path = RAW / "public" / name
    grid, swing, _, _ = ours(name, limits)
    solved = []

    def adjust(network):
        for d in differences:
            assert d.adjust(path, grid, network) > 0, d.reason
        solved.append(network)

    V, flows, _ = peer_solution(path, limits, swing, adjust)
    for t_id, row in solved[0].get_3_windings_transformers().iterrows():
        record = "_".join(t_id.strip()[2:].split("-"))
        for k in (1, 2, 3):
            if not np.isnan(row[f"p{k}"]):
                flows[f"{record}_{k}"] = complex(row[f"p{k}"], row[f"q{k}"])
    return V, flows


def worst_flow_gap(name, limits, differences):
    """The largest gap (MVA) between the two tools' flows, over each branch end the peer solves,
    with the branch; and the number of branches compared."""
    _, swing, V, flows = ours(name, limits)
    V_peer, flows_peer = peer(name, limits, differences)
    assert set(V_peer) <= set(V)
    worst = (0.0, None)
    for branch, theirs in flows_peer.items():
        mine = flows[branch]
        if isinstance(theirs, complex):  # a three-winding transformer's leg, at its bus
            gap = abs(mine - theirs)
        else:
            gap = max(abs(mine[0] - theirs[0]), abs(mine[1] - theirs[1]))
        worst = max(worst, (gap, branch), key=lambda w: w[0])
    return worst, len(flows_peer)


def read_as_is():
    for name in sorted(PEER_READS):
        for limits in (False, True):
            differences = applying(name, limits)
            reason = "; ".join(d.reason for d in differences)
            marks = [pytest.mark.xfail(strict=True, raises=AssertionError, reason=reason)] if differences else []
            yield pytest.param(name, limits, marks=marks, id=f"{name}-limits {'on' if limits else 'off'}")


@needs_raw
def test_the_table_holds_every_public_file():
    assert not set(PEER_READS) & set(PEER_REFUSES)
    assert sorted(set(PEER_READS) | set(PEER_REFUSES)) == public_files()


@needs_raw
@pytest.mark.parametrize("name", sorted(PEER_REFUSES))
def test_the_peer_does_not_read(name):
    with pytest.raises(Exception, match=PEER_REFUSES[name]):
        pp.network.load(str(RAW / "public" / name))


@needs_raw
@pytest.mark.parametrize("name, limits", list(read_as_is()))
def test_flows_agree_with_the_peer_as_both_read_the_file(name, limits):
    (gap, branch), compared = worst_flow_gap(name, limits, ())
    assert compared > 0
    assert gap < FLOW_TOL, (branch, gap)


def taken_out():
    for name in sorted(PEER_READS):
        for limits in (False, True):
            if applying(name, limits):
                yield pytest.param(name, limits, id=f"{name}-limits {'on' if limits else 'off'}")


@needs_raw
@pytest.mark.parametrize("name, limits", list(taken_out()))
def test_flows_agree_once_the_peer_is_given_our_reading_of_what_it_models_differently(name, limits):
    differences = applying(name, limits)
    (gap, branch), compared = worst_flow_gap(name, limits, differences)
    assert compared > 0
    assert gap < FLOW_TOL, (branch, gap)
    if len(differences) > 1:
        # Each difference binds: with any one of them left in, the flows disagree.
        for left_in in differences:
            (gap, _), _ = worst_flow_gap(name, limits, tuple(d for d in differences if d is not left_in))
            assert gap > FLOW_TOL, left_in.reason


@needs_raw
@pytest.mark.parametrize("limits", [False, True], ids=["limits off", "limits on"])
@pytest.mark.parametrize("name", sorted(PEER_READS))
def test_the_bus_voltages_agree_too_once_the_peer_is_given_our_reading(name, limits):
    """On every bus the peer solves; angles relative to the swing bus."""
    _, swing, V, _ = ours(name, limits)
    V, V_peer = relative(V, swing), relative(peer(name, limits, everything(name, limits))[0], swing)
    worst = max((abs(V[b] - V_peer[b]), b) for b in V_peer)
    assert worst[0] < V_TOL, worst
    if name in VOLTAGE_ONLY:
        # The difference binds on the voltages, and it alone: the flows agree without it.
        without, _ = peer(name, limits, applying(name, limits))
        without = relative(without, swing)
        assert max(abs(V[b] - without[b]) for b in without) > 10 * V_TOL, VOLTAGE_ONLY[name].reason
        assert worst_flow_gap(name, limits, everything(name, limits))[0][0] < worst_flow_gap(name, limits, ())[0][0]
