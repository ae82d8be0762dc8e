/*
 * Runs RAW text through the PSS/E importer and checks the resulting model, its warnings and its
 * error texts. Data files go through readPsseModel and are reduced by countsOf to a Counts value
 * that can be compared with a table row, while short inline texts go through parsePsseText and
 * need no data folder. Tests that read the data folder begin with TARVIK_REQUIRE_PSSE_DATA().
 * Standard output is captured around reads that print warnings, and a capture has to be ended
 * before the next one starts. expectSameGrid compares two models member by member, to show that
 * revisions and delimiters change the layout of a file but not its grid.
 */
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/import/psse_reader.h"
#include "psse_test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test_support::psseDataFolder;

std::string dataFile(const std::string& name) { return (psseDataFolder() / name).string(); }

// Records per list, in the order of the README's table, then the lists it names in its notes.
struct Counts {
  // The rows of the case table fill these members by position, so a member added or moved here
  // shifts the meaning of the rows.
  std::size_t bus, load, fixed_shunt, generator, branch, two_winding, three_winding, area,
      two_terminal, vsc, facts, switched_shunt, zone, owner;
  // These defaults let a row stop after owner when the file has none of these records.
  std::size_t induction_machines = 0, impedance_corrections = 0, transfers = 0;
  // Compares member by member, so a single EXPECT_EQ covers the whole set of counts.
  bool operator==(const Counts&) const = default;
};

// GoogleTest finds this operator when a comparison fails. The numbers come in the order of a table
// row, so the printed value can be held against the row directly; the bar marks where the optional
// counts begin.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << c.bus << " " << c.load << " " << c.fixed_shunt << " " << c.generator << " "
             << c.branch << " " << c.two_winding << " " << c.three_winding << " " << c.area << " "
             << c.two_terminal << " " << c.vsc << " " << c.facts << " " << c.switched_shunt << " "
             << c.zone << " " << c.owner << " | " << c.induction_machines << " "
             << c.impedance_corrections << " " << c.transfers;
}

// The model keeps transformers of both kinds in one list, so their two places start at 0 here and
// the loop below fills them.
Counts countsOf(const PsseModel& m) {
  Counts c{m.buses.size(), m.loads.size(), m.fixed_shunts.size(), m.generators.size(),
           m.branches.size(), 0, 0, m.areas.size(), m.two_terminal_dc_lines.size(),
           m.vsc_dc_lines.size(), m.facts_devices.size(), m.switched_shunts.size(),
           m.zones.size(), m.owners.size()};
  // The conditional yields the chosen member itself, so the increment lands in c. A windings value
  // other than 3 counts as two-winding.
  for (const auto& t : m.transformers) (t.windings == 3 ? c.three_winding : c.two_winding)++;
  c.induction_machines = m.induction_machines.size();
  c.impedance_corrections = m.impedance_corrections.size();
  c.transfers = m.inter_area_transfers.size();
  return c;
}

