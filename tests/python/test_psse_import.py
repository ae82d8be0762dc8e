"""PSS/E RAW cases opened with openFile: the grid they give and its power flow."""

import os
import pathlib

import re

import numpy as np
import pytest

import tarvikpa as tv


def raw_folder():
    """The shared RAW files: raw/ under TARVIK_SHARED_DATA, else ../shared/data/raw beside the repository."""
    shared = os.environ.get("TARVIK_SHARED_DATA")
    if shared:
        return pathlib.Path(shared) / "raw"
    return pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "data" / "raw"


RAW = raw_folder()
needs_raw = pytest.mark.skipif(
    not RAW.is_dir(), reason=f"PSS/E test files not found at {RAW} (set TARVIK_SHARED_DATA or keep shared/ beside the repository)"
)

LIMITS_OFF = tv.PowerFlowOptions(tolerance=1e-11, max_iter=30)


def solve(grid):
    results = tv.runPowerFlow(grid, LIMITS_OFF, mute_pg_bar=True)
    assert results.converged == [True]
    return results


def voltages(grid, results):
    """Complex voltages by bus number, angles relative to the slack."""
    V = np.asarray(results.voltage[0])
    slack = [i for i, n in enumerate(grid.calculation_nodes) if n.slack]
    assert len(slack) == 1
    V = V * np.exp(-1j * np.angle(V[slack[0]]))
    return {n.secondary_id: V[i] for i, n in enumerate(grid.calculation_nodes)}


@pytest.fixture(scope="module")
def case14_reference():
    pp = pytest.importorskip("pandapower")
    import pandapower.networks as pn

    net = pn.case14()
    pp.runpp(net, calculate_voltage_angles=True, enforce_q_lims=False, tolerance_mva=1e-12)
    V = net.res_bus.vm_pu.values * np.exp(1j * np.deg2rad(net.res_bus.va_degree.values))
    V = V * np.exp(-1j * np.angle(V[0]))
    return {str(k + 1): v for k, v in enumerate(V)}


def open_text(tmp_path, text, name="case.raw", nt=1):
    path = tmp_path / name
    path.write_text(text)
    return tv.openFile(str(path), nt)


# ---- the IEEE 14-bus grid ---------------------------------------------------------------------


@needs_raw
def test_ieee14_gives_the_grid_of_the_file():
    grid = tv.openFile(str(RAW / "IEEE_14_bus.raw"), 1)
    assert grid.name == "IEEE_14_bus.raw"
    assert grid.Sbase == 100.0
    assert grid.Fbase == 60.0
    nodes = grid.calculation_nodes
    assert len(nodes) == 14
    assert [n.secondary_id for n in nodes if n.slack] == ["1"]
    assert nodes[0].name == "Bus 1"
    assert (len(grid.loads), len(grid.generators), len(grid.ac_lines)) == (11, 5, 17)
    ratios = [t.getTapModuleAt(0) for t in grid.transformers_2w_full]
    np.testing.assert_allclose(ratios, [0.978, 0.969, 0.932], rtol=0, atol=1e-15)
    [capacitor] = grid.capacitors
    assert capacitor.calc_node[0].secondary_id == "9"
    assert capacitor.B[0] == 19.0


@needs_raw
@pytest.mark.parametrize(
    "file", ["IEEE_14_bus.raw", "IEEE_14_bus_rev35.raw", "IEEE_14_bus_whitespaceAsDelimiter.raw", "case14.raw"]
)
def test_ieee14_files_solve_as_pandapower(file, case14_reference):
    grid = tv.openFile(str(RAW / file), 1)
    V = voltages(grid, solve(grid))
    worst = max(abs(V[k] - v) for k, v in case14_reference.items())
    # case14.raw holds 1e-7 resistances where the others hold 0: 3e-8 p.u.
    assert worst < 1e-6


# ---- equivalent files -------------------------------------------------------------------------


def split_sections(text):
    """The three head lines and the data lines of each section (revision 33: bus, load, fixed
    shunt, generator, branch, transformer, ...), each section's end marker kept with it."""
    lines = text.splitlines()
    head, rest = lines[:3], lines[3:]
    sections, current = [], []
    for line in rest:
        current.append(line)
        if line.strip().startswith("0 /") or line.strip() == "Q":
            sections.append(current)
            current = []
    sections.append(current)
    return head, sections


