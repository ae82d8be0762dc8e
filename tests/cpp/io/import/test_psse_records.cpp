/*
 * Builds PSS/E record types straight from lines of text and checks their members by name, without
 * a file or a model. The helper line() wraps the text, a record constructor reads it by the layout
 * of the given revision, and expectMembers compares selected members as text. Records on a single
 * line run through checkOneLine as tables, while transformers, DC lines and three-line machines
 * are built from several lines by hand. The rows cover the places where revisions order fields
 * differently, the defaults of records that stop early, and the errors for values that do not
 * read.
 */
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/import/psse_records.h"
#include "psse_test_support.h"

namespace tarvik {
namespace {

using ExpectedFields = std::map<std::string, std::string>;
using test_support::psseText;

PsseLine line(const std::string& text) { return {7, text}; }

// Checks just the members named in expected, so a row can stay short. Values are compared as text
// in the form psseText gives, so 138.0 in a line is expected as "138" and 1.0250 as "1.025".
template <typename Record>
void expectMembers(const Record& record, const ExpectedFields& expected, const std::string& label) {
  for (const auto& [name, value] : expected)
    EXPECT_EQ(psseText(record, name), value) << label << ": " << name;
}

// The revision selects the field layout, so the same text can mean different members under another
// revision.
struct OneLineCase {
  int revision;
  std::string text;
  ExpectedFields expected;
};

// Record appears in no parameter and cannot be deduced, so callers must name it. The label joins
// revision and text, which identifies the row on failure.
template <typename Record>
void checkOneLine(const std::vector<OneLineCase>& cases) {
  for (const auto& c : cases)
    expectMembers(Record(line(c.text), c.revision), c.expected,
                  std::to_string(c.revision) + " " + c.text);
}

TEST(PsseRecords, Bus) {
  // Revision 30 has GL and BL right after IDE, while revision 33 has AREA there and puts GL and BL
  // at the end. The fifth value is therefore GL 5.5 in the revision 30 row but AREA 5 in the full
  // revision 33 row. The blank-delimited row shows that a quoted 'a b' stays one value.
  checkOneLine<PsseBus>({
      {33, "101,'BUS 101',138.0,1",
       {{"I", "101"}, {"NAME", "BUS 101"}, {"BASKV", "138"}, {"IDE", "1"}, {"AREA", "0"}}},
      {33, "1,'a',10", {{"IDE", "1"}}},  // PSS/E's default bus type
      {30, "1,'a',10,2,5.5,-6.5,7,8,1.02,-3,11",
       {{"GL", "5.5"}, {"BL", "-6.5"}, {"AREA", "7"}, {"ZONE", "8"}, {"VM", "1.02"}, {"VA", "-3"},
        {"OWNER", "11"}}},
      {33, "1,'a',10,2,5,6,7,1.02,-3,1.1,0.9,1.2,0.8,5.5,-6.5",
       {{"AREA", "5"}, {"ZONE", "6"}, {"OWNER", "7"}, {"NVHI", "1.1"}, {"EVLO", "0.8"},
        {"GL", "5.5"}, {"BL", "-6.5"}}},
      {35, "1 'a b' 10 2 5 6 7 1.02 -3", {{"NAME", "a b"}, {"VM", "1.02"}, {"VA", "-3"}}},
      {33, "1,'x',.5", {{"BASKV", "0.5"}}},
  });
}

TEST(PsseRecords, LoadsAndShunts) {
  // Quoted identifiers lose their padding, so '1 ' reads as "1". In revision 33 SCALE is the
  // thirteenth value: the first row gives 0.5, and the second stops after twelve, so SCALE falls
  // back to 1.
  checkOneLine<PsseLoad>({
      {33, "2,'1 ',1,1,1,21.7,12.7,0,0,0,-0,1,0.5",
       {{"ID", "1"}, {"PL", "21.7"}, {"QL", "12.7"}, {"SCALE", "0.5"}, {"INTRPT", "0"}}},
      {33, "2,'1 ',1,1,1,21.7,12.7,0,0,0,0,1", {{"SCALE", "1"}}},
      {35, "2,'1',0,1,1,1,2,3,4,5,6,1,1,1,7,8,9,'LT'",
       {{"STATUS", "0"}, {"IP", "3"}, {"YQ", "6"}, {"DGENF", "9"}, {"LOADTYPE", "LT"}}},
      {33, "2,'1'", {{"STATUS", "1"}}},  // in service unless the file says otherwise
  });
  // Padding before the identifier goes as well, and a bare bus number gives a shunt in service.
  checkOneLine<PsseFixedShunt>({
      {33, "9,' 1', 0, 0.5, 19", {{"ID", "1"}, {"STATUS", "0"}, {"GL", "0.5"}, {"BL", "19"}}},
      {35, "9", {{"STATUS", "1"}}},
  });
  // Revision 30 has no ADJM or STAT, so VSWHI is the third value and those two take 0 and 1.
  // Revision 33 writes the steps as pairs of N and B, revision 35 as triples led by S: 0,1,14.95
  // is S1, N1, B1 and 1,2,3 is S2, N2, B2.
  checkOneLine<PsseSwitchedShunt>({
      {30, "7,1,1.05,1.0,0,100,'',14.95,1,14.95",
       {{"MODSW", "1"}, {"VSWHI", "1.05"}, {"ADJM", "0"}, {"STAT", "1"}, {"BINIT", "14.95"},
        {"N1", "1"}, {"B1", "14.95"}}},
      {33, "1003,0,0,1,1.05,0.95,0,100.0,'        ',3.80,9,0.10,7,0.10",
       {{"MODSW", "0"}, {"RMIDNT", ""}, {"BINIT", "3.8"}, {"N1", "9"}, {"B2", "0.1"}}},
      {33, "1,1,0,1,1.1,0.9,0,100,'NAME',3", {{"RMIDNT", "NAME"}, {"BINIT", "3"}}},
      {35, "7,'1',1,0,1,1.05,1.0,0,0,100,'',14.95,0,1,14.95,1,2,3",
       {{"ID", "1"}, {"SWREG", "0"}, {"BINIT", "14.95"}, {"S1", "0"}, {"N1", "1"},
        {"B1", "14.95"}, {"S2", "1"}, {"N2", "2"}, {"B2", "3"}}},
      {35, "7", {{"MODSW", "1"}, {"STAT", "1"}, {"S8", "1"}}},
  });
}

TEST(PsseRecords, Generators) {
  // Revision 35 puts NREG between IREG and MBASE and BASLOD after PB. Reading the revision 34 row
  // by that layout would take its 100 as NREG and the 0 after it as MBASE, so MBASE is among the
  // members checked there.
  checkOneLine<PsseGenerator>({
      {33, "2,'1 ',40,43.556,50,-40,1.045,0,60,0,1,0,0,1,1,100,10000,-10000,1,1,0,1,0,1,0,1,0,1",
       {{"PG", "40"}, {"QT", "50"}, {"QB", "-40"}, {"VS", "1.045"}, {"MBASE", "60"}, {"ZX", "1"},
        {"STAT", "1"}, {"PT", "10000"}, {"PB", "-10000"}, {"O1", "1"}, {"WPF", "1"}}},
      // PSS/E's minimal form: the rest keeps PSS/E's defaults, in service and unlimited.
      {35, "1,'1 ', 40.350, 10.870",
       {{"PG", "40.35"}, {"QG", "10.87"}, {"QT", "9999"}, {"QB", "-9999"}, {"PT", "9999"},
        {"PB", "-9999"}, {"STAT", "1"}, {"VS", "1"}, {"MBASE", "100"}}},
      {35, "1,'1 ',232.4,-16.5,0,0,1.06,0,0,615,0,1,0,0,1,1,100,10000,-10000,0,1,1,0,1,0,1,0,1,0,1",
       {{"IREG", "0"}, {"NREG", "0"}, {"MBASE", "615"}, {"ZX", "1"}, {"GTAP", "1"}, {"STAT", "1"},
        {"RMPCT", "100"}, {"PT", "10000"}, {"PB", "-10000"}, {"BASLOD", "0"}, {"O1", "1"},
        {"F1", "1"}, {"WMOD", "0"}, {"WPF", "1"}}},
      // Revision 34: the fields of 33 up to PB, the ownership, WMOD, WPF and NREG last.
      {34, "2,'1',0,0,999,-999,1.05,0,100,0,1,0,0,1,0,100,999,-999,1,1.0,0,1,0,1,0,1,1,0.9,7",
       {{"MBASE", "100"}, {"ZX", "1"}, {"STAT", "0"}, {"RMPCT", "100"}, {"PT", "999"},
        {"PB", "-999"}, {"O1", "1"}, {"WMOD", "1"}, {"WPF", "0.9"}, {"NREG", "7"},
        {"BASLOD", "0"}}},
  });
}

TEST(PsseRecords, RevisionThirtyFourPutsTheRegulatedNodeLast) {
  // Revision 34 has no ID and no S values, so ID stays empty and S1 keeps its default 1. The
  // unused steps are written out as zeros, because NREG stands behind the last pair and is found
  // by position.
  checkOneLine<PsseSwitchedShunt>({
      {34, "5,1,0,1,1.05,0.95,7,100,'',20,2,10,1,5,0,0,0,0,0,0,0,0,0,0,0,0,9",
       {{"ID", ""}, {"SWREG", "7"}, {"RMPCT", "100"}, {"BINIT", "20"}, {"N1", "2"},
        {"B1", "10"}, {"N2", "1"}, {"B2", "5"}, {"NREG", "9"}, {"S1", "1"}}},
  });
  // NREG follows MNAME here; revision 35 has it before the name.
  checkOneLine<PsseFactsDevice>({
      {34, "'F',5,0,1,0,0,1.015,50,100,0.92,1.13,1,0,0.05,100,1,0,0,0,5,'M',2",
       {{"FCREG", "5"}, {"MNAME", "M"}, {"NREG", "2"}}},
  });
  // The last three values 7,95,3 are VSREG, RMPCT and NREG. Revision 35 writes the same members as
  // 7,3,95, so reading one by the other's layout would swap percentage and node.
  const PsseVscDcLine vsc(line("'V',1,0.5"),
                          line("7,2,1,-209,1.02,100,0.1,50,400,1200,0.1,100,-110,7,95,3"),
                          line("9"), 34);
  expectMembers(vsc.converter1, {{"VSREG", "7"}, {"RMPCT", "95"}, {"NREG", "3"}}, "vsc v34");
  // NDR comes after XCAPR here, whereas revision 35 places it right after ICR.
  const PsseTwoTerminalDcLine dc(
      line("'A',1,5,280,500"),
      line("10,1,17.3,12.7,0.48,21.32,500,0.832,1.1,1.2,0.975,0.0125,2,0,0,'1 ',0.5,3"), line("12"),
      34);
  expectMembers(dc, {{"ICR", "2"}, {"IDR", "1"}, {"XCAPR", "0.5"}, {"NDR", "3"}}, "2T v34");
  // Twelve ratings follow the winding's voltages and angle, then two values lead up to RMA1 and
  // NODE1 ends the line. Revision 35 has three values between the ratings and RMA1, so a wrong
  // layout would shift the limits.
  const std::vector<PsseLine> lines = {
      line("1,2,0,'1',1,1,1,0,0,2,'T',1,1,1.0,0,1,0,1,0,1,'',0"), line("0,0.011,100"),
      line("1.0,500,0,1,2,3,4,5,6,7,8,9,10,11,12,0,1001,1.1,0.9,1.1,0.9,989,0,0,0,0,77"),
      line("1.0,0")};
  // The constructor takes a pointer and a count, so the lines must lie side by side in memory, as
  // they do in a vector.
  expectMembers(PsseTransformer(lines.data(), 4, 34, 100.0),
                {{"RATE1_1", "1"}, {"RATE1_12", "12"}, {"CONT1", "1001"}, {"RMA1", "1.1"},
                 {"NTP1", "989"}, {"NODE1", "77"}},
                "transformer v34");
}

TEST(PsseRecords, Branches) {
  // Revision 35 carries a name and twelve ratings. With ratings 11 to 22, RATEA and RATEB repeat
  // the first two while RATEC stays 0; in revision 33 the three are read directly and RATE1 to
  // RATE12 have no values in the line. A branch without a status is in service.
  checkOneLine<PsseBranch>({
      {33, "1,2,'1 ',0.01938,0.05917,0.0528,10,20,30,0.1,0.2,0.3,0.4,0,1,5.5",
       {{"CKT", "1"}, {"R", "0.01938"}, {"RATEA", "10"}, {"RATEC", "30"}, {"GI", "0.1"},
        {"BJ", "0.4"}, {"ST", "0"}, {"MET", "1"}, {"LEN", "5.5"}, {"O1", "0"}}},
      {33, "1,2,'1'", {{"ST", "1"}}},
      {35, "1,2,'1 ',0.1,0.2,0.3,'line a',11,12,13,14,15,16,17,18,19,20,21,22,0.1,0.2,0.3,0.4,1,2,7",
       {{"NAME", "line a"}, {"RATE1", "11"}, {"RATE12", "22"}, {"RATEA", "11"}, {"RATEB", "12"},
        {"RATEC", "0"}, {"GI", "0.1"}, {"ST", "1"}, {"MET", "2"}, {"LEN", "7"}}},
  });
}

TEST(PsseRecords, Transformers) {
  struct Case {
    int revision;
    // Four lines for two windings and five for three; an empty string stands for a line without
    // values.
    std::vector<std::string> lines;
    ExpectedFields expected;
  };
  // The third value of the first line decides the kind: 0 gives two windings, another bus such as
  // 3 gives three. For three windings the second line holds resistance, reactance and base for
  // each pair, then the star point: 0.3,0.4,90 is the 2-3 pair, 0.5,0.6,80 the 3-1 pair, and
  // 1.01,-5 are VMSTAR and ANSTAR. Revision 33 fills RATA1 to RATC1, revision 35 RATE1_1 to
  // RATE1_12, and the set not used reads 0.
  const std::vector<Case> cases = {
      {33,
       {"4,7,0,'1 ',1,1,1,0,0,2,'T',1,1,1.0", "0,0.20912,100",
        "0.978,0,0,10,20,30,0,0,1.1,0.9,1.1,0.9,33,0,0,0", "1.0,0"},
       {{"windings", "2"}, {"I", "4"}, {"J", "7"}, {"X1_2", "0.20912"}, {"WINDV1", "0.978"},
        {"RATA1", "10"}, {"RATC1", "30"}, {"RMA1", "1.1"}, {"RMI1", "0.9"}, {"NTP1", "33"},
        {"WINDV2", "1"}, {"NOMV2", "0"}, {"RATE1_1", "0"}}},
      // A record that stops early keeps PSS/E's defaults: in service, ratio 1, system base.
      {33, {"4,7,0", "0,0.2", "", ""},
       {{"STAT", "1"}, {"CW", "1"}, {"CZ", "1"}, {"CM", "1"}, {"SBASE1_2", "250"},
        {"WINDV1", "1"}, {"WINDV2", "1"}}},
      {35,
       {"4,7,0,'1 ',1,1,1,0,0,2,'T',1,1,1.0,0,1,0,1,0,1,'YNd1',1", "0,0.2,100",
        "0.978,0,0,1,2,3,4,5,6,7,8,9,10,11,12,0,0,0,1.5,0.51,1.5,0.51,159,0,0,0,0", "1.0,0"},
       {{"VECGRP", "YNd1"}, {"ZCOD", "1"}, {"WINDV1", "0.978"}, {"RATE1_1", "1"},
        {"RATE1_12", "12"}, {"RATA1", "0"}, {"RMA1", "1.5"}, {"RMI1", "0.51"}, {"NTP1", "159"}}},
      {33,
       {"1,2,3,'A',1,1,1,0,0,2,'3W',4", "0.1,0.2,100,0.3,0.4,90,0.5,0.6,80,1.01,-5",
        "1.1,0,0,200,200,400,0,1002,1.25,0.75,1.1,0.9,23", "1.0250,0,-30", "1.0250,0,30"},
       {{"windings", "3"}, {"K", "3"}, {"STAT", "4"}, {"SBASE2_3", "90"}, {"X3_1", "0.6"},
        {"VMSTAR", "1.01"}, {"ANSTAR", "-5"}, {"CONT1", "1002"}, {"RMA1", "1.25"},
        {"WINDV2", "1.025"}, {"ANG2", "-30"}, {"WINDV3", "1.025"}, {"ANG3", "30"}}},
      {35,
       {"1,2,3,'A'", "0.1,0.2,100,0.3,0.4,90,0.5,0.6,80,1.01,-5", "1", "1", "0.98"},
       {{"R2_3", "0.3"}, {"SBASE3_1", "80"}, {"ANSTAR", "-5"}, {"WINDV3", "0.98"}}},
  };
  for (const Case& c : cases) {
    std::vector<PsseLine> lines;
    for (const auto& text : c.lines) lines.push_back(line(text));
    // The last argument is the system base, used when the record gives none. The value 250 occurs
    // in none of the lines, so SBASE1_2 of 250 in the short record can have come from here alone.
    expectMembers(PsseTransformer(lines.data(), lines.size(), c.revision, 250.0), c.expected,
                  c.lines[0]);
  }
}

TEST(PsseRecords, DcLinesAndFacts) {
  // The first line describes the DC line, the second the rectifier and the third the inverter. The
  // inverter line stops after ANMNI, so TRI, TAPI and STPI show the defaults.
  const PsseTwoTerminalDcLine v33(
      line("'EATL P1 ',0,7.365,0,500,0,7.365,0.1,'R',0,50,1"),
      line("10,1,17.3,12.7,0.48,21.32,500,0.832,1.1,1.2,0.975,0.0125,0,0,0,'1 ',0"),
      line("12,1,20.5,18"), 33);
  expectMembers(v33, {{"NAME", "EATL P1"}, {"MDC", "0"}, {"METER", "R"}, {"CCCITMX", "50"},
                      {"IPR", "10"}, {"TAPR", "1.1"}, {"IDR", "1"}, {"IPI", "12"},
                      {"ANMNI", "18"}, {"TRI", "1"}, {"TAPI", "1"}, {"STPI", "0.00625"}},
                "2T v33");
  const PsseTwoTerminalDcLine v35(
      line("'A',1,5,280,500"),
      line("10,1,17.3,12.7,0.48,21.32,500,0.832,1.1,1.2,0.975,0.0125,2,3,0,0,'1 ',0.5"), line("12"),
      35);
  expectMembers(v35, {{"ICR", "2"}, {"NDR", "3"}, {"IDR", "1"}, {"XCAPR", "0.5"}}, "2T v35");

  // The converters are records of their own inside the line, so their members are checked by
  // separate calls. Converter 2 stops after ACSET and takes MAXQ from the defaults.
  const PsseVscDcLine vsc33(line("'V1', 1, 0.71, 1, 0.32"),
                            line("7, 2, 2, -209.0, 0.950, 100, 0.1, 50, 400, 1200, 0.1, 100, -110, 7, 90"),
                            line("9, 1, 1, 100.0, 0.99"), 33);
  expectMembers(vsc33, {{"NAME", "V1"}, {"RDC", "0.71"}, {"F1", "0.32"}}, "vsc v33");
  expectMembers(vsc33.converter1, {{"IBUS", "7"}, {"TYPE", "2"}, {"MODE", "2"}, {"DCSET", "-209"},
                                   {"ACSET", "0.95"}, {"REMOT", "7"}, {"RMPCT", "90"}},
                "vsc v33 converter 1");
  expectMembers(vsc33.converter2, {{"IBUS", "9"}, {"ACSET", "0.99"}, {"MAXQ", "9999"}}, "vsc c2");
  // The second converter gives its bus alone, which shows the default MODE and ACSET.
  const PsseVscDcLine vsc35(line("'V'"),
                            line("7,2,1,-209,1.02,100,0.1,50,400,1200,0.1,100,-110,7,3,95"),
                            line("9"), 35);
  expectMembers(vsc35.converter1, {{"VSREG", "7"}, {"NREG", "3"}, {"RMPCT", "95"}}, "vsc v35");
  expectMembers(vsc35.converter2, {{"MODE", "1"}, {"ACSET", "1"}}, "vsc v35 defaults");
  // Revisions 30 and 31 write the converters on lines of their own too.
  const PsseVscDcLine vsc30(line("'V', 1, 0.5"), line("3005,2,2,-209,0.95"), line("3008,1,1,100"), 30);
  expectMembers(vsc30, {{"RDC", "0.5"}}, "vsc v30");
  expectMembers(vsc30.converter1, {{"IBUS", "3005"}, {"DCSET", "-209"}, {"MAXQ", "9999"}}, "v30 c1");
  expectMembers(vsc30.converter2, {{"IBUS", "3008"}, {"TYPE", "1"}}, "v30 c2");

  // The value 5 before the name is REMOT in revision 33 and FCREG in revision 35, where NREG then
  // comes between it and MNAME. A line that stops after the bus keeps MODE 1.
  checkOneLine<PsseFactsDevice>({
      {33, "'F1', 5, 0, 1", {{"NAME", "F1"}, {"I", "5"}, {"J", "0"}, {"VSET", "1"},
                             {"SHMX", "9999"}, {"VTMN", "0.9"}, {"LINX", "0.05"}}},
      {33, "'F',5,0,1,0,0,1.015,50,100,0.92,1.13,1,0,0.05,100,1,0,0,0,5,'M'",
       {{"REMOT", "5"}, {"MNAME", "M"}}},
      {35, "'F',5,0,1,0,0,1.015,50,100,0.92,1.13,1,0,0.05,100,1,0,0,0,5,2,'M'",
       {{"FCREG", "5"}, {"NREG", "2"}, {"MNAME", "M"}}},
      {33, "'F', 5", {{"MODE", "1"}}},
  });
}

TEST(PsseRecords, RegionsAndTablesAndMachines) {
  checkOneLine<PsseArea>(
      {{33, "1, 0, 0.0, 10.0, 'AREA 1'",
        {{"I", "1"}, {"ISW", "0"}, {"PDES", "0"}, {"PTOL", "10"}, {"ARNAME", "AREA 1"}}}});
  checkOneLine<PsseZone>({{33, "1,'IEEE 14 '", {{"I", "1"}, {"NAME", "IEEE 14"}}}});
  checkOneLine<PsseInterAreaTransfer>(
      {{33, "1, 2, 'A', 1000.0", {{"ARFROM", "1"}, {"ARTO", "2"}, {"TRID", "A"}, {"PTRAN", "1000"}}}});
  // The values after the table number are pairs of T and F: -30 with 1.1, 0 with 1.09 and 30 with
  // 1.11. F3 is thus 1.11, and the absent fourth pair reads 0.
  checkOneLine<PsseImpedanceCorrection>(
      {{33, "1, -30.0, 1.1, 0, 1.09, 30, 1.11", {{"T1", "-30"}, {"F3", "1.11"}, {"T4", "0"}}}});
  // A machine may also stand on one line, where PCODE follows RATEKV directly; R2 lies beyond the
  // end of this line and keeps its default 999.
  checkOneLine<PsseInductionMachine>(
      {{33, "3010, '1', 1, 1, 2, 5, 4, 5, 1, 1, 1.0, 21.6, 1, 1.0, 1.0, 1.0",
        {{"I", "3010"}, {"RATEKV", "21.6"}, {"PCODE", "1"}, {"H", "1"}, {"R2", "999"}}}});
  // In the three-line form PCODE starts the second line and XAMULT the third. The 99 and 98 left
  // over on the first line must not run on into those members, so PCODE has to be 2 and PSET 0.5.
  const PsseInductionMachine three(line("1,'1',1,1,2,5,4,5,1,1,1.0,21.6,99,98"),
                                   line("2,0.5"), line("0.7"), 33);
  expectMembers(three, {{"RATEKV", "21.6"}, {"PCODE", "2"}, {"PSET", "0.5"}, {"XAMULT", "0.7"}},
                "3-line machine");
}

// Values that do not read name their line and keep their error type.
TEST(PsseRecords, AValueThatDoesNotReadNamesItsLine) {
  struct Case {
    std::string text;
    bool out_of_range;
    std::string message;
  };
  // The first value is an integer and the third a floating-point number, which is why the messages
  // name stoi or stod. Eleven nines exceed a 32-bit int, and 1e999 exceeds a double.
  const std::vector<Case> cases = {
      {"ABC,'a',1", false, "invalid stoi argument (line 7)"},
      {"1,'a',x", false, "invalid stod argument (line 7)"},
      {"99999999999,'a',1", true, "stoi argument out of range (line 7)"},
      {"1,'a',1e999", true, "stod argument out of range (line 7)"},
  };
  for (const Case& c : cases) {
    try {
      PsseBus bus(line(c.text), 33);
      ADD_FAILURE() << c.text;
    } catch (const std::logic_error& e) {
      // std::invalid_argument and std::out_of_range both derive from std::logic_error, so one
      // clause catches either and the cast tells them apart.
      EXPECT_EQ(dynamic_cast<const std::out_of_range*>(&e) != nullptr, c.out_of_range) << c.text;
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // An integer field stops at the decimal point, so 1.9 reads as 1 and is not rounded.
  EXPECT_EQ(psseText(PsseBus(line("1.9,'a',-.5,.5"), 33), "I"), "1");
  EXPECT_EQ(psseText(PsseBus(line("1,'a',-.5,.5"), 33), "BASKV"), "-0.5");
  // The .5 falls in the integer field IDE and reads as 0, although std::stoi alone would throw for
  // text that starts with a point.
  EXPECT_EQ(psseText(PsseBus(line("1,'a',-.5,.5"), 33), "IDE"), "0");
  // A name that is not a member throws instead of yielding an empty value, so a misspelled name
  // cannot go unnoticed.
  EXPECT_THROW(psseValue(PsseBus(), "NOPE"), std::out_of_range);
}

}  // namespace
}  // namespace tarvik
