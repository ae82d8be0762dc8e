"""The public RAW files store a solved state in their bus records (VM, VA): a power flow of the case
as PSS/E solves it (reactive limits applied, switched shunts at their initial value, no tap or
shunt adjustment) must reproduce it, to 1e-3 p.u. in magnitude and 0.1 degree in angle at every
bus (angles relative to the swing bus). A file that does not is marked with the modelling
difference that explains the gap."""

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
    "240busWECC_2018_PSS_fixedshunt_v34.raw": "0.056 p.u. at bus 6304 and 37 degrees at bus 1003 off the stored "
                                              "state: cause not found yet",
    "IEEE300Bus.raw": "1.8e-3 p.u. at bus 224 off the stored state (the peer is 0.03 p.u. off at bus 1201): "
                      "cause not found yet",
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
    "remoteControl.raw": "a unit regulates a remote bus (IREG), which the engine does not model: 0.24 p.u. off at "
                         "bus 6, where the peer reproduces the stored state",
    "twoTerminalDc.raw": "buses 8 and 9 hang on the two-terminal DC link alone, which holds no voltage: they are "
                         "de-energised (the peer does not solve them either), while the stored state has them "
                         "energised",
    "two_winding_mag_test.raw": "the transformer's magnetising data: 0.093 p.u. off the stored state at bus 1 "
                                "(the peer is 6.7e-3 p.u. from ours and 0.1 p.u. from the stored state)",
    "t_psse_case3_v30.raw": "as imported the grid falls apart into islands without a swing bus (its two-terminal "
                            "and VSC DC links and FACTS devices join no AC buses), one of which does not converge",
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
    assert worst_vm[0] < VM_TOL and worst_va[0] < VA_TOL, (worst_vm, worst_va)