def join_sections(head, sections):
    return "\n".join(head + [line for s in sections for line in s]) + "\n"


def fields(line):
    return [f.strip() for f in line.split(",")]


BUS, LOAD, FIXED_SHUNT, GENERATOR, BRANCH, TRANSFORMER = range(6)


def edit(text, change):
    head, sections = split_sections(text)
    change(head, sections)
    return join_sections(head, sections)


def set_field(line, k, value):
    f = line.split(",")
    f[k] = f" {value!r}" if not isinstance(value, str) else f" {value}"
    return ",".join(f)


def transformer_records(sections):
    """Start positions of the 4-line records in the transformer section."""
    body = sections[TRANSFORMER]
    return list(range(0, len(body) - 1, 4))


def find_transformer(sections, i, j):
    body = sections[TRANSFORMER]
    for start in transformer_records(sections):
        f = fields(body[start])
        if (f[0], f[1]) == (str(i), str(j)):
            return start
    raise KeyError((i, j))


def base_200(head, sections):
    head[0] = head[0].replace("100.00", "200.00", 1)
    body = sections[BRANCH]
    for k, line in enumerate(body[:-1]):
        f = fields(line)
        line = set_field(line, 3, 2 * float(f[3]))
        line = set_field(line, 4, 2 * float(f[4]))
        body[k] = set_field(line, 5, float(f[5]) / 2)
    tr = sections[TRANSFORMER]
    for start in transformer_records(sections):
        r, x, sb = fields(tr[start + 1])
        tr[start + 1] = f"{2 * float(r)!r}, {2 * float(x)!r}, {sb}"


def shunt_into_branch(head, sections):
    sections[FIXED_SHUNT] = sections[FIXED_SHUNT][-1:]
    body = sections[BRANCH]
    for k, line in enumerate(body[:-1]):
        if fields(line)[:2] == ["9", "10"]:
            body[k] = set_field(line, 10, 0.19)


def transformer_4_7(change_record):
    def change(head, sections):
        start = find_transformer(sections, 4, 7)
        change_record(sections[TRANSFORMER], start)

    return change


@transformer_4_7
def cw2_in_kv(tr, s):
    tr[s] = set_field(tr[s], 4, "2")
    tr[s + 2] = set_field(tr[s + 2], 0, 0.978 * 138.0)
    tr[s + 3] = set_field(tr[s + 3], 0, 138.0)


@transformer_4_7
def cw3_with_nomv(tr, s):
    tr[s] = set_field(tr[s], 4, "3")
    line = set_field(tr[s + 2], 0, 0.978 * 138.0 / 150.0)
    tr[s + 2] = set_field(line, 1, 150.0)


@transformer_4_7
def winding_2_ratio(tr, s):
    r, x, sb = fields(tr[s + 1])
    tr[s + 1] = f"{r}, {float(x) / 1.05**2!r}, {sb}"
    tr[s + 2] = set_field(tr[s + 2], 0, 0.978 * 1.05)
    tr[s + 3] = set_field(tr[s + 3], 0, 1.05)


EQUIVALENTS = {
    "SBASE 200, R and X doubled, B halved": base_200,
    "bus-9 shunt as BI of branch 9-10": shunt_into_branch,
    "CW 2, ratios in kV": cw2_in_kv,
    "CW 3 with NOMV 150 kV on the 138 kV bus": cw3_with_nomv,
    "WINDV2 1.05, WINDV1 and X scaled": winding_2_ratio,
}


@needs_raw
@pytest.mark.parametrize("what", list(EQUIVALENTS))
def test_equivalent_files_give_equal_voltages(what, tmp_path, case14_reference):
    text = (RAW / "IEEE_14_bus.raw").read_text()
    original = voltages(*(lambda g: (g, solve(g)))(open_text(tmp_path, text, "a.raw")))
    edited_text = edit(text, EQUIVALENTS[what])
    assert edited_text != text
    grid = open_text(tmp_path, edited_text, "b.raw")
    V = voltages(grid, solve(grid))
    assert max(abs(V[k] - original[k]) for k in original) < 1e-9


