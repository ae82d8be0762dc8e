"""The public RAW files store a solved state in their bus records (VM, VA): a power flow of the case
as PSS/E solves it (reactive limits applied, switched shunts at their initial value, no tap or
shunt adjustment) must reproduce it, to 1e-3 p.u. in magnitude and 0.1 degree in angle at every
bus (angles relative to the swing bus). A file that does not is marked with the modelling
difference that explains the gap and, where that difference can be taken out of the grid, a test
shows the file agrees without it."""

import re

import numpy as np
import pytest

import tarvikpa as tv
from test_psse_import import RAW, needs_raw

VM_TOL = 1e-3  # p.u.
VA_TOL = 0.1  # degrees

# File: why its stored state is not reproduced today. "The peer" is pypowsybl with its own RAW
# reader, reactive limits on and no adjustment.
KNOWN_GAPS = {
    "240busWECC_2018_PSS_fixedshunt_v34.raw": "the stored state was solved without the 500 MW + 100 MVAr of "
                                              "constant power in the load records of buses 1002, 1003, 1004 "
                                              "and 1101 (the stored state leaves exactly that unbalanced there), "
                                              "and 137 units regulate a remote bus (IREG), which the engine does "
                                              "not model: 0.056 p.u. at bus 6304, 37 degrees at bus 1003",
    "IEEE300Bus.raw": "the stored state has the magnetising admittance (MAG2) of its eight transformers split "
                      "over both ends, as a line's charging, where PSS/E puts it wholly at the winding-1 bus: "
                      "1.8e-3 p.u. at bus 224, the other end of the -0.364 p.u. of transformer 223-224, where the "
                      "peer finds 1.00204 p.u. as we do (elsewhere it is 0.03 p.u. off at bus 1201, from its other "
                      "model of the two-terminal DC converters: given ours, it agrees with us)",
    "NonTranformerBranchZeroX.raw": "the stored state is not a solution of the file: bus 2 is stored at 1.045 p.u., "
                                    "-4.98 degrees, but a branch of zero impedance ties it to the swing bus at 1.06 p.u.",
    "SwitchedShunt.raw": "the stored state is not the solution of the records without adjustment: the peer agrees "
                         "with ours to 4e-6 p.u. and both are 0.03 p.u. off the stored state at bus 4",
    "TransformersWithZeroNomV.raw": "as SwitchedShunt.raw: the peer agrees with ours to 1e-9 p.u., both 0.03 p.u. "
                                    "off the stored state at bus 4",
    "case3_2wtf_vmon0.raw": "the stored state is not the solution of the records: the peer agrees with ours to "
                            "4e-7 p.u., both 0.057 p.u. off the stored state at bus 2",
    "three_winding_mag_test.raw": "the stored state is not the solution of the records: the peer agrees with ours "
                                  "to 7e-7 p.u., both 3.5e-3 p.u. off the stored state at bus 1001",
    "remoteControl.raw": "the unit at bus 6 regulates bus 5 (IREG), which the engine does not model: 0.24 p.u. "
                         "off at bus 6, where the peer reproduces the stored state",
    "twoTerminalDc.raw": "buses 8 and 9 hang on the two-terminal DC link alone, which holds no voltage: they are "
                         "de-energised (the peer does not solve them either), while the stored state has them "
                         "energised",
    "two_winding_mag_test.raw": "the stored state is not a solution of the records: at it, bus 1 is 121 MW and "
                                "326 MVAr out of balance with its unit at the stored 390 MVAr (its limit); with the "
                                "transformer's phase shift reversed still 339 MVAr, the magnetising admittance "
                                "(at the swing bus) aside; 0.093 p.u. off at bus 1 (the peer is 6.7e-3 p.u. from "
                                "ours and 0.1 p.u. from the stored state)",
    "t_psse_case3_v30.raw": "its multi-terminal DC line, which the import skips, carries 642 MW from swing "
                            "buses 401 and 402 to buses 212 and 213 (296.4 and 303.8 MW, drawing 141 and 160 "
                            "MVAr): 0.049 p.u. and 24.9 degrees off at bus 213; four more records are modelled "
                            "otherwise, each worth more than the tolerance (see "
                            "take_out_case3_v30_differences)",
}


