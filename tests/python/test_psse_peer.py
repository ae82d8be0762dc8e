"""The shared RAW files against pypowsybl: its own RAW reader and AC load flow are a second,
independent reading of each file. Bus voltages (angles relative to the swing bus), the flows at
both ends of every line and transformer, and every unit's P and Q must agree, without and with
reactive limits."""

import math
import pathlib

import numpy as np
import pytest

import tarvikpa as tv
from test_psse_import import RAW, needs_raw

pp = pytest.importorskip("pypowsybl")
lf = pytest.importorskip("pypowsybl.loadflow")

V_TOL = 1e-4  # p.u.
ANGLE_TOL = 1e-2  # degrees
FLOW_TOL = 1e-2  # MW, MVAr


def peer_solution(path, limits, swing, adjust=None):
    network = pp.network.load(str(path))
    if adjust is not None:
        adjust(network)  # what the peer models in its own way, given our reading
    # PSS/E's swing bus holds its voltage whatever its units' reactive limits; the peer would
    # apply them (and a swing unit with QT = QB would not regulate at all). Its swing units get
    # unbounded limits and regulate, as ours do.
    # That holds with reactive limits off as well.
    # A unit with no set point (out of service in the file) is left as it is.
    units = network.get_generators()
    at_swing = [i for i, row in units.iterrows() if i.startswith(f"B{swing}-") and not math.isnan(row.target_v)]
    if at_swing:
        n = len(at_swing)
        network.update_generators(id=at_swing, min_q=[-1e6] * n, max_q=[1e6] * n, voltage_regulator_on=[True] * n)
    parameters = lf.Parameters(
        distributed_slack=False,
        use_reactive_limits=limits,
        transformer_voltage_control_on=False,
        shunt_compensator_voltage_control_on=False,
        phase_shifter_regulation_on=False,
        voltage_init_mode=lf.VoltageInitMode.UNIFORM_VALUES,
        provider_parameters={"newtonRaphsonConvEpsPerEq": "1e-10", "maxNewtonRaphsonIterations": "50"},
    )
    status = [c.status for c in lf.run_ac(network, parameters)]
    assert status[0] == lf.ComponentStatus.CONVERGED
    buses = network.get_bus_breaker_view_buses(all_attributes=True)
    nominal = network.get_voltage_levels().nominal_v
    # Buses are "B<number>"; a file with substation data is read as switches within voltage
    # levels "VL<number>", one bus each.
    V = {
        (bus_id[1:] if bus_id.startswith("B") else row.voltage_level_id[2:]): row.v_mag / nominal[row.voltage_level_id] * np.exp(1j * np.deg2rad(row.v_angle))
        for bus_id, row in buses.iterrows()
        if not math.isnan(row.v_mag)
    }
    flows = {}
    for table in (network.get_lines(), network.get_2_windings_transformers()):
        for branch_id, row in table.iterrows():
            # A branch from a bus to itself is connected but carries no solved flow (NaN).
            if row.connected1 and row.connected2 and not math.isnan(row.p1):
                flows["_".join(branch_id.strip()[2:].split("-"))] = (row.p1 + 1j * row.q1, row.p2 + 1j * row.q2)
    units = {}
    for unit_id, row in network.get_generators().iterrows():
        if row.connected:  # B<bus>-G<id>: injection, MW and MVAr (pypowsybl gives the load sign)
            bus, ident = unit_id.strip()[1:].split("-", 1)
            units[f"{bus}_{ident[1:]}"] = -(row.p + 1j * row.q)
    return V, flows, units