@needs_raw
def test_a_three_winding_record_equals_its_star_of_two_winding_records(tmp_path, capfd):
    """Bus 7 of the IEEE 14-bus grid is the star point of a transformer 4-9-8."""
    text = (RAW / "IEEE_14_bus.raw").read_text()

    def two_winding_star(head, sections):
        # Lines 7-8 and 7-9 as transformers 8-7 and 9-7 of ratio 1.
        body = sections[BRANCH]
        sections[BRANCH] = [line for line in body if fields(line)[:2] not in (["7", "8"], ["7", "9"])]
        for bus, x in (("8", "0.17615"), ("9", "0.11001")):
            sections[TRANSFORMER][-1:-1] = [
                f"{bus}, 7, 0,'1 ',1,1,1,0.0,0.0,2,'',1",
                f"0.00000, {x}, 100.00",
                "1.00000, 0.000, 0.000, 0.00",
                "1.00000, 0.000",
            ]

    def three_winding(head, sections):
        sections[BUS] = [line for line in sections[BUS] if fields(line)[0] != "7"]
        sections[BRANCH] = [line for line in sections[BRANCH] if fields(line)[:2] not in (["7", "8"], ["7", "9"])]
        body = sections[TRANSFORMER]
        start = find_transformer(sections, 4, 7)
        del body[start : start + 4]
        body[-1:-1] = [
            "4, 9, 8,'1 ',1,1,1,0.0,0.0,2,'',1",
            "0.00000, 0.31913, 100.0, 0.00000, 0.28616, 100.0, 0.00000, 0.38527, 100.0, 1.0, 0.0",
            "0.97800, 0.000, 0.000, 0.00",
            "1.00000, 0.000, 0.000, 0.00",
            "1.00000, 0.000, 0.000, 0.00",
        ]

    star = open_text(tmp_path, edit(text, two_winding_star), "star.raw")
    assert len(star.transformers_2w_full) == 5
    V_star = voltages(star, solve(star))
    grid = open_text(tmp_path, edit(text, three_winding), "3w.raw")
    assert [n.secondary_id for n in grid.calculation_nodes][-1] == "4_9_8_1"
    assert [t.name for t in grid.transformers_2w_full][-3:] == ["4_9_8_1_1", "4_9_8_1_2", "4_9_8_1_3"]
    V = voltages(grid, solve(grid))
    V["7"] = V.pop("4_9_8_1")
    assert V.keys() == V_star.keys()
    assert max(abs(V[k] - V_star[k]) for k in V) < 1e-9


# ---- every shared file ------------------------------------------------------------------------

