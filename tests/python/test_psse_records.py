"""PSS/E records read as PSS/E reads them: one test per fault seen on real files, each on the
smallest file that shows it (the cases/ files, or a few lines written here), and every shared
file opened with every record imported or named in a message, counted against pypowsybl."""

import math

import numpy as np
import pytest

import tarvikpa as tv
from test_psse_import import RAW, needs_raw, open_text

CASES = RAW / "cases"
PUBLIC = RAW / "public"
OPTIONS = tv.PowerFlowOptions(tolerance=1e-11, max_iter=30, retry_with_other_methods=False)


def solve(grid, options=OPTIONS):
    results = tv.runPowerFlow(grid, options, mute_pg_bar=True)
    assert results.converged == [True], results.logger
    return results


def vm(grid, results):
    return {n.secondary_id: abs(v) for n, v in zip(grid.calculation_nodes, results.voltage[0])}


def by_id(items, ident):
    [item] = [i for i in items if i.secondary_id == ident]
    return item


# ---- 1. a negative J marks the metered end ----------------------------------------------------

@needs_raw
def test_a_negative_j_is_the_same_branch_metered_at_j(capfd):
    grid = tv.openFile(str(CASES / "F5_negative_j.raw"), 1)
    [line] = grid.ac_lines
    assert (line.name, line.calc_node_from[0].secondary_id, line.calc_node_to[0].secondary_id) == ("1_2_1", "1", "2")
    assert "Invalid branch" not in capfd.readouterr().out
    # 50 MW over x = 0.1 at 1.0 p.u.: sin(delta) = 0.05 / |V2|
    V = solve(grid).voltage[0]
    assert abs(V[1]) * math.sin(-np.angle(V[1])) == pytest.approx(0.05, abs=1e-9)


@needs_raw
def test_t_psse_case3_v30_keeps_every_branch():
    text = (PUBLIC / "t_psse_case3_v30.raw").read_text()
    section = text.split("BEGIN BRANCH DATA")[1].split("\n 0 /")[0].strip().splitlines()
    grid = tv.openFile(str(PUBLIC / "t_psse_case3_v30.raw"), 1)
    assert len(section) == 30 and len(grid.ac_lines) == 30


# ---- 2. a PSS/E branch is a per-unit pi without a ratio ---------------------------------------

def two_node_line(kv_from, kv_to):
    grid = tv.HybridCircuit()
    a = tv.CalculationNode(name="1", secondary_id="1", nominal_voltage=kv_from, slack=True)
    b = tv.CalculationNode(name="2", secondary_id="2", nominal_voltage=kv_to)
    for n in (a, b):
        grid.addCalculationNode(n)
    grid.addGenerator(tv.Generator(name="G", calc_node=a, Vset=1.0))
    grid.addLoad(tv.Load(name="L", calc_node=b, P=50.0, Q=0.0))
    grid.addAcLine(tv.AcLine(name="1_2_1", calc_node_from=a, calc_node_to=b, r=1e-20, x=0.1, b=0.0))
    return grid


@needs_raw
def test_an_imported_branch_between_230_and_220_kv_has_no_ratio(tmp_path):
    grid = tv.openFile(str(CASES / "F2_line_230_220.raw"), 1)
    [line] = grid.ac_lines
    assert line.per_unit_pi
    v2 = vm(grid, solve(grid))["2"]
    # |V2| of a 50 MW load over j0.1 from 1.0 p.u.: V^4 - V^2 + 0.05^2 = 0 (the larger root)
    assert v2 == pytest.approx(math.sqrt((1 + math.sqrt(1 - 4 * 0.05**2)) / 2), abs=1e-9)
    assert v2 == pytest.approx(0.9987, abs=1e-4)
    # A line built through the API between the same nodes keeps the ratio 230/220.
    api = two_node_line(230.0, 220.0)
    assert not api.ac_lines[0].per_unit_pi
    assert vm(api, solve(api))["2"] == pytest.approx(1.0441, abs=1e-4)
    # The flag is saved with the line.
    path = tmp_path / "f2.tarvik"
    tv.saveFile(grid, str(path))
    again = tv.openFile(str(path))
    assert again.ac_lines[0].per_unit_pi
    assert vm(again, solve(again))["2"] == pytest.approx(v2, abs=1e-12)