def split_record(line):
    """The fields of one RAW record line: comma or blank separated, quoted texts kept whole, a "/"
    outside quotes starting a comment."""
    quote = None
    for k, c in enumerate(line):
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"":
            quote = c
        elif c == "/":
            line = line[:k]
            break
    return re.findall(r"'[^']*'|\"[^\"]*\"|[^,\s]+", line)


def records(path, section):
    """The fields of each record of one section ("LOAD", "GENERATOR", ...) of a RAW file: the
    records between the end marker of the section before and the section's own."""
    lines = [line for line in path.read_text(encoding="utf-8", errors="replace").splitlines()
             if not line.startswith("@!")]
    end = next(i for i, line in enumerate(lines) if f"END OF {section} DATA" in line.upper())
    start = max(i for i in range(end) if split_record(lines[i])[:1] == ["0"] and "END OF" in lines[i].upper())
    return [split_record(line) for line in lines[start + 1:end]]


def stored_state(path):
    """{bus number: (VM, VA in degrees), ...} and the swing bus numbers, from the bus records."""
    lines = [line for line in path.read_text(encoding="utf-8", errors="replace").splitlines()
             if not line.startswith("@!")]
    revision = int(float(split_record(lines[0])[2]))
    k = 3
    # System-wide data (revision 34 on) come before the buses, up to their end marker.
    marker = [i for i, line in enumerate(lines[:200]) if "END OF SYSTEM-WIDE DATA" in line.upper()]
    if marker:
        k = marker[0] + 1
    buses, swing = {}, []
    while k < len(lines):
        fields = split_record(lines[k])
        k += 1
        if not fields or fields[0] in ("0", "Q"):
            break
        number = int(fields[0])
        ide = int(fields[3])
        if revision <= 32:
            vm, va = float(fields[8]), float(fields[9])
        else:
            vm, va = float(fields[7]), float(fields[8])
        if ide == 4:
            continue  # out of service: no solved state
        buses[number] = (vm, va)
        if ide == 3:
            swing.append(number)
    return buses, swing


def public_files():
    if not RAW.is_dir():
        return []
    return sorted(p.name for p in (RAW / "public").iterdir() if p.suffix.lower() == ".raw")


def cases():
    for name in public_files():
        marks = [pytest.mark.xfail(strict=True, reason=KNOWN_GAPS[name])] if name in KNOWN_GAPS else []
        yield pytest.param(name, marks=marks, id=name)


@needs_raw
@pytest.mark.parametrize("name", list(cases()))
def test_the_stored_state_is_reproduced(name):
    path = RAW / "public" / name
    stored, swing = stored_state(path)
    if all(vm == 1.0 and va == 0.0 for vm, va in stored.values()):
        pytest.skip("the file stores no solved state (every bus at 1 p.u. and 0 degrees)")
    grid = tv.openFile(path)
    worst_vm, worst_va = worst_gaps(grid, stored, swing)
    assert worst_vm[0] < VM_TOL and worst_va[0] < VA_TOL, (worst_vm, worst_va)