# nodes (buses and three-winding star points), loads, generators, capacitors, capacitor banks,
# AC lines, two-winding transformers (lines between different voltages), full transformers
# (two-winding records and three windings per three-winding record), HVDC links, UPFCs; then
# the messages of the conversion. A transformer's magnetising admittance is a capacitor of its
# own at its winding-1 bus. A VSC line is an HVDC link with a unit per converter and a load of its
# losses; a two-terminal line is a load per converter.
FILES = {
    "ExampleVersion32.raw": (
        (8, 2, 2, 1, 1, 3, 0, 4, 0, 0),
        ["Branch 3_3_1 joins bus 3 to itself: skipped",
         "Swing bus 1 has no unit in service: held at its VM 1.02 p.u. and its VA 0 deg by the unit 1_swing"],
    ),
    "IEEE_14_bus.raw": ((14, 11, 5, 1, 0, 17, 0, 3, 0, 0), []),
    "IEEE_14_bus_rev35.raw": ((14, 11, 5, 1, 0, 17, 0, 3, 0, 0), []),
    "IEEE_14_bus_whitespaceAsDelimiter.raw": ((14, 11, 5, 1, 0, 17, 0, 3, 0, 0), []),
    "IEEE_14_bus_completed.raw": (
        # The shunt FACTS devices at buses 5 and 7 hold their voltages as units.
        (14, 17, 11, 1, 0, 17, 0, 3, 2, 0),
        ["VSC converter 7_9_1_7: AC control mode 2 (power factor) is taken as voltage control at 1.0 p.u.",
         "skipped 2 records of induction machine: the grid model has no induction machines"],
    ),
    "IEEE_14_bus_completed_rev35.raw": (
        # The shunt FACTS devices at buses 5 and 7 hold their voltages as units.
        (14, 17, 11, 1, 0, 17, 0, 3, 2, 0),
        ["VSC converter 7_9_1_7: AC control mode 2 (power factor) is taken as voltage control at 1.0 p.u.",
         "skipped 2 records of induction machine: the grid model has no induction machines"],
    ),
    # Magnetising admittances are the transformers' own: no capacitors for them.
    "RawCaseWithSpecialCharacters.raw": ((8, 5, 4, 0, 0, 2, 0, 5, 0, 0), []),
    "case14.raw": ((14, 11, 5, 0, 1, 17, 0, 3, 0, 0), []),
    "case5.raw": (
        (5, 3, 5, 0, 0, 5, 0, 4, 0, 0),
        ["Transformer 4_3_1: CW 0 read as 1", "Transformer 3_4_2: CZ 0 read as 1", "Transformer 3_4_2: CM 0 read as 1"],
    ),
    "frankenstein_70.raw": (
        (10, 8, 10, 1, 2, 3, 0, 5, 1, 0),
        ["FACTS device 1008_1009_1 (MODE 1): held as its scheduled flow 0 MW + j0 MVAr from bus 1008 to bus 1009 "
         "(two injections) and a unit holding bus 1008 at 1.03376 p.u.",
         "Swing bus 1001 has no unit in service: held at its VM 1 p.u. and its VA 0 deg by the unit 1001_swing"],
    ),
    "three_winding_test.raw": ((8, 1, 2, 0, 0, 0, 0, 15, 0, 0), []),
    "case4_3wtf_vnom0_cw2.raw": ((4, 1, 1, 0, 0, 0, 0, 3, 0, 0), []),
    "case4_3wtf_vnom0_cw3.raw": ((4, 1, 1, 0, 0, 0, 0, 3, 0, 0), []),
    "two-terminal-hvdc_test.raw": ((2, 3, 1, 0, 0, 1, 0, 0, 0, 0), []),
    # The branch between its 230 and 345 kV buses is a per-unit pi, not a transformer.
    "vsc-hvdc_test.raw": ((2, 2, 3, 0, 0, 1, 0, 0, 1, 0), []),
    "parser_test_a.raw": ((2, 0, 0, 0, 0, 0, 0, 0, 0, 0), []),
    "parser_test_defaults.raw": (
        (4, 3, 4, 1, 1, 1, 0, 3, 1, 0),
        ["VSC DC line 1_2_1: no DC current carries 1 MW at 1 kV over RDC 1 ohm; imported out of service"],
    ),
}


def counts(g):
    return (
        len(g.calculation_nodes),
        len(g.loads),
        len(g.generators),
        len(g.capacitors),
        len(g.capacitor_banks),
        len(g.ac_lines),
        len(g.transformers_2w),
        len(g.transformers_2w_full),
        len(g.hvdc_lines),
        len(g.upfc),
    )


@needs_raw
def test_every_shared_file_opens_with_its_devices(capfd):
    assert sorted(p.name for p in RAW.glob("*.raw")) == sorted(
        list(FILES) + ["parser_test_c.raw", "parser_test_j.raw"]
    )
    for name, (expected, messages) in FILES.items():
        grid = tv.openFile(str(RAW / name), 1)
        assert counts(grid) == expected, name
        printed = capfd.readouterr().out
        for message in messages:
            assert f"Warning: {message}\n" in printed, name
    with pytest.raises(RuntimeError, match=r"^No buses in the \.raw file! :\( \(in the file '.*parser_test_c\.raw'\)$"):
        tv.openFile(str(RAW / "parser_test_c.raw"), 1)
    with pytest.raises(ValueError, match=r"\(line 5\) \(in the file '.*parser_test_j\.raw'\)$"):
        tv.openFile(str(RAW / "parser_test_j.raw"), 1)


@needs_raw
@pytest.mark.parametrize("nt, steps", [(24, 24), (0, 1)])
def test_time_steps_of_every_object(nt, steps):
    grid = tv.openFile(str(RAW / "IEEE_14_bus_completed.raw"), nt)
    assert grid.time_steps == steps
    objects = [
        o
        for lst in (grid.calculation_nodes, grid.loads, grid.generators, grid.capacitors, grid.ac_lines,
                    grid.transformers_2w_full, grid.hvdc_lines, grid.areas)
        for o in lst
    ]
    assert {o.time_steps for o in objects} == {steps}
    assert all(len(load.P) == steps and load.P[-1] == load.P[0] for load in grid.loads)


# ---- small cases ------------------------------------------------------------------------------