def test_an_imported_branch_between_far_voltages_stays_a_line(tmp_path):
    text = ("0,100,33,0,0,60\nT\n\n1,'A',230,3\n2,'B',110,1\n0\n2,'1',1,1,1,10,0\n0\n0\n"
            "1,'1',0,0,999,-999,1.0\n0\n1,2,'1',0,0.1,0\n0\nQ\n")
    grid = open_text(tmp_path, text)
    assert len(grid.ac_lines) == 1 and len(grid.transformers_2w) == 0
    assert not any("stored as a transformer" in line for line in grid.log)


# ---- 3. revision 34 puts NREG (and NOD) last ------------------------------------------------

@needs_raw
def test_revision_34_generator_fields_after_ireg_are_not_shifted():
    grid = tv.openFile(str(CASES / "F6_v34_stat.raw"), 1)
    off = by_id(grid.generators, "2_1")
    assert list(off.active) == [0]
    assert (off.Pmax, off.Pmin) == (999.0, -999.0)
    assert list(by_id(grid.generators, "1_1").active) == [1]


@needs_raw
def test_the_wecc_240_case_reads_its_machine_bases(capfd):
    grid = tv.openFile(str(PUBLIC / "240busWECC_2018_PSS_fixedshunt_v34.raw"), 1)
    assert "is not a machine base" not in capfd.readouterr().out
    unit = by_id(grid.generators, "1032_C")
    assert (unit.Pmax, unit.Pmin, list(unit.active)) == (873.0, 0.0, [1])
    # ZX 0.2 on MBASE 873 MVA, on the system base of 100 MVA
    assert unit.x == pytest.approx(0.2 * 100 / 873, rel=1e-12)


# ---- 4. revisions 34 and 35: contingency rating RATE2 ------------------------------------------

@needs_raw
def test_revision_35_branch_ratings_are_rate1_and_rate2():
    grid = tv.openFile(str(CASES / "F9_v35_rate2.raw"), 1)
    [line] = grid.ac_lines
    assert (line.rates[0], line.contingency_rates[0]) == (100.0, 120.0)


# ---- 5. FACTS devices in every mode ------------------------------------------------------------

@needs_raw
def test_facts_devices_of_mode_1_become_what_the_model_has():
    grid = tv.openFile(str(CASES / "F8_facts.raw"), 1)
    assert grid.upfc == []
    # The shunt device at bus 3: a unit of no active power holding 1.02 p.u. within +-50 MVAr.
    shunt = by_id(grid.generators, "3_0_SHN_shunt")
    assert (shunt.calc_node[0].secondary_id, shunt.P[0], shunt.Vset[0], shunt.Qmin, shunt.Qmax) == ("3", 0.0, 1.02, -50.0, 50.0)
    # The series device 2 -> 3: its scheduled 20 + j5 leaves bus 2 and reaches bus 3.
    take, give = by_id(grid.loads, "2_3_SER_flow_from"), by_id(grid.loads, "2_3_SER_flow_to")
    assert (take.calc_node[0].secondary_id, take.P[0], take.Q[0]) == ("2", 20.0, 5.0)
    assert (give.calc_node[0].secondary_id, give.P[0], give.Q[0]) == ("3", -20.0, -5.0)
    series_shunt = by_id(grid.generators, "2_3_SER_shunt")
    assert series_shunt.calc_node[0].secondary_id == "2" and series_shunt.Vset[0] == 1.0
    assert any("FACTS device 2_3_SER (MODE 1)" in line for line in grid.log)
    V = vm(grid, solve(grid))
    assert V["3"] == pytest.approx(1.02, abs=1e-9) and V["2"] == pytest.approx(1.0, abs=1e-9)


FACTS_HEAD = ("0,100,33,0,0,60\nF\n\n1,'S',230,3\n2,'M',230,1\n3,'L',230,1\n0\n3,'1',1,1,1,50,10\n0\n0\n"
              "1,'1',0,0,999,-999,1.0\n0\n1,2,'1',0,0.1,0\n2,3,'1',0,0.05,0\n" + "0\n" * 11)