// Checks each file four ways: its revision, its record counts, the messages kept in the model and
// the text printed while reading. A section that is not modelled must therefore show up both as a
// message and on standard output.
TEST(PsseFiles, EveryFileReadsWithTheRecordsOfItsReadme) {
  TARVIK_REQUIRE_PSSE_DATA();
  struct Case {
    const char* file;
    int revision;
    Counts counts;
    std::vector<std::string> skipped;  // the warnings of sections that are not modelled
  };
  // Counts follow the member order of Counts. The completed 14-bus rows go on after owner with 2,
  // 2, 2: two induction machines, two impedance corrections and two transfers. The frankenstein_70
  // row ends 0, 2, 0, so it has two impedance corrections and neither of the others.
  const std::vector<Case> cases = {
      {"IEEE_14_bus.raw", 33, {14, 11, 1, 5, 17, 3, 0, 1, 0, 0, 0, 0, 1, 1}, {}},
      {"IEEE_14_bus_rev35.raw", 35, {14, 11, 1, 5, 17, 3, 0, 1, 0, 0, 0, 0, 1, 1}, {}},
      {"IEEE_14_bus_whitespaceAsDelimiter.raw", 33, {14, 11, 1, 5, 17, 3, 0, 1, 0, 0, 0, 0, 1, 1},
       {}},
      {"IEEE_14_bus_completed.raw", 33,
       {14, 11, 1, 5, 17, 3, 0, 1, 2, 2, 2, 0, 1, 1, 2, 2, 2},
       {"skipped 1 records of multi-terminal dc line", "skipped 2 records of multi-section line",
        "skipped 1 records of gne device"}},
      {"IEEE_14_bus_completed_rev35.raw", 35,
       {14, 11, 1, 5, 17, 3, 0, 1, 2, 2, 2, 0, 1, 1, 2, 2, 2},
       {"skipped 1 records of multi-terminal dc line", "skipped 2 records of multi-section line",
        "skipped 1 records of gne device"}},
      {"ExampleVersion32.raw", 32, {8, 2, 1, 1, 4, 4, 0, 1, 0, 0, 0, 1, 1, 1}, {}},
      {"RawCaseWithSpecialCharacters.raw", 33, {7, 5, 0, 4, 2, 2, 1, 1, 0, 0, 0, 0, 1, 1}, {}},
      {"case14.raw", 33, {14, 11, 0, 5, 17, 3, 0, 1, 0, 0, 0, 1, 1, 1}, {}},
      {"case5.raw", 33, {5, 3, 0, 5, 5, 4, 0, 1, 0, 0, 0, 0, 1, 1}, {}},
      {"frankenstein_70.raw", 33, {9, 3, 1, 5, 3, 2, 1, 1, 1, 1, 2, 2, 1, 1, 0, 2, 0},
       {"skipped 1 records of multi-terminal dc line"}},
      {"three_winding_test.raw", 33, {3, 1, 0, 2, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"case4_3wtf_vnom0_cw2.raw", 33, {3, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"case4_3wtf_vnom0_cw3.raw", 33, {3, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"two-terminal-hvdc_test.raw", 33, {2, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {}},
      {"vsc-hvdc_test.raw", 33, {2, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {}},
      {"parser_test_a.raw", 33, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"parser_test_defaults.raw", 33, {3, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1},
       {"skipped 1 records of multi-terminal dc line", "skipped 1 records of multi-section line"}},
  };
  for (const Case& c : cases) {
    // The expectations below do not name the file, so this trace tells which row failed.
    SCOPED_TRACE(c.file);
    ::testing::internal::CaptureStdout();
    const PsseModel model = readPsseModel(dataFile(c.file));
    // Ends the capture before the expectations, so their own failure output is not swallowed and
    // the next turn can start a new capture.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.revision(), c.revision);
    EXPECT_EQ(countsOf(model), c.counts);
    // An exact comparison: the order of the messages counts, and a row with an empty list demands
    // that the file gives no message.
    EXPECT_EQ(model.messages, c.skipped);
    // Each message is printed once as a line of its own, in the order of the list. Without
    // messages the expected text is empty, so stray output from the reader fails too.
    std::string expected_print;
    for (const auto& message : c.skipped) expected_print += "Warning: " + message + "\n";
    EXPECT_EQ(printed, expected_print);
  }
}

// The two files fail with different exception types. The catch clauses are part of the check:
// std::invalid_argument is not a std::runtime_error, so a changed type escapes its clause and
// fails the test.
TEST(PsseFiles, FilesThatPssEAlsoRefusesFailWithTheirReason) {
  TARVIK_REQUIRE_PSSE_DATA();
  try {
    readPsseModel(dataFile("parser_test_c.raw"));
    // Reached when the read returns normally; without it a missing exception would pass unnoticed.
    ADD_FAILURE() << "parser_test_c.raw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No buses in the .raw file! :(");
  }
  try {
    readPsseModel(dataFile("parser_test_j.raw"));
    ADD_FAILURE() << "parser_test_j.raw";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unterminated quote (line 5)");
  }
}

TEST(PsseFiles, NamesAndValuesOfTheSpecialFiles) {
  TARVIK_REQUIRE_PSSE_DATA();
  ::testing::internal::CaptureStdout();  // the skipped sections' warnings
  const PsseModel a = readPsseModel(dataFile("parser_test_a.raw"));
  // Byte escapes make the comparison independent of the source file's encoding. A hex escape takes
  // in as many hex digits as follow it, so the character after one must not be a digit or a letter
  // from A to F; here it is Z or W.
  EXPECT_EQ(a.buses[0].NAME, "\xc5\x93\xc2\x90Z\xc3\x84W1\xc3\xb9\xc3\x83WPZ\xc3\x84");
  // Commas and a slash inside a name are part of it, neither separators nor the start of a
  // comment.
  EXPECT_EQ(a.buses[1].NAME, ",/,");
  EXPECT_EQ(a.buses[1].VA, 3.0);
  EXPECT_EQ(a.buses[1].EVLO, 0.9);  // the value before the comment
  EXPECT_EQ(a.BASFRQ, 60.0);

  const PsseModel special = readPsseModel(dataFile("RawCaseWithSpecialCharacters.raw"));
  EXPECT_EQ(special.buses[4].NAME, "Bus5\xc2\xbf\xc2\xa1{");
  EXPECT_EQ(special.buses[6].NAME, "Bus7<>:");
  EXPECT_EQ(special.buses[6].EVLO, 0.9);  // the trailing tab is no value

  const PsseModel defaults = readPsseModel(dataFile("parser_test_defaults.raw"));
  // The same revision and base come out of an empty case line in SmallCasesReadAsPsseReadsThem.
  EXPECT_EQ(defaults.REV, 33.0);
  EXPECT_EQ(defaults.SBASE, 100.0);
  EXPECT_EQ(defaults.generators[0].STAT, 1);
  EXPECT_EQ(defaults.generators[0].QT, 9999.0);
  EXPECT_EQ(defaults.transformers[0].windings, 3);
  EXPECT_EQ(defaults.transformers[0].X1_2, 0.1);
  EXPECT_EQ(defaults.transformers[0].WINDV1, 1.0);

  const PsseModel franken = readPsseModel(dataFile("frankenstein_70.raw"));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(franken.two_terminal_dc_lines[0].METER, "I");
  EXPECT_EQ(franken.two_terminal_dc_lines[0].SETVL, -20.0);
  EXPECT_EQ(franken.switched_shunts[0].N3, 7);
  EXPECT_EQ(franken.generators[0].STAT, 0);
  EXPECT_EQ(franken.XFRRAT, 0.0);
  EXPECT_EQ(franken.NXFRAT, 1.0);
}

// Every member the two files both carry holds the same value.
template <typename Record, typename List>
void expectEqualRecords(const List& a, const List& b, const std::vector<std::string>& except,
                        const char* what) {
  // The loop indexes both lists by the size of a, so unequal sizes must stop here. The assertion
  // leaves this helper only; the caller goes on with its next list.
  ASSERT_EQ(a.size(), b.size()) << what;
  // Records are paired by position, so both files must list them in the same order.
  for (std::size_t i = 0; i < a.size(); ++i)
    for (const auto& member : psseMembers<Record>()) {
      // The names in except are left out for each record; with an empty list, whatever psseMembers
      // names is compared.
      if (std::find(except.begin(), except.end(), member.name) != except.end()) continue;
      EXPECT_EQ(psseValue(a[i], member.name), psseValue(b[i], member.name))
          << what << " " << i << " " << member.name;
    }
}

// The flag other_revision says whether the files differ in revision. If they do, members that one
// layout lacks are left out; if not, nothing is.
void expectSameGrid(const PsseModel& a, const PsseModel& b, bool other_revision) {
  // Members only one of the revisions carries.
  const std::vector<std::string> none;
  // For generators this gives NREG and BASLOD when the revisions differ, and the empty list
  // otherwise, so two files of one revision must agree in those members too.
  const auto only = [&](std::vector<std::string> names) { return other_revision ? names : none; };
  expectEqualRecords<PsseBus>(a.buses, b.buses, none, "bus");
  expectEqualRecords<PsseLoad>(a.loads, b.loads, none, "load");
  expectEqualRecords<PsseFixedShunt>(a.fixed_shunts, b.fixed_shunts, none, "fixed shunt");
  expectEqualRecords<PsseGenerator>(a.generators, b.generators, only({"NREG", "BASLOD"}),
                                    "generator");
  expectEqualRecords<PsseBranch>(a.branches, b.branches, none, "branch");
  expectEqualRecords<PsseTransformer>(a.transformers, b.transformers, only({"ZCOD"}),
                                      "transformer");
  expectEqualRecords<PsseArea>(a.areas, b.areas, none, "area");
  expectEqualRecords<PsseZone>(a.zones, b.zones, none, "zone");
  expectEqualRecords<PsseTwoTerminalDcLine>(a.two_terminal_dc_lines, b.two_terminal_dc_lines,
                                            only({"NDR", "NDI"}), "two-terminal");
  // Revision 33 fills REMOT where revision 35 fills FCREG and NREG, so the names of both sides are
  // left out.
  expectEqualRecords<PsseFactsDevice>(a.facts_devices, b.facts_devices,
                                      only({"REMOT", "FCREG", "NREG"}), "facts");
  // Guards the indexing of b by the positions of a in the loop below.
  ASSERT_EQ(a.vsc_dc_lines.size(), b.vsc_dc_lines.size());
  for (std::size_t i = 0; i < a.vsc_dc_lines.size(); ++i) {
    expectEqualRecords<PsseVscDcLine>(a.vsc_dc_lines, b.vsc_dc_lines, none, "vsc");
    // The converters are nested records that the comparison of the lines does not go into by name.
    // Each is picked through a member pointer and wrapped in a one-element vector, because
    // expectEqualRecords takes lists.
    for (auto side : {&PsseVscDcLine::converter1, &PsseVscDcLine::converter2})
      expectEqualRecords<PsseVscConverter>(
          std::vector<PsseVscConverter>{a.vsc_dc_lines[i].*side},
          std::vector<PsseVscConverter>{b.vsc_dc_lines[i].*side}, only({"REMOT", "VSREG", "NREG"}),
          "vsc converter");
  }
}

// Two pairs set revision 33 against 35; the third sets commas against blanks within revision 33.
TEST(PsseFiles, TheRevisionsOfOneGridGiveEqualRecords) {
  TARVIK_REQUIRE_PSSE_DATA();
  ::testing::internal::CaptureStdout();
  const PsseModel v33 = readPsseModel(dataFile("IEEE_14_bus.raw"));
  const PsseModel v35 = readPsseModel(dataFile("IEEE_14_bus_rev35.raw"));
  const PsseModel blanks = readPsseModel(dataFile("IEEE_14_bus_whitespaceAsDelimiter.raw"));
  const PsseModel full33 = readPsseModel(dataFile("IEEE_14_bus_completed.raw"));
  const PsseModel full35 = readPsseModel(dataFile("IEEE_14_bus_completed_rev35.raw"));
  ::testing::internal::GetCapturedStdout();
  {
    // The block limits the trace to this pair, since failures inside the helper would not say
    // which models were compared.
    SCOPED_TRACE("IEEE_14_bus rev 33 / rev 35");
    expectSameGrid(v33, v35, true);
  }
  {
    SCOPED_TRACE("blank delimiters");
    expectSameGrid(v33, blanks, false);
  }
  {
    SCOPED_TRACE("completed rev 33 / rev 35");
    expectSameGrid(full33, full35, true);
  }
  // Equal records could still be equally wrong, so a few absolute values are pinned as well.
  EXPECT_EQ(v33.transformers[2].WINDV1, 0.932);
  EXPECT_EQ(full33.vsc_dc_lines[0].converter1.DCSET, -209.0);
  EXPECT_EQ(full33.vsc_dc_lines[0].converter1.ACSET, 0.95);  // a power factor, not 0
  EXPECT_EQ(full35.two_terminal_dc_lines[0].IDR, "1");
}

TEST(PsseFiles, MalformedInputFailsWithAnException) {
  const std::string head = "0, 100, 33\nT1\nT2\n";
  struct Case {
    std::string name;
    std::string text;
    // The start of the expected message; it may stop early where the rest does not matter, as for
    // revision -1e300.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty file", "", "No case identification in the .raw file"},
      {"only @ lines", "@ a\n@ b\n", "No case identification in the .raw file"},
      {"no bus", head, "No buses in the .raw file! :("},
      {"revision 29", "0, 100, 29\nT1\nT2\n1\n", "PSS/E revision 29 not supported"},
      {"revision 36", "0, 100, 36.5\nT1\nT2\n1\n", "PSS/E revision 36 not supported"},
      {"revision -1e300", "0, 100, -1e300\nT1\nT2\n1\n", "PSS/E revision "},
      {"stray quote", head + "1,'BUS\n0\n", "unterminated quote (line 4)"},
      {"a keyword in the bus data", head + "1,'a'\nBEGIN,x\n0\n", "invalid stoi argument (line 5)"},
      {"a huge number", head + "1,'a',1e999\n0\n", "stod argument out of range (line 4)"},
      {"a huge bus number", head + "123456789012,'a'\n0\n", "stoi argument out of range (line 4)"},
      {"a truncated transformer", head + "1\n0 / BEGIN TRANSFORMER DATA\n1,2,0\n0.1,0.2\n1.0\n",
       "The file ends inside the transformer record that starts at line 6: it has 3 of its 4 lines"},
      // A record's later lines are data: the marker and the area line complete the record.
      {"a three-winding transformer short of a line",
       head + "1\n0 / BEGIN TRANSFORMER DATA\n1,2,3\n0.1\n1\n1\n0 / BEGIN AREA DATA\n1\n",
       "The file ends inside the transformer record that starts at line 11: it has 1 of its 4 lines"},
      {"a two-terminal line of two lines",
       head + "1\n0 / BEGIN TWO-TERMINAL DC DATA\n'a',1\n1,2\n",
       "The file ends inside the two-terminal dc line record that starts at line 6: it has 2 of its 3 lines"},
      {"a VSC line of 7 lines",
       head + "1\n0 / BEGIN VSC DC LINE DATA\n1\n1\n1\n1\n1\n1\n1\n",
       "The file ends inside the vsc dc line record that starts at line 12: it has 1 of its 3 lines"},
      {"data without a section end", head + "1\n0 / BEGIN LOAD DATA\n1,'1'\n",
       "The file ends inside the load data, after line 6: a section ends with a line 0 and the data "
       "with Q; the file seems cut short"},
      {"a case line that does not read", "x, 100, 33\nT1\nT2\n1\n",
       "not a PSS/E RAW file: line 1 should be the case identification (IC, SBASE, REV, XFRRAT, "
       "NXFRAT, BASFRQ: numbers), it reads 'x, 100, 33'"},
  };
  for (const Case& c : cases) {
    try {
      parsePsseText(c.text);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& e) {
      // Searching backwards from position 0 can match at the very start alone, which makes this a
      // "starts with" test. The exception type is not checked here, as the cases mix types.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.name << ": " << e.what();
    }
  }
  try {
    readPsseModel("/nonexistent/x.raw");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "PSSe file not found :( ->/nonexistent/x.raw");
  }
}

TEST(PsseFiles, SmallCasesReadAsPsseReadsThem) {
  // An empty first line is the case line: every case value keeps its default.
  const PsseModel empty_case = parsePsseText("\nT1\nT2\n1,'a'\nQ\n");
  EXPECT_EQ(empty_case.REV, 33.0);
  EXPECT_EQ(empty_case.SBASE, 100.0);
  EXPECT_EQ(empty_case.buses.size(), 1u);

  // Generators from "GENERATOR" and "UNIT" sections land in one list, in file order.
  const PsseModel units = parsePsseText(
      "0,100,33\nT1\nT2\n1\n0 / BEGIN UNIT DATA\n2,'u'\n0 / BEGIN GENERATOR DATA\n3,'g'\n0\n");
  // A marker line such as "0 / BEGIN GENERATOR DATA" closes the section before it and names the
  // next.
  ASSERT_EQ(units.generators.size(), 2u);
  EXPECT_EQ(units.generators[0].ID, "u");
  EXPECT_EQ(units.generators[1].ID, "g");

  // Every revision writes a VSC line on three lines: the line and its two converters.
  const std::string vsc = "T1\nT2\n1\n0 / BEGIN VSC DC LINE DATA\n'A',1,0.5\n7,1,1\n9,2,1\n0\n";
  // Converter 1 has bus 7 and type 1, converter 2 bus 9 and type 2, so swapped or merged lines
  // would show.
  for (const char* revision : {"30", "31", "32", "35"}) {
    const PsseModel m = parsePsseText(std::string("0,100,") + revision + "\n" + vsc);
    ASSERT_EQ(m.vsc_dc_lines.size(), 1u) << revision;
    EXPECT_EQ(m.vsc_dc_lines[0].RDC, 0.5) << revision;
    EXPECT_EQ(m.vsc_dc_lines[0].converter1.IBUS, 7) << revision;
    EXPECT_EQ(m.vsc_dc_lines[0].converter2.IBUS, 9) << revision;
    EXPECT_EQ(m.vsc_dc_lines[0].converter2.TYPE, 2) << revision;
  }
}

// Leftover lines of an induction machine give a message, whereas a transformer cut short throws.
TEST(PsseFiles, InductionMachinesNeverStopAnImport) {
  const std::string head = "0, 100, 33\nT1\nT2\n1\n0 / BEGIN INDUCTION MACHINE DATA\n";
  ::testing::internal::CaptureStdout();
  const PsseModel three = parsePsseText(head + "1,'1',1\n2\n3\n4,'2'\n5\n6\n0\n");
  // Four lines do not divide into threes: no machine is kept, and one message reports it.
  const PsseModel remainder = parsePsseText(head + "1,'1',1\n2\n3\n4\n0\n");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(three.induction_machines.size(), 2u);
  EXPECT_EQ(three.induction_machines[1].I, 4);
  EXPECT_TRUE(remainder.induction_machines.empty());
  ASSERT_EQ(remainder.messages.size(), 1u);
  EXPECT_NE(remainder.messages[0].find("induction machine"), std::string::npos);
}

}  // namespace
}  // namespace tarvik