HEAD = "0, 100, 33, 0, 0, 50\nT1\nT2\n"


def test_a_branch_to_a_missing_bus_names_it(tmp_path):
    with pytest.raises(IndexError, match=r"^invalid map<K, T> key: Branch 1_99_1: bus 99 not found \(in the file '.*case\.raw'\)$"):
        open_text(tmp_path, HEAD + "1,'a',110,3\n0 / BEGIN BRANCH DATA\n1,99,'1',0.01,0.1\n0\n")


def test_a_grid_path_names_the_circuit_by_its_file(tmp_path):
    grid = open_text(tmp_path, HEAD + "1,'a',110,3\nQ\n", "north grid.RAW")
    assert grid.name == "north grid.RAW"


def newton_raphson(Y, V0, S_load, slack=0):
    """Plain Newton-Raphson with a numerical Jacobian; PQ buses with consumption S_load(|V|)."""
    n = len(V0)
    pq = [k for k in range(n) if k != slack]
    x = np.concatenate([np.angle(V0[pq]), np.abs(V0[pq])])

    def voltage(x):
        V = V0.copy()
        V[pq] = x[len(pq):] * np.exp(1j * x[: len(pq)])
        return V

    def mismatch(x):
        V = voltage(x)
        S = V * np.conj(Y @ V) + S_load(np.abs(V))
        return np.concatenate([S[pq].real, S[pq].imag])

    for _ in range(30):
        f = mismatch(x)
        if np.max(np.abs(f)) < 1e-13:
            return voltage(x)
        J = np.empty((len(x), len(x)))
        for k in range(len(x)):
            dx = np.zeros_like(x)
            dx[k] = 1e-7
            J[:, k] = (mismatch(x + dx) - mismatch(x - dx)) / 2e-7
        x = x - np.linalg.solve(J, f)
    raise AssertionError("no convergence")


def test_a_zip_load_consumes_as_psse_describes_it(tmp_path):
    """PSS/E: IQ > 0 and YQ < 0 are inductive. Consumption in MVA:
    S = PL + jQL + (IP + jIQ)|V| + (YP - jYQ)|V|^2."""
    PL, QL, IP, IQ, YP, YQ = 40.0, 10.0, 20.0, 15.0, 10.0, -25.0
    grid = open_text(
        tmp_path,
        HEAD
        + "1,'a',110,3\n2,'b',110\n"
        + f"0 / BEGIN LOAD DATA\n2,'1',1,1,1,{PL},{QL},{IP},{IQ},{YP},{YQ}\n"
        + "0 / BEGIN BRANCH DATA\n1,2,'1',0.02,0.1,0.0\n0\nQ\n",
    )
    V = np.asarray(solve(grid).voltage[0])
    y = 1 / (0.02 + 0.1j)
    Y = np.array([[y, -y], [-y, y]])

    def consumption(vm):
        S = (PL + 1j * QL + (IP + 1j * IQ) * vm + (YP - 1j * YQ) * vm**2) / 100.0
        S[0] = 0.0
        return S

    expected = newton_raphson(Y, np.array([1.0 + 0j, 1.0 + 0j]), consumption)
    np.testing.assert_allclose(V, expected, rtol=0, atol=1e-9)
    assert abs(V[1]) < 0.95  # the inductive parts pull the voltage down


def test_a_repeated_bus_number_names_it_and_both_lines(tmp_path):
    text = HEAD + "1,'a',110,3\n2,'b',110\n3,'c',110\n2,'again',110\n0 / BEGIN BRANCH DATA\n1,2,'1',0.01,0.1\n0\n"
    with pytest.raises(ValueError, match=r"^Bus number 2 is repeated: lines 5 and 7 \(in the file '.*case\.raw'\)$"):
        open_text(tmp_path, text)