@pytest.mark.parametrize("record, made, message", [
    ("'D',2,3,2,0,0,1,50,50,0.9,1.1,1,9999,0.04", "line", None),
    ("'D',2,3,3,0,0,1,50,50,0.9,1.1,1,9999,0.05,100,1,0.01,0.02", "upfc", None),
    ("'D',2,3,0,0,0,1,50,50,0.9,1.1,1,9999,0.05", None, "FACTS device 2_3_D (MODE 0): out of service; not imported"),
    ("'D',2,3,4,0,0,1,50,50,0.9,1.1,1,9999,0.05", None, "FACTS device 2_3_D (MODE 4): a series voltage or interline mode"),
    ("'D',2,0,2,0,0,1,50,50,0.9,1.1,1,9999,0.05", None, "FACTS device 2_0_D (MODE 2): a shunt device has modes 0 and 1 only"),
])
def test_each_facts_mode_is_modelled_or_named(tmp_path, record, made, message):
    grid = open_text(tmp_path, FACTS_HEAD + record + "\n0\nQ\n")
    if made == "line":
        line = by_id(grid.ac_lines, "2_3_D")
        assert line.x == 0.04 and line.per_unit_pi  # the dummy series reactance LINX
        assert by_id(grid.generators, "2_3_D_shunt").Vset[0] == 1.0
    elif made == "upfc":
        [upfc] = grid.upfc
        assert (upfc.r, upfc.x) == pytest.approx((0.01, 0.07), abs=1e-15)
    else:
        assert len(grid.ac_lines) == 2 and grid.upfc == [] and len(grid.generators) == 1
        assert any(line.startswith(message) for line in grid.log), grid.log


# ---- 6. remote regulation is named -------------------------------------------------------------

@needs_raw
def test_a_unit_regulating_a_remote_bus_is_named():
    grid = tv.openFile(str(CASES / "F4_ireg.raw"), 1)
    [line] = [m for m in grid.log if "IREG" in m]
    assert line.startswith("1 unit regulates a remote bus (IREG)") and line.endswith(": 2_1 (bus 3)")
    assert vm(grid, solve(grid))["2"] == pytest.approx(1.0, abs=1e-9)  # its own bus, at VS


@needs_raw
def test_the_wecc_240_case_names_its_remote_regulation_once():
    grid = tv.openFile(str(PUBLIC / "240busWECC_2018_PSS_fixedshunt_v34.raw"), 1)
    [line] = [m for m in grid.log if "IREG" in m]
    assert line.startswith("137 units regulate a remote bus (IREG)") and line.endswith("and 132 more")


# ---- 7. a record's later lines never end a section ---------------------------------------------

@needs_raw
def test_a_transformer_line_starting_with_0_is_data():
    grid = tv.openFile(str(PUBLIC / "t_case9_save2psse.raw"), 1)
    assert sorted(t.name for t in grid.transformers_2w_full) == ["8_9_1", "9_4_1"]
    text = (PUBLIC / "t_case9_save2psse.raw").read_text()
    branches = text.split("BEGIN BRANCH DATA")[1].split("\n0 /")[0].strip().splitlines()
    assert len(grid.ac_lines) == len(branches)
    assert any("Transformer 9_4_1: winding voltage 0 at bus 9 read as a ratio of 1.0" == m for m in grid.log)
    solve(grid)


# ---- 8. a swing bus without a unit -------------------------------------------------------------

@needs_raw
def test_a_swing_bus_without_a_unit_is_held_at_its_record_voltage():
    grid = tv.openFile(str(RAW / "ExampleVersion32.raw"), 1)
    unit = by_id(grid.generators, "1_swing")
    assert unit.Vset[0] == 1.02
    assert "Swing bus 1 has no unit in service: held at its VM 1.02 p.u. and its VA 0 deg by the unit 1_swing" in grid.log
    assert vm(grid, solve(grid))["1"] == pytest.approx(1.02, abs=1e-9)


# ---- 9. a file cut short is refused --------------------------------------------------------------

@needs_raw
@pytest.mark.parametrize("cut, message", [
    # inside the transformer section, after a whole record
    (lambda lines: lines[: lines.index(next(l for l in lines if "BEGIN AREA" in l)) - 4],
     r"The file ends inside the transformer data, after line \d+"),
    # inside a transformer record
    (lambda lines: lines[: lines.index(next(l for l in lines if "BEGIN AREA" in l)) - 2],
     r"The file ends inside the transformer record that starts at line \d+: it has 2 of its 4 lines"),
    # inside a generator record: the line itself is cut
    (lambda lines: lines[: lines.index(next(l for l in lines if "BEGIN GENERATOR" in l)) + 3]
     + [lines[lines.index(next(l for l in lines if "BEGIN GENERATOR" in l)) + 3][:20]],
     r"The file ends inside the generator data, after line \d+"),
])
def test_a_file_cut_short_names_the_section_and_line(tmp_path, cut, message):
    lines = (PUBLIC / "IEEE300Bus.raw").read_text().splitlines()
    with pytest.raises(RuntimeError, match=message + r".* \(in the file '.*case\.raw'\)$"):
        open_text(tmp_path, "\n".join(cut(lines)) + "\n")