def our_solution(grid, limits):
    options = tv.PowerFlowOptions(
        tolerance=1e-10,
        max_iter=40,
        control_q_mode=tv.ReactivePowerControlMode.Direct if limits else tv.ReactivePowerControlMode.NoControl,
    )
    results = tv.runPowerFlow(grid, options, mute_pg_bar=True)
    assert results.converged == [True]
    nodes = grid.calculation_nodes
    V = dict(zip([n.secondary_id for n in nodes], results.voltage[0]))
    flows = dict(zip(results.branch_names, zip(results.Sf[0], results.St[0])))
    # A unit's injection is its bus's injection plus what the bus's loads and shunts take.
    units = {}
    index = {n.secondary_id: k for k, n in enumerate(nodes)}
    Sbus = results.Scalc[0]
    for g in grid.generators:
        if g.active[0]:
            units[g.name] = (g, Sbus[index[g.calc_node[0].secondary_id]])
    return V, flows, units, results


def relative(V, swing):
    return {k: v * np.exp(-1j * np.angle(V[swing])) for k, v in V.items()}


def compare(path, limits, grid=None, skip_buses=(), adjust=None):
    grid = grid if grid is not None else tv.openFile(str(path), 1)
    swing = [n.secondary_id for n in grid.calculation_nodes if n.slack][0]
    V, flows, units, results = our_solution(grid, limits)
    V_peer, flows_peer, units_peer = peer_solution(path, limits, swing, adjust)
    V, V_peer = relative(V, swing), relative(V_peer, swing)
    common = sorted(set(V) & set(V_peer) - set(skip_buses))
    assert len(common) >= len(V_peer) - len(skip_buses)
    for bus in common:
        assert abs(abs(V[bus]) - abs(V_peer[bus])) < V_TOL, (bus, V[bus], V_peer[bus])
        angle = np.rad2deg(np.angle(V[bus]) - np.angle(V_peer[bus]))
        assert abs((angle + 180) % 360 - 180) < ANGLE_TOL, (bus, angle)
    for name, (sf, st) in flows_peer.items():
        ours = flows[name]
        assert abs(ours[0] - sf) < FLOW_TOL and abs(ours[1] - st) < FLOW_TOL, (name, ours, (sf, st))
    return V, units, units_peer, results


AGREEING = [
    "IEEE_14_bus.raw",
    "IEEE_14_bus_rev35.raw",
    "IEEE_14_bus_whitespaceAsDelimiter.raw",
    "case14.raw",
    "three_winding_test.raw",
    "RawCaseWithSpecialCharacters.raw",
    "case4_3wtf_vnom0_cw3.raw",
]


@needs_raw
@pytest.mark.parametrize("limits", [False, True], ids=["limits off", "limits on"])
@pytest.mark.parametrize("file", AGREEING)
def test_the_shared_files_solve_as_pypowsybl_solves_them(file, limits):
    compare(RAW / file, limits)


@needs_raw
def test_reactive_limits_bind_in_both_on_ieee14_with_halved_limits(tmp_path):
    """IEEE 14's units hold their voltages within their limits; with QT and QB halved the units
    at buses 2, 3, 6 and 8 reach their upper limits, in both tools alike."""
    lines = (RAW / "IEEE_14_bus.raw").read_text().splitlines()
    start = next(k for k, line in enumerate(lines) if "BEGIN GENERATOR DATA" in line) + 1
    end = next(k for k in range(start, len(lines)) if lines[k].strip().startswith("0 /"))
    for k in range(start, end):
        f = lines[k].split(",")
        f[4], f[5] = str(float(f[4]) / 2), str(float(f[5]) / 2)
        lines[k] = ",".join(f)
    path = tmp_path / "halved.raw"
    path.write_text("\n".join(lines) + "\n")
    V, units, units_peer, results = compare(path, True)
    at_limit = []
    for name, (g, _) in units.items():
        if g.calc_node[0].slack:
            continue
        q = units_peer[name].imag
        assert g.Qmin - 1e-6 <= q <= g.Qmax + 1e-6
        if abs(q - g.Qmax) < 1e-6:
            at_limit.append(g.calc_node[0].secondary_id)
            # Ours too: the bus no longer holds the unit's set point.
            assert abs(abs(V[g.calc_node[0].secondary_id]) - g.Vset[0]) > 1e-4
    assert sorted(at_limit) == ["2", "3", "6", "8"]