def worst_gaps(grid, stored, swing):
    """The power flow of the grid against the stored state: the largest magnitude gap (p.u.) and
    the largest angle gap (degrees, relative to the first swing bus), each with its bus."""
    options = tv.PowerFlowOptions(tolerance=1e-10, max_iter=50, control_q_mode=tv.ReactivePowerControlMode.Direct)
    r = tv.runPowerFlow(grid, options, mute_pg_bar=True)
    assert r.converged == [True], list(r.logger)
    ours = {int(float(n.secondary_id)): v for n, v in zip(grid.calculation_nodes, r.voltage[0])
            if n.secondary_id.strip().lstrip("-").replace(".", "", 1).isdigit()}
    reference = swing[0]
    shift = np.angle(ours[reference], deg=True) - stored[reference][1]
    worst_vm, worst_va = (0.0, None), (0.0, None)
    for bus, (vm, va) in stored.items():
        if bus not in ours or ours[bus] == 0:
            continue
        dv = abs(abs(ours[bus]) - vm)
        da = abs((np.angle(ours[bus], deg=True) - shift - va + 180.0) % 360.0 - 180.0)
        worst_vm = max(worst_vm, (dv, bus), key=lambda x: x[0])
        worst_va = max(worst_va, (da, bus), key=lambda x: x[0])
    return worst_vm, worst_va


@needs_raw
def test_wecc_agrees_without_the_four_constant_power_loads_and_with_remote_regulation_held_locally():
    """The WECC file's stored state leaves 500 MW + 100 MVAr unbalanced at buses 1002, 1003, 1004
    and 1101, exactly the constant power of their load records, and 137 units regulate a remote
    bus. Without that constant power, and with each of those units holding its own bus at the
    stored voltage instead of VS, the stored state is reproduced."""
    path = RAW / "public" / "240busWECC_2018_PSS_fixedshunt_v34.raw"
    stored, swing = stored_state(path)
    grid = tv.openFile(path)
    unsolved = [load for load in grid.loads if load.secondary_id in ("1002_1", "1003_1", "1004_1", "1101_1")]
    assert [(load.getPAt(0), load.getQAt(0)) for load in unsolved] == [(500.0, 100.0)] * 4
    for load in unsolved:
        load.setAllP(0.0)
        load.setAllQ(0.0)
    assert hold_remote_regulation_locally(grid, path, stored) == 137
    worst_vm, worst_va = worst_gaps(grid, stored, swing)
    assert worst_vm[0] < VM_TOL and worst_va[0] < VA_TOL, (worst_vm, worst_va)


def hold_remote_regulation_locally(grid, path, stored):
    """Each unit whose record regulates a remote bus (IREG) holds its own bus at the stored voltage
    instead of VS; the number of such units."""
    remote = {f[0] + "_" + f[1].strip("' ") for f in records(path, "GENERATOR") if int(f[7]) not in (0, int(f[0]))}
    held = 0
    for gen in grid.generators:
        if gen.secondary_id in remote:
            gen.setAllVset(stored[int(gen.secondary_id.split("_")[0])][0])
            held += 1
    assert held == len(remote)
    return held


@needs_raw
def test_remote_control_agrees_with_its_unit_holding_its_own_bus():
    """remoteControl.raw: the unit at bus 6 holds bus 5 at VS; held at bus 6's stored voltage
    instead, the stored state is reproduced."""
    path = RAW / "public" / "remoteControl.raw"
    stored, swing = stored_state(path)
    grid = tv.openFile(path)
    assert hold_remote_regulation_locally(grid, path, stored) == 1
    worst_vm, worst_va = worst_gaps(grid, stored, swing)
    assert worst_vm[0] < VM_TOL and worst_va[0] < VA_TOL, (worst_vm, worst_va)


@needs_raw
def test_ieee300_agrees_with_the_magnetising_admittance_split_over_both_ends():
    """IEEE300Bus.raw stores the state of its source case, where the transformers' shunt
    admittance (the RAW file's MAG2) is split over both ends as a line's charging; PSS/E, and the
    import, put it wholly at the winding-1 bus. Split that way, the stored state is reproduced."""
    path = RAW / "public" / "IEEE300Bus.raw"
    stored, swing = stored_state(path)
    grid = tv.openFile(path)
    split = 0
    for t in grid.transformers_2w_full:
        if t.magnetizing_g != 0 or t.magnetizing_b != 0:
            t.g, t.b = t.magnetizing_g, t.magnetizing_b
            t.magnetizing_g, t.magnetizing_b = 0.0, 0.0
            split += 1
    assert split == 8
    worst_vm, worst_va = worst_gaps(grid, stored, swing)
    assert worst_vm[0] < VM_TOL and worst_va[0] < VA_TOL, (worst_vm, worst_va)