@pytest.mark.parametrize("end", ["0\nQ\n", "0\n", "Q\n"])
def test_a_file_ending_with_q_or_a_section_end_opens(tmp_path, end):
    grid = open_text(tmp_path, "0,100,33\nT\n\n1,'a',110,3\n" + end)
    assert len(grid.calculation_nodes) == 1


def test_a_file_that_is_no_raw_file_says_what_was_expected(tmp_path):
    with pytest.raises(ValueError, match=r"^not a PSS/E RAW file: line 1 should be the case identification "
                                         r"\(IC, SBASE, REV, XFRRAT, NXFRAT, BASFRQ: numbers\), it reads "
                                         r"'<\?xml version=\"1.0\"\?>' \(in the file '.*notes\.raw'\)$"):
        open_text(tmp_path, '<?xml version="1.0"?>\n<grid/>\n', "notes.raw")


# ---- 10. the magnetising admittance follows its transformer ------------------------------------

T1 = ("0, 100, 33, 0, 0, 50\nT1\nT2\n1,'A',13.8,3\n2,'B',87.0\n0\n2,'1',1,1,1,20,5\n0\n0\n"
      "1,'1',0,0,999,-999,1.0\n0\n1,2,'1',0.01,0.5,0\n0\n"
      "1,2,0,'1 ',1,1,1,0.05,-0.2,2,'T1',1\n1.0E-7,0.3668,100.0\n1.0,13.8,0.0,28.0\n1.0,34.5\n0\nQ\n")


def bus_admittance(grid):
    nc = tv.compileAt(grid)
    return nc.getAdmittances(nc.getConnectivity()).Ybus.toarray()


def test_the_magnetising_admittance_is_out_with_its_transformer(tmp_path):
    grid = open_text(tmp_path, T1)
    [tr] = grid.transformers_2w_full
    assert (tr.magnetizing_g, tr.magnetizing_b) == (0.05, -0.2) and grid.capacitors == []
    y_line, y_tr = 1 / (0.01 + 0.5j), 1 / (1e-7 + 0.3668j)
    Y = bus_admittance(grid)
    assert Y[0, 0] == pytest.approx(y_line + y_tr + 0.05 - 0.2j, abs=1e-9)
    assert Y[1, 1] == pytest.approx(y_line + y_tr, abs=1e-9)
    tr.setAllActive(0)
    assert bus_admittance(grid)[0, 0] == pytest.approx(y_line, abs=1e-9)
    # A saved and reopened case keeps it.
    tr.setAllActive(1)
    path = tmp_path / "t1.tarvik"
    tv.saveFile(grid, str(path))
    np.testing.assert_allclose(bus_admittance(tv.openFile(str(path))), Y, rtol=0, atol=1e-12)


def test_an_outage_of_the_transformer_takes_its_magnetising_admittance(tmp_path):
    grid = open_text(tmp_path, T1)
    [tr] = grid.transformers_2w_full
    group = tv.ContingenciesGroup("", "", "T1 out", 1, "")
    grid.addContingenciesGroup(group)
    grid.addContingency(tv.Contingency("", "", "T1", 1, tr.uuid, "active", 0.0, group))
    options = tv.ContingencyAnalysisOptions(pf_options=tv.PowerFlowOptions(tolerance=1e-11, max_iter=30))
    outage = tv.runContingencyAnalysis(grid, options, [0], 1)
    # The same case without the transformer record: no magnetising admittance either.
    without = open_text(tmp_path, T1.split("1,2,0,'1 '")[0] + "0\nQ\n", "without.raw")
    expected = solve(without)
    np.testing.assert_allclose(np.abs(outage.contingency_voltages[0]), np.abs(expected.voltage[0]), rtol=0, atol=1e-9)
    np.testing.assert_allclose(outage.contingency_flows[0][0], expected.Sf[0][0], rtol=0, atol=1e-6)
    tr.setAllActive(0)
    np.testing.assert_allclose(solve(grid).voltage[0], expected.voltage[0], rtol=0, atol=1e-9)