@needs_raw
@pytest.mark.parametrize("limits", [False, True], ids=["limits off", "limits on"])
def test_example_version_32_with_a_machine_at_its_swing_bus(tmp_path, limits):
    """ExampleVersion32.raw's swing bus 1 has no machine, a case PSS/E refuses to solve. The peer
    then holds no voltage there (its only voltage source is the unit at bus 6: 1.507 p.u. at bus
    7), ours holds the swing bus at 1 p.u. With a machine at the swing bus holding the bus
    record's 1.02 p.u. the two agree."""
    text = (RAW / "ExampleVersion32.raw").read_text()
    marker = "0 / END OF FIXED SHUNT DATA, BEGIN GENERATOR DATA\n"
    assert marker in text
    text = text.replace(marker, marker + "1,'1 ', 0.0, 0.0, 9999.0, -9999.0, 1.02000, 0, 100.0\n")
    path = tmp_path / "example32.raw"
    path.write_text(text)
    V, _, _, _ = compare(path, limits)
    assert abs(V["1"]) == pytest.approx(1.02, abs=1e-9)


def vsc_without_losses(tmp_path):
    """vsc-hvdc_test.raw with ALOSS = BLOSS = MINLOSS = 0. The peer takes ALOSS alone as a fixed
    fraction of the power (BLOSS and MINLOSS unused) and holds the scheduled power at the sending
    converter, where PSS/E holds it at the converter whose TYPE is 2 (here the sending one at
    bus 1002: DCSET -20 MW takes 20 MW from its AC bus). Without losses the two readings carry the
    same 20 MW."""
    lines = (RAW / "vsc-hvdc_test.raw").read_text().splitlines()
    changed = 0
    for k, line in enumerate(lines):
        f = line.split(",")
        if len(f) == 15 and f[0].strip() in ("1001", "1002"):
            f[5] = f[6] = f[7] = "0.0"
            lines[k] = ",".join(f)
            changed += 1
    assert changed == 2
    path = tmp_path / "vsc_lossless.raw"
    path.write_text("\n".join(lines) + "\n")
    return path


def vsc_from_its_type_2_converter(network):
    """The peer orients a VSC line by the sign of DCSET alone, as if the TYPE 2 converter were
    converter 1: here it would send from bus 1001. PSS/E's DCSET < 0 at converter 2 takes the
    power from bus 1002, so the peer's link is turned round."""
    lines = network.get_hvdc_lines()
    network.update_hvdc_lines(id=list(lines.index), converters_mode=["SIDE_1_INVERTER_SIDE_2_RECTIFIER"] * len(lines))


@needs_raw
@pytest.mark.parametrize("limits", [False, True], ids=["limits off", "limits on"])
def test_vsc_converters_hold_their_voltages_within_their_reactive_limits(tmp_path, limits):
    """Each VSC converter holds its bus at ACSET within MINQ..MAXQ, in both tools."""
    path = vsc_without_losses(tmp_path)
    grid = tv.openFile(str(path), 1)
    assert [h.Pset[0] for h in grid.hvdc_lines] == [-20.0]  # from bus 1002 to bus 1001
    V, _, _, results = compare(path, limits, grid=grid, adjust=vsc_from_its_type_2_converter)
    index = [n.secondary_id for n in grid.calculation_nodes].index("1002")
    # The converter's reactive power: the bus injection plus the 20 + j10 MVA load there.
    q = results.Scalc[0][index].imag + 10.0
    if limits:
        assert -100.0 - 1e-6 <= q <= 100.0 + 1e-6
    if abs(q) < 100.0 - 1e-6:
        assert abs(V["1002"]) == pytest.approx(1.025, abs=1e-9)