def line_commutated_q(p, vd, i_d, bridges, e, xc):
    """The reactive power (MVAr, drawn) of a line-commutated converter that carries p MW at vd kV
    DC and i_d kA, with `bridges` bridges on a valve-side voltage e kV (line to line) and xc ohm
    of commutating reactance: the firing (or extinction) angle a from
    vd = bridges (3 sqrt2 / pi e cos a - 3 / pi xc i_d), the overlap u from
    cos a - cos(a + u) = sqrt2 xc i_d / e, and
    tan phi = (2u + sin 2a - sin 2(a + u)) / (cos 2a - cos 2(a + u))."""
    cos_a = (abs(vd) / bridges + 3 / np.pi * xc * i_d) / (3 * np.sqrt(2) / np.pi * e)
    a = np.arccos(cos_a)
    a_u = np.arccos(cos_a - np.sqrt(2) * xc * i_d / e)
    tan_phi = (2 * (a_u - a) + np.sin(2 * a) - np.sin(2 * a_u)) / (np.cos(2 * a) - np.cos(2 * a_u))
    return abs(p) * tan_phi


def multi_terminal_converters(path, stored):
    """{AC bus: (P, Q) drawn, MW and MVAr} of the converters of the file's multi-terminal DC lines
    at the stored AC voltages: the converter that the header names (VCONV) holds its SETVL in kV at
    its DC bus, every other one its SETVL in MW at its DC terminal (positive as a rectifier); the
    DC buses and links are a resistive network."""
    lines = records(path, "MULTI-TERMINAL DC")
    drawn, k = {}, 0
    while k < len(lines):
        head = lines[k]
        nconv, ndcbs, ndcln, vconv = int(head[1]), int(head[2]), int(head[3]), int(head[5])
        converters = lines[k + 1:k + 1 + nconv]
        dc_buses = lines[k + 1 + nconv:k + 1 + nconv + ndcbs]
        links = lines[k + 1 + nconv + ndcbs:k + 1 + nconv + ndcbs + ndcln]
        k += 1 + nconv + ndcbs + ndcln
        index = {int(b[0]): n for n, b in enumerate(dc_buses)}
        G = np.zeros((ndcbs, ndcbs))
        for link in links:
            i, j, g = index[int(link[0])], index[int(link[1])], 1.0 / float(link[3])
            G[i, i] += g
            G[j, j] += g
            G[i, j] -= g
            G[j, i] -= g
        at = {int(b[1]): index[int(b[0])] for b in dc_buses if int(b[1]) != 0}  # AC bus -> DC bus
        held = at[vconv]
        setvl = {int(c[0]): float(c[12]) for c in converters}
        V = np.full(ndcbs, setvl[vconv])
        free = [n for n in range(ndcbs) if n != held]
        for _ in range(100):
            I = np.zeros(ndcbs)
            for bus, p in setvl.items():
                if bus != vconv:
                    I[at[bus]] = p / V[at[bus]]  # kA into the DC network
            V[free] = np.linalg.solve(G[np.ix_(free, free)], I[free] - G[free, held] * V[held])
        I_net = G @ V
        for c in converters:
            bus, bridges, rc, xc, ebas, tr, tap = int(c[0]), int(c[1]), *map(float, c[4:9])
            assert rc == 0.0  # the angle equation below has no commutating resistance
            p = V[at[bus]] * I_net[at[bus]]
            e = stored[bus][0] * ebas * tr / tap
            drawn[bus] = (p, line_commutated_q(p, V[at[bus]], abs(I_net[at[bus]]), bridges, e, xc))
    return drawn