# ---- 11. VSC DCSET > 0 feeds the AC bus ---------------------------------------------------------

VSC = ("0,100,33,0,0,60\nV\n\n1,'A',230,3\n2,'B',230,2\n0\n2,'1',1,1,1,50,0\n0\n0\n"
       "1,'1',0,0,999,-999,1.0\n0\n1,2,'1',0,0.1,0\n" + "0\n" * 4 +
       "'L',1,0\n1,1,1,100,1.0,0,0,0,400,1200,1,100,-100\n2,2,1,{dcset},1.0,0,0,0,400,1200,1,100,-100\n0\nQ\n")


@pytest.mark.parametrize("dcset", [30.0, -30.0])
def test_a_positive_dcset_feeds_the_converter_bus(tmp_path, dcset):
    grid = open_text(tmp_path, VSC.format(dcset=dcset))
    [link] = grid.hvdc_lines
    # The link runs from converter 1 (bus 1) to converter 2 (bus 2): DCSET > 0 at bus 2 is a
    # positive transfer into bus 2.
    assert link.Pset[0] == pytest.approx(dcset, abs=1e-12)


@needs_raw
def test_t_psse_case3_v30_converters_balance_as_stored():
    grid = tv.openFile(str(PUBLIC / "t_psse_case3_v30.raw"), 1)
    assert sorted(link.name for link in grid.hvdc_lines) == ["203_205_1", "3005_3008_1"]
    # DCSET -209 and -100 MW: both TYPE 2 converters take that power from their AC buses.
    taken = {}
    for link in grid.hvdc_lines:
        losses = [l.P[0] for l in grid.loads if l.name == link.name + "_losses"]
        taken[link.calc_node_from[0].secondary_id] = link.Pset[0] + sum(losses)
    assert taken == pytest.approx({"3005": 209.0, "203": 100.0}, abs=1e-9)


# ---- 12. revision-30 VSC lines are three lines ---------------------------------------------------

@needs_raw
def test_revision_30_vsc_lines_are_read_with_their_converters():
    grid = tv.openFile(str(PUBLIC / "t_psse_case3_v30.raw"), 1)
    link = by_id(grid.hvdc_lines, "3005_3008_1")
    assert (link.calc_node_from[0].secondary_id, link.calc_node_to[0].secondary_id) == ("3005", "3008")
    unit = by_id(grid.generators, "3005_3008_1_3008")
    assert (unit.Vset[0], unit.Qmin, unit.Qmax) == (0.99, -139.0, 149.0)


# ---- every shared file, counted against pypowsybl ------------------------------------------------

def our_counts(grid):
    """Records per kind as the file has them: the devices the import adds for DC lines, FACTS
    devices, swing buses and three-winding star points are left out."""
    helper = ("_rectifier", "_inverter", "_losses", "_flow_from", "_flow_to")
    links = {link.name for link in grid.hvdc_lines}
    stars = [n for n in grid.calculation_nodes if not n.secondary_id.isdigit()]
    return {
        "bus": len(grid.calculation_nodes) - len(stars),
        "load": sum(not l.name.endswith(helper) for l in grid.loads),
        "shunt": sum(c.name.startswith("Load") or c.name == c.secondary_id for c in grid.capacitors)
        + len(grid.capacitor_banks),
        "gen": sum(not (g.name.endswith(("_swing", "_shunt")) or g.name.rsplit("_", 1)[0] in links)
                   for g in grid.generators),
        "line": len(grid.ac_lines),
        "t2": sum(t.name.count("_") == 2 for t in grid.transformers_2w_full),
        "t3": len(stars),
        "dc": len(grid.hvdc_lines) + sum(l.name.endswith("_rectifier") for l in grid.loads),
    }


def peer_counts(path):
    pp = pytest.importorskip("pypowsybl")
    n = pp.network.load(str(path))
    return {
        "bus": len(n.get_bus_breaker_view_buses()),
        "load": len(n.get_loads()),
        "shunt": len(n.get_shunt_compensators()),
        "gen": len(n.get_generators()),
        "line": len(n.get_lines()),
        "t2": len(n.get_2_windings_transformers()),
        "t3": len(n.get_3_windings_transformers()),
        "dc": len(n.get_hvdc_lines()),
    }