RAW_FAULTS = [
    # (text, kind, the message as the reader words it)
    ("x, 100, 33\nT1\nT2\n1\n", ValueError,
     r"not a PSS/E RAW file: line 1 should be the case identification \(IC, SBASE, REV, XFRRAT, NXFRAT, "
     r"BASFRQ: numbers\), it reads 'x, 100, 33'"),
    ("0, 100, 29\nT1\nT2\n1,'a'\n", RuntimeError, r"PSS/E revision 29 not supported"),
    ("@!\n", RuntimeError, r"No case identification in the \.raw file"),
    (HEAD + "0 / END OF BUS DATA\n", RuntimeError, r"No buses in the \.raw file! :\("),
    (HEAD + "1,'a\n0\n", ValueError, r"unterminated quote \(line 4\)"),
    (HEAD + "1\n0 / BEGIN TRANSFORMER DATA\n1,2,0\n0.1,0.2\n1.0\n", RuntimeError,
     r"The file ends inside the transformer record that starts at line 6: it has 3 of its 4 lines"),
    (HEAD + "1,'a',110,3\n0 / BEGIN BRANCH DATA\n1,2,'1',0.01,0.1\n", RuntimeError,
     r"The file ends inside the branch data, after line 6: a section ends with a line 0 and the data with Q; "
     r"the file seems cut short"),
    (HEAD + "1,'a',110,3\n0 / BEGIN BRANCH DATA\n1,99,'1',0.01,0.1\n0\n", IndexError, r"invalid map<K, T> key: Branch 1_99_1: bus 99 not found"),
    (HEAD + "1,'a',110,3\n1,'b',110\n0\n", ValueError, r"Bus number 1 is repeated: lines 4 and 5"),
]


@pytest.mark.parametrize("text, kind, message", RAW_FAULTS)
@pytest.mark.parametrize("name", ["case.raw", "my grid.RAW"])
def test_raw_errors_name_the_file_once_after_their_own_words(tmp_path, text, kind, message, name):
    path = tmp_path / name
    with pytest.raises(kind) as caught:
        open_text(tmp_path, text, name)
    assert re.fullmatch(message + " " + re.escape(f"(in the file '{path}')"), str(caught.value)), str(caught.value)


def test_a_raw_path_that_is_no_file_is_named_once(tmp_path):
    (tmp_path / "folder.raw").mkdir()
    with pytest.raises(RuntimeError) as caught:
        tv.openFile(str(tmp_path / "folder.raw"), 1)
    assert str(caught.value).count(str(tmp_path / "folder.raw")) == 1, str(caught.value)


# ---- units without a reactive range -----------------------------------------------------------

LIMITS_ON = tv.PowerFlowOptions(tolerance=1e-11, max_iter=30, control_q_mode=tv.ReactivePowerControlMode.Direct,
                                retry_with_other_methods=False)


def two_bus_case(unit):
    """Slack bus 1, bus 2 with a 30 + j10 MVA load and the given generator line."""
    return (HEAD + "1,'a',110,3\n2,'b',110,2\n0 / BEGIN LOAD DATA\n2,'1',1,1,1,30.0,10.0\n"
            + "0 / BEGIN FIXED SHUNT DATA\n0 / BEGIN GENERATOR DATA\n1,'1',0.0,0.0,999.0,-999.0,1.0\n" + unit
            + "\n0 / BEGIN BRANCH DATA\n1,2,'1',0.02,0.1,0.0\n0\nQ\n")


@pytest.mark.parametrize("solver", [tv.SolverType.NR, tv.SolverType.IWAMOTO, tv.SolverType.LM])
@pytest.mark.parametrize("q", [0.0, 8.0, -5.0])
def test_a_unit_with_qmin_equal_to_qmax_injects_that_q_as_a_pq_bus(tmp_path, solver, q):
    # QG, QT, QB = q and VS 1.05: the bus cannot hold 1.05 without reactive range.
    grid = open_text(tmp_path, two_bus_case(f"2,'1',20.0,{q},{q},{q},1.05"))
    options = tv.PowerFlowOptions(solver_type=solver, tolerance=1e-11, max_iter=40,
                                  control_q_mode=tv.ReactivePowerControlMode.Direct,
                                  retry_with_other_methods=False)
    results = tv.runPowerFlow(grid, options, mute_pg_bar=True)
    assert results.converged == [True]
    S2 = results.Scalc[0][1] + (30 + 10j)  # the unit's injection, MVA
    assert S2 == pytest.approx(20 + 1j * q, abs=1e-7)
    # The same grid with the unit as a negative PQ load.
    twin = open_text(tmp_path, two_bus_case("").replace(
        "2,'1',1,1,1,30.0,10.0", f"2,'1',1,1,1,{30.0 - 20.0},{10.0 - q}"), "twin.raw")
    V_twin = solve(twin).voltage[0]
    np.testing.assert_allclose(results.voltage[0], V_twin, rtol=0, atol=1e-9)
    assert abs(abs(results.voltage[0][1]) - 1.05) > 1e-3