def impedance_factors(path):
    """{transformer name: factor} of the two-winding transformers whose record names an impedance
    correction table: the table's factor at the winding-1 angle (a phase shifter, COD 3) or ratio,
    interpolated linearly between its points."""
    tables = {}
    for t in records(path, "IMPEDANCE CORRECTION"):
        points = [float(x) for x in t[1:]]
        tables[int(t[0])] = (points[0::2], points[1::2])
    lines, factors, k = records(path, "TRANSFORMER"), {}, 0
    while k < len(lines):
        head, windings = lines[k], 2 if int(lines[k][2]) == 0 else 3
        winding1 = lines[k + 2]
        k += 2 + windings
        table = int(winding1[13])
        if table == 0:
            continue
        assert windings == 2
        x = float(winding1[2]) if abs(int(winding1[6])) == 3 else float(winding1[0])
        name = f"{head[0]}_{head[1]}_{head[3].strip(chr(39) + ' ')}"
        factors[name] = float(np.interp(x, *tables[table]))
    return factors


def two_terminal_q(path):
    """{load name: Q} of the converters of the file's two-terminal DC lines (control mode 1, power
    set at the rectifier): the DC current and voltages as the import sets them, the reactive
    power from the converters' firing and overlap angles at the bus records' voltages. The
    commutating resistances (RC, at most 0.012 ohm here) and series capacitors (XCAP, 2 ohm at
    bus 3021) are left out: the stored state agrees without them."""
    stored, _ = stored_state(path)
    lines, q = records(path, "TWO-TERMINAL DC"), {}
    for k in range(0, len(lines), 3):
        line, rectifier, inverter = lines[k:k + 3]
        mdc, rdc, setvl, vschd, rcomp = int(line[1]), float(line[2]), float(line[3]), float(line[4]), float(line[6])
        assert mdc == 1 and setvl > 0
        a = rdc - rcomp
        i_d = (-vschd + np.sqrt(vschd ** 2 + 4 * a * setvl)) / (2 * a)
        vdi = vschd - rcomp * i_d
        name = f"{rectifier[0]}_{inverter[0]}_1"
        for end, c, vd in (("rectifier", rectifier, vdi + rdc * i_d), ("inverter", inverter, vdi)):
            bus, bridges, xc, ebas, tr, tap = int(c[0]), int(c[1]), *map(float, c[5:9])
            e = stored[bus][0] * ebas * tr / tap
            q[f"{name}_{end}"] = line_commutated_q(vd * i_d, vd, i_d, bridges, e, xc)
    return q


CASE3_V30_DIFFERENCES = ("multi-terminal DC", "power-factor converter", "impedance correction",
                         "series FACTS sending end", "two-terminal DC reactive power")