NO_PEER = "pypowsybl does not read it"
# file: the kinds whose counts differ from pypowsybl's and why; NO_PEER where the peer refuses the
# file; an exception (kind, text) where the import refuses it.
SHARED_FILES = {
    "ExampleVersion32.raw": {"line": "the branch from bus 3 to bus 3 is skipped (PSS/E refuses it)"},
    "IEEE_14_bus.raw": {},
    "IEEE_14_bus_completed.raw": {},
    "IEEE_14_bus_completed_rev35.raw": {},
    "IEEE_14_bus_rev35.raw": {},
    "IEEE_14_bus_whitespaceAsDelimiter.raw": {},
    "RawCaseWithSpecialCharacters.raw": {},
    "case14.raw": {},
    "case4_3wtf_vnom0_cw2.raw": {},
    "case4_3wtf_vnom0_cw3.raw": {},
    "case5.raw": NO_PEER,  # "Unexpected CW = 0"
    "frankenstein_70.raw": {},
    "parser_test_a.raw": {},
    "parser_test_c.raw": (RuntimeError, r"No buses in the \.raw file! :\("),
    "parser_test_defaults.raw": NO_PEER,  # a winding without a tap step
    "parser_test_j.raw": (ValueError, r"\(line 5\)"),
    "three_winding_test.raw": {},
    "two-terminal-hvdc_test.raw": {},
    "vsc-hvdc_test.raw": {},
    "public/240busWECC_2018_PSS_fixedshunt_v34.raw": NO_PEER,  # revision 34
    "public/IEEE300Bus.raw": {},
    "public/Illinois200.RAW": {},
    "public/NonTranformerBranchZeroX.raw": {},
    "public/SouthCarolina500.RAW": {},
    "public/SwitchedShunt.raw": {},
    "public/TransformersWithZeroNomV.raw": {},
    "public/case3_2wtf_vmon0.raw": {},
    "public/remoteControl.raw": {},
    "public/t_case9_save2psse.raw": NO_PEER,  # "not a valid case"
    "public/t_psse_case3_v30.raw": NO_PEER,  # revision 30
    "public/three_winding_mag_test.raw": {},
    "public/twoSubstations_rev35.raw": {},
    "public/twoTerminalDc.raw": {},
    "public/two_winding_mag_test.raw": {},
    "cases/F1_qlim.raw": {},
    "cases/F2_line_230_220.raw": {},
    "cases/F3_two_swing.raw": {},
    "cases/F4_ireg.raw": {},
    "cases/F5_negative_j.raw": {"line": "pypowsybl drops a branch whose J is negative; PSS/E reads it as the metered end"},
    "cases/F6_v34_stat.raw": NO_PEER,  # revision 34
    "cases/F7_zero_impedance.raw": {},
    "cases/F8_facts.raw": {},
    "cases/F9_v35_rate2.raw": {
        kind: "pypowsybl reads the first bus record of a revision-35 file without a system-wide section as system-wide data"
        for kind in ("bus", "load", "gen", "line")},
}


@needs_raw
def test_the_table_lists_every_shared_file():
    found = [p.relative_to(RAW).as_posix() for p in RAW.rglob("*") if p.suffix.lower() == ".raw"]
    assert sorted(found) == sorted(SHARED_FILES)


@needs_raw
@pytest.mark.parametrize("name", sorted(SHARED_FILES))
def test_every_shared_file_opens_with_every_record_accounted_for(name):
    expected = SHARED_FILES[name]
    if isinstance(expected, tuple):
        kind, message = expected
        with pytest.raises(kind, match=message):
            tv.openFile(str(RAW / name), 1)
        return
    grid = tv.openFile(str(RAW / name), 1)
    ours = our_counts(grid)
    if expected == NO_PEER:
        assert ours["bus"] > 0
        return
    peer = peer_counts(RAW / name)
    differing = {kind for kind in ours if ours[kind] != peer[kind]}
    assert differing == set(expected), (ours, peer)


def test_a_transformer_with_an_impedance_correction_table_is_named(tmp_path):
    # T1 above with TAB1 = 1: the table's factor is not applied.
    grid = open_text(tmp_path, T1.replace("1.0,13.8,0.0,28.0\n", "1.0,13.8,0.0,28.0,0,0,0,0,1.1,0.9,1.1,0.9,33,1\n"))
    assert ("1 transformers name an impedance correction table (TAB), which is not applied: their impedances "
            "are those at the nominal ratio and angle: 1_2_1") in grid.log
