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
                      "peer finds 1.00204 p.u. as we do (elsewhere it is 0.03 p.u. off at bus 1201)",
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
    "t_psse_case3_v30.raw": "cause not found: the 43 buses solve as one island (to 1e-8; at 1e-10 Newton stalls at "
                            "2e-9) but 0.049 p.u. away from the stored state at bus 213; the file's two-terminal "
                            "and VSC DC links, FACTS devices and four swing buses are what the other files lack",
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