def test_a_unit_with_a_reactive_range_still_holds_its_voltage(tmp_path):
    grid = open_text(tmp_path, two_bus_case("2,'1',20.0,0.0,200.0,-200.0,1.05"))
    results = tv.runPowerFlow(grid, LIMITS_ON, mute_pg_bar=True)
    assert results.converged == [True]
    assert abs(results.voltage[0][1]) == pytest.approx(1.05, abs=1e-12)
    assert 50 < (results.Scalc[0][1] + (30 + 10j)).imag < 200


# ---- transformer conversion --------------------------------------------------------------------

# T1 of frankenstein_70.raw: 13.8 kV to 87 kV, CW = CZ = CM = 1, winding voltages 13.8 and 34.5 kV
# (the second far from its bus's 87 kV), ratios 1.0 and 1.0, MAG1 = 1.0 p.u.
T1 = (HEAD + "1,'A',13.8,3\n2,'B',87.0\n0 / BEGIN TRANSFORMER DATA\n"
      "1,2,0,'1 ',1,1,1,1.0,0.0,2,'T1',1\n1.0E-7,0.3668,100.0\n1.0,13.8,0.0,28.0\n1.0,34.5\n0\nQ\n")


def test_a_transformer_admittance_is_the_psse_two_port_with_its_magnetising_admittance(tmp_path):
    """PSS/E: bus I --Ym-- [t1:1] -- Z -- [1:t2] -- bus J, Ym to ground at the winding-1 bus."""
    cases = {
        "T1": (T1, 1.0, 1.0, 1.0 + 0j),
        "ratios 1.05 and 0.98, Ym = 0.01 - 0.05j": (
            T1.replace("1,1,1,1.0,0.0,2", "1,1,1,0.01,-0.05,2").replace("1.0,13.8,0.0", "1.05,13.8,0.0")
            .replace("1.0,34.5", "0.98,34.5"), 1.05, 0.98, 0.01 - 0.05j),
    }
    for what, (text, t1, t2, Ym) in cases.items():
        grid = open_text(tmp_path, text)
        nc = tv.compileAt(grid)
        Y = nc.getAdmittances(nc.getConnectivity()).Ybus.toarray()
        y = 1 / (1e-7 + 0.3668j)
        expected = np.array([[y / t1**2 + Ym, -y / (t1 * t2)], [-y / (t1 * t2), y / t2**2]])
        np.testing.assert_allclose(Y, expected, rtol=1e-12, atol=1e-12, err_msg=what)
        [tr] = grid.transformers_2w_full
        assert tr.getTapModuleAt(0) == pytest.approx(t1 / t2, abs=1e-15)


@needs_raw
def test_frankenstein_t1_magnetises_its_winding_1_bus_and_shows_its_own_ratio():
    grid = tv.openFile(str(RAW / "frankenstein_70.raw"), 1)
    [t1] = [t for t in grid.transformers_2w_full if t.name == "1001_1004_1"]
    assert t1.calc_node_from[0].secondary_id == "1001"
    assert (t1.magnetizing_g, t1.magnetizing_b) == (1.0, 0.0)  # 1.0 p.u. on 100 MVA
    assert not [c for c in grid.capacitors if c.name == "1001_1004_1"]
    options = tv.PowerFlowOptions(max_iter=30, retry_with_other_methods=False)
    results = tv.runPowerFlow(grid, options, mute_pg_bar=True)
    k = list(results.branch_names).index("1001_1004_1")
    assert results.tap_module[0][k] == 1.0


def test_a_power_flow_that_does_not_converge_says_so_in_its_log(tmp_path):
    # 1000 MW over j0.5 from a 1.0 p.u. bus: no state carries it.
    grid = open_text(tmp_path, HEAD + "1,'a',110,3\n2,'b',110\n0\n2,'1',1,1,1,1000,0\n0\n0\n"
                               "1,'1',0,0,9999,-9999,1.0\n0\n1,2,'1',0,0.5,0\n0\nQ\n")
    options = tv.PowerFlowOptions(max_iter=30, retry_with_other_methods=False)
    results = tv.runPowerFlow(grid, options, mute_pg_bar=True)
    assert results.converged == [False]
    assert any("did not converge" in line for line in results.logger), results.logger