def take_out_case3_v30_differences(grid, path, stored, leave_in=None):
    """What t_psse_case3_v30.raw's records mean to PSS/E and the import models otherwise, replaced
    from the records (and the stored voltages where a converter's reactive power depends on them),
    but for `leave_in`:
    - the multi-terminal DC line (converters at buses 401, 402, 212 and 213), which the import
      skips: its converters become loads;
    - the VSC converter at bus 3005 in power-factor mode (ACSET 0.95), which the import holds at
      1.0 p.u.: it draws |DCSET| tan(acos 0.95) MVAr instead;
    - the impedance correction tables, which the import does not apply: the three transformers
      that name one get the table's factor;
    - the series FACTS device 153-155 in mode 1, whose sending end the import takes at QDES: it is
      the scheduled flow at bus 155 carried back to bus 153, Im((PDES + j QDES) V153 / V155);
    - the two-terminal DC converters' reactive power, which the import takes with
      cos phi = Vd / Vd0: from their firing and overlap angles instead."""
    node = {n.secondary_id: n for n in grid.calculation_nodes}
    if leave_in != "multi-terminal DC":
        converters = multi_terminal_converters(path, stored)
        assert sorted(converters) == [212, 213, 401, 402]
        # The rectifiers draw what the units of their otherwise empty swing buses give.
        assert converters[401][0] == pytest.approx(321.0) and converters[213][0] == pytest.approx(-303.8)
        for bus, (p, q) in converters.items():
            grid.addLoad(tv.Load(name=f"multi-terminal converter {bus}", calc_node=node[str(bus)], P=p, Q=q))
    if leave_in != "power-factor converter":
        [vsc] = [c for c in records(path, "VOLTAGE SOURCE CONVERTER") if c[0][0] != "'" and int(c[2]) == 2]
        assert (int(vsc[0]), float(vsc[3]), float(vsc[4])) == (3005, -209.0, 0.95)
        [unit] = [g for g in grid.generators if g.name == "3005_3008_1_3005"]
        unit.setAllActive(0)
        q = abs(float(vsc[3])) * np.tan(np.arccos(float(vsc[4])))
        grid.addLoad(tv.Load(name="power-factor converter", calc_node=node["3005"], P=0.0, Q=q))
    if leave_in != "impedance correction":
        factors = impedance_factors(path)
        assert factors == pytest.approx({"152_3021_T4": 0.98, "3008_3018_11": 1.01, "203_202_T7": 1.000715})
        for t in grid.transformers_2w_full:
            if t.name in factors:
                t.r *= factors[t.name]
                t.x *= factors[t.name]
    if leave_in != "series FACTS sending end":
        [facts] = [f for f in records(path, "FACTS CONTROL DEVICE") if int(f[2]) != 0]
        v_from, v_to = (stored[int(facts[b])][0] * np.exp(1j * np.radians(stored[int(facts[b])][1])) for b in (1, 2))
        sending = complex(float(facts[4]), float(facts[5])) * v_from / v_to
        [load] = [l for l in grid.loads if l.name == "153_155_2_flow_from"]
        assert load.Q[0] == 40.0
        load.setAllQ(sending.imag)
    if leave_in != "two-terminal DC reactive power":
        q = two_terminal_q(path)
        assert len(q) == 4
        for l in grid.loads:
            if l.name in q:
                l.setAllQ(q.pop(l.name))
        assert q == {}


@needs_raw
@pytest.mark.parametrize("leave_in", [None, *CASE3_V30_DIFFERENCES])
def test_case3_v30_agrees_once_what_the_engine_models_otherwise_is_taken_out(leave_in):
    """With all five differences taken out the stored state is reproduced; each one left in keeps
    it out of reach."""
    path = RAW / "public" / "t_psse_case3_v30.raw"
    stored, swing = stored_state(path)
    grid = tv.openFile(path)
    take_out_case3_v30_differences(grid, path, stored, leave_in)
    worst_vm, worst_va = worst_gaps(grid, stored, swing)
    agrees = worst_vm[0] < VM_TOL and worst_va[0] < VA_TOL
    assert agrees == (leave_in is None), (worst_vm, worst_va)


@needs_raw
@pytest.mark.parametrize("solver", ["NR", "IWAMOTO", "LM"])
def test_case3_v30_converges_tightly_with_its_constant_current_and_admittance_load(solver):
    """Bus 152 holds 1.8 GW of constant-current and constant-admittance load: Newton's Jacobian
    takes its voltage dependence, so each Newton method converges to 1e-10 with reactive limits
    switching (without it Newton-Raphson stalled at 2.2e-9)."""
    grid = tv.openFile(RAW / "public" / "t_psse_case3_v30.raw")
    options = tv.PowerFlowOptions(solver_type=getattr(tv.SolverType, solver), retry_with_other_methods=False,
                                  tolerance=1e-10, max_iter=50,
                                  control_q_mode=tv.ReactivePowerControlMode.Direct)
    r = tv.runPowerFlow(grid, options, mute_pg_bar=True)
    assert r.converged == [True], list(r.logger)