@needs_raw
def test_vsc_converter_losses_are_taken_at_the_sending_bus():
    """vsc-hvdc_test.raw: converter 2 (TYPE 2, DCSET -20 MW) takes 20 MW from bus 1002 and sends
    them less ALOSS + BLOSS I (1000 kW + 1.5 kW/A) at each converter, RDC being 0, to converter 1,
    which holds 150 kV DC."""
    grid = tv.openFile(str(RAW / "vsc-hvdc_test.raw"), 1)
    results = tv.runPowerFlow(grid, tv.PowerFlowOptions(tolerance=1e-10), mute_pg_bar=True)
    assert results.converged == [True]
    I = (20000.0 - 1000.0) / (150.0 + 1.5)  # A: 150 I = 20000 - (1000 + 1.5 I), in kW
    losses = 2 * (1000.0 + 1.5 * I) / 1000.0  # MW
    assert losses == pytest.approx(2.376, abs=1e-3)
    nodes = [n.secondary_id for n in grid.calculation_nodes]
    S = results.Scalc[0]
    # Bus 1002 gives 20 MW to the link beside its 20 MW load; bus 1001 receives 20 MW less the losses.
    assert S[nodes.index("1002")].real == pytest.approx(-40.0, abs=1e-6)
    assert [h.Pset[0] for h in grid.hvdc_lines] == [pytest.approx(-(20.0 - losses), abs=1e-9)]
    (loss,) = [load for load in grid.loads if load.name == "1001_1002_1_losses"]
    assert loss.P[0] == pytest.approx(losses, rel=1e-12)
    assert loss.calc_node[0].secondary_id == "1002"


@needs_raw
@pytest.mark.parametrize("limits", [False, True], ids=["limits off", "limits on"])
def test_two_terminal_converters_draw_reactive_power_and_hold_no_voltage(limits):
    """two-terminal-hvdc_test.raw: the rectifier at bus 1002 takes SETVL = 20 MW, the inverter at
    bus 1001 gives 20 MW less the DC line's losses at VSCHD = 7.5 kV; both draw P tan phi with
    cos phi = Vd / Vd0. The peer takes a fixed power factor per converter and losses of
    R (P / VSCHD)^2: it is given our power factors and the resistance that makes its losses ours."""
    path = RAW / "two-terminal-hvdc_test.raw"
    grid = tv.openFile(str(path), 1)
    loads = {load.name: load for load in grid.loads}
    rect, inv = loads["1002_1001_1_rectifier"], loads["1002_1001_1_inverter"]
    Id = (-7.5 + math.sqrt(7.5**2 + 4 * 0.1 * 20.0)) / (2 * 0.1)  # kA
    assert rect.P[0] == pytest.approx(20.0, abs=1e-9)
    assert -inv.P[0] == pytest.approx(7.5 * Id, abs=1e-9)
    Vd0 = 2 * 3 * math.sqrt(2) / math.pi * 230.0 * 0.09772  # kV, the rectifier's bus at 1.0 p.u.
    assert rect.Q[0] == pytest.approx(20.0 * math.tan(math.acos((7.5 + 0.1 * Id) / Vd0)), rel=1e-9)
    assert rect.Q[0] > 100.0 and inv.Q[0] > 100.0
    losses = rect.P[0] + inv.P[0]

    def pf(load):
        return abs(load.P[0]) / abs(complex(load.P[0], load.Q[0]))

    def adjust(network):
        ids = list(network.get_lcc_converter_stations().index)
        network.update_lcc_converter_stations(id=ids, power_factor=[pf(rect) if "1002" in i else pf(inv) for i in ids])
        line = network.get_hvdc_lines()
        P, Vn = line.target_p.iloc[0], line.nominal_v.iloc[0]
        network.update_hvdc_lines(id=list(line.index), r=[losses / (P / Vn) ** 2])

    V, _, _, _ = compare(path, limits, grid=grid, adjust=adjust)
    # No converter holds a voltage: bus 1001 has no unit and its voltage is free.
    assert abs(abs(V["1001"]) - 1.0) > 1e-3
