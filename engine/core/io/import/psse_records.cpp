/*
 * Builds each PSS/E record by matching the values of its lines, by position, with lists of field
 * names. A member table per record type ties names to members, and the lists, made once on the
 * first record of a type, hold positions in that table. layoutOf turns the revision into a layout,
 * which selects the list, and the values are then converted and stored by setPsseInt,
 * setPsseDouble or plain string assignment. A field missing from a line keeps the member's
 * default, so the order of names in a list is what must be right. A name that is in a list but not
 * in the table throws std::logic_error when that list is first built.
 */
#include "io/import/psse_records.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"

namespace tarvik {
namespace {

// The member table of a record from its member list.
#define TARVIK_PSSE_TABLE_ENTRY(type, name, value) PsseMember<R>{#name, &R::name},
// Defines the psseMembers specialization for one record type; MEMBERS is a macro that applies its
// argument to each member. R is the name the entry macro uses for the record. The order of the
// table does not matter for reading, since lists look names up, but each use must come before the
// first fields<Record> call for that type.
#define TARVIK_PSSE_TABLE(Record, MEMBERS)                                         \
  template <>                                                                      \
  const PsseMemberTable<Record>& psseMembers<Record>() {                           \
    using R = Record;                                                              \
    static const PsseMemberTable<R> table = {MEMBERS(TARVIK_PSSE_TABLE_ENTRY)};    \
    return table;                                                                  \
  }

// The field-list layouts: revision 30, revisions 31 to 33, revision 34, revision 35. Revision 34
// has the fields of 35 but puts the regulated node (NREG, NOD) last in the records that have one.
// Any other revision is not read (the model refuses it before any record is built).
enum class Layout { kRev30, kRev33, kRev34, kRev35, kNone };

Layout layoutOf(int revision) {
  if (revision == 30) return Layout::kRev30;
  if (revision >= 31 && revision <= 33) return Layout::kRev33;
  if (revision == 34) return Layout::kRev34;
  if (revision == 35) return Layout::kRev35;
  // Constructors given this layout return with the members at their initial values instead of
  // throwing.
  return Layout::kNone;
}

// Revisions 34 and 35: twelve ratings, names of branches, block states of switched shunts.
bool newerLayout(Layout layout) { return layout == Layout::kRev34 || layout == Layout::kRev35; }

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Names numbered from `first` to `last`: prefix + k + suffix.
std::vector<std::string> numbered(const std::string& prefix, int first, int last,
                                  const std::string& suffix = "") {
  // numbered("RATE", 1, 12) gives RATE1 to RATE12, and a `last` below `first` gives no names.
  std::vector<std::string> names;
  for (int k = first; k <= last; ++k) names.push_back(prefix + std::to_string(k) + suffix);
  return names;
}

// Gives the names in the order of the values: N1, B1, N2, B2 and so on, 16 in all, or S1, N1, B1,
// S2 and so on, 24 in all, for revision 35.
std::vector<std::string> shuntBlocks(Layout layout) {
  std::vector<std::string> names;
  for (int k = 1; k <= 8; ++k) {
    const std::string n = std::to_string(k);
    if (layout == Layout::kRev35) names.push_back("S" + n);  // block states, revision 35 only
    names.push_back("N" + n);
    names.push_back("B" + n);
  }
  return names;
}

#define TARVIK_PSSE_NAME(type, name, value) #name,
// The names come in the order of the ownership macro, which therefore has to be the order of the
// values in a line. This vector is filled during static initialization, while the lists that use
// it are made with the first record, so no record may be built earlier than that.
const std::vector<std::string> kOwnership = {TARVIK_PSSE_OWNERSHIP(TARVIK_PSSE_NAME)};
#undef TARVIK_PSSE_NAME

// Resolves names to table positions once, so that reading a line needs no name search. Callers
// keep the result in a static, as the search is linear in the table for each name.
template <typename Record>
PsseFieldList fields(const std::vector<std::string>& names) {
  return makePsseFieldList(psseMembers<Record>(), names);
}

template <typename Record>
void apply(Record& record, const PsseFieldList& list, const PsseLine& line) {
  applyPsseFieldList(record, psseMembers<Record>(), list, line);
}

// A record of one line whose list depends only on the layout.
template <typename Record>
void applyByLayout(Record& record, const PsseLine& line, int revision, const PsseFieldList& v30,
                   const PsseFieldList& v33, const PsseFieldList& v34, const PsseFieldList& v35) {
  // No default case: a layout added to the enum needs its own branch here, or its records would
  // stay at their defaults.
  switch (layoutOf(revision)) {
    case Layout::kRev30: apply(record, v30, line); break;
    case Layout::kRev33: apply(record, v33, line); break;
    case Layout::kRev34: apply(record, v34, line); break;
    case Layout::kRev35: apply(record, v35, line); break;
    case Layout::kNone: break;
  }
}

// The same where revision 34 reads as 35.
template <typename Record>
void applyByLayout(Record& record, const PsseLine& line, int revision, const PsseFieldList& v30,
                   const PsseFieldList& v33, const PsseFieldList& v35) {
  // Passes one list for both newer layouts, which is right just for records without a regulated
  // node field.
  applyByLayout(record, line, revision, v30, v33, v35, v35);
}

}  // namespace

void setPsseInt(std::int32_t& member, const std::string& value, std::size_t line_number) {
  // An empty value means "use the default", which the member already holds.
  if (value.empty()) return;
  // ".5" and "-.5" are numbers without an integer part.
  const std::size_t digits = (value[0] == '-' || value[0] == '+') ? 1 : 0;
  // `digits` is the index after an optional sign. For "-.5" it is 1, the dot is found there and
  // the member becomes 0, the integer part. The size test sends a lone sign on to parseInt.
  if (value.size() > digits && value[digits] == '.') {
    member = 0;
    return;
  }
  // The member is assigned after a successful parse, so a failure leaves it as it was. The two
  // exception types are caught apart so that the line number can be added without turning one type
  // into the other.
  try {
    member = parseInt(value);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string(e.what()) + " (line " + std::to_string(line_number) +
                                ")");
  } catch (const std::out_of_range& e) {
    throw std::out_of_range(std::string(e.what()) + " (line " + std::to_string(line_number) + ")");
  }
}

void setPsseDouble(double& member, const std::string& value, std::size_t line_number) {
  if (value.empty()) return;
  try {
    // A leading dot gets a zero in front, so ".95" is parsed as "0.95".
    member = parseDouble(value[0] == '.' ? "0" + value : value);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string(e.what()) + " (line " + std::to_string(line_number) +
                                ")");
  } catch (const std::out_of_range& e) {
    throw std::out_of_range(std::string(e.what()) + " (line " + std::to_string(line_number) + ")");
  }
}

// ---- buses, loads, shunts, machines ------------------------------------------------------------

TARVIK_PSSE_TABLE(PsseBus, TARVIK_PSSE_BUS_MEMBERS)

PsseBus::PsseBus(const PsseLine& line, int revision) {
  // Revision 30 has GL and BL straight after IDE and OWNER at the end. The fifth value is thus GL
  // here but AREA in the later list, so using the wrong list would put a shunt value into the area
  // number.
  static const PsseFieldList v30 = fields<PsseBus>(
      {"I", "NAME", "BASKV", "IDE", "GL", "BL", "AREA", "ZONE", "VM", "VA", "OWNER"});
  // Serves revisions 31 to 35. GL and BL come last, so a line that ends with the voltage limits
  // leaves them at their defaults.
  static const PsseFieldList v33 =
      fields<PsseBus>({"I", "NAME", "BASKV", "IDE", "AREA", "ZONE", "OWNER", "VM", "VA", "NVHI",
                       "NVLO", "EVHI", "EVLO", "GL", "BL"});
  applyByLayout(*this, line, revision, v30, v33, v33);
}

TARVIK_PSSE_TABLE(PsseLoad, TARVIK_PSSE_LOAD_MEMBERS)

PsseLoad::PsseLoad(const PsseLine& line, int revision) {
  // One list is enough for all revisions because the fields that not all lines carry are at the
  // end: a line that stops at OWNER leaves SCALE and the ones after it at their defaults.
  static const PsseFieldList all = fields<PsseLoad>(
      {"I", "ID", "STATUS", "AREA", "ZONE", "PL", "QL", "IP", "IQ", "YP", "YQ", "OWNER", "SCALE",
       "INTRPT", "DGENP", "DGENQ", "DGENF", "LOADTYPE"});
  applyByLayout(*this, line, revision, all, all, all);
}

TARVIK_PSSE_TABLE(PsseFixedShunt, TARVIK_PSSE_FIXED_SHUNT_MEMBERS)

PsseFixedShunt::PsseFixedShunt(const PsseLine& line, int revision) {
  static const PsseFieldList all = fields<PsseFixedShunt>({"I", "ID", "STATUS", "GL", "BL"});
  applyByLayout(*this, line, revision, all, all, all);
}

TARVIK_PSSE_TABLE(PsseSwitchedShunt, TARVIK_PSSE_SWITCHED_SHUNT_MEMBERS)

PsseSwitchedShunt::PsseSwitchedShunt(const PsseLine& line, int revision) {
  // Blocks: (N, B) x 8, from revision 34 on (S, N, B) x 8.
  static const std::vector<std::string> blocks = shuntBlocks(Layout::kRev33);
  // Used by revision 35 alone; the other three lists take the (N, B) pairs.
  static const std::vector<std::string> blocks_rev35 = shuntBlocks(Layout::kRev35);
  // Has no ADJM and STAT, so VSWHI is the third value here and the fifth from revision 31 on.
  static const PsseFieldList v30 = fields<PsseSwitchedShunt>(
      concat({"I", "MODSW", "VSWHI", "VSWLO", "SWREM", "RMPCT", "RMIDNT", "BINIT"}, blocks));
  static const PsseFieldList v33 = fields<PsseSwitchedShunt>(concat(
      {"I", "MODSW", "ADJM", "STAT", "VSWHI", "VSWLO", "SWREM", "RMPCT", "RMIDNT", "BINIT"},
      blocks));
  // NREG follows the ten leading fields and the 16 block values, so it is value 27. A line that
  // stops after its last used block does not reach it and NREG keeps its default. The regulated
  // bus goes to SWREG here and to SWREM in the older lists, two separate members, so code using
  // the record has to look at the one for its revision.
  static const PsseFieldList v34 = fields<PsseSwitchedShunt>(
      concat(concat({"I", "MODSW", "ADJM", "STAT", "VSWHI", "VSWLO", "SWREG", "RMPCT", "RMIDNT",
                     "BINIT"},
                    blocks),
             {"NREG"}));
  // ID comes second and NREG follows SWREG, which makes 12 leading fields and puts S1 at value 13.
  static const PsseFieldList v35 = fields<PsseSwitchedShunt>(
      concat({"I", "ID", "MODSW", "ADJM", "STAT", "VSWHI", "VSWLO", "SWREG", "NREG", "RMPCT",
              "RMIDNT", "BINIT"},
             blocks_rev35));
  applyByLayout(*this, line, revision, v30, v33, v34, v35);
}

TARVIK_PSSE_TABLE(PsseGenerator, TARVIK_PSSE_GENERATOR_MEMBERS)

PsseGenerator::PsseGenerator(const PsseLine& line, int revision) {
  // Also serves revision 30.
  static const PsseFieldList v33 = fields<PsseGenerator>(
      concat(concat({"I", "ID", "PG", "QG", "QT", "QB", "VS", "IREG", "MBASE", "ZR", "ZX", "RT",
                     "XT", "GTAP", "STAT", "RMPCT", "PT", "PB"},
                    kOwnership),
             {"WMOD", "WPF"}));
  // NREG is the ninth value, where the older list has MBASE; reading such a line with that list
  // would store a node number as the machine base and shift the fields after it. BASLOD is also
  // inserted, before the ownership fields.
  static const PsseFieldList v35 = fields<PsseGenerator>(
      concat(concat({"I", "ID", "PG", "QG", "QT", "QB", "VS", "IREG", "NREG", "MBASE", "ZR", "ZX",
                     "RT", "XT", "GTAP", "STAT", "RMPCT", "PT", "PB", "BASLOD"},
                    kOwnership),
             {"WMOD", "WPF"}));
  // The older order with NREG appended after WPF. BASLOD is not in this list and keeps its
  // default.
  static const PsseFieldList v34 = fields<PsseGenerator>(
      concat(concat({"I", "ID", "PG", "QG", "QT", "QB", "VS", "IREG", "MBASE", "ZR", "ZX", "RT",
                     "XT", "GTAP", "STAT", "RMPCT", "PT", "PB"},
                    kOwnership),
             {"WMOD", "WPF", "NREG"}));
  applyByLayout(*this, line, revision, v33, v33, v34, v35);
}

TARVIK_PSSE_TABLE(PsseInductionMachine, TARVIK_PSSE_INDUCTION_MACHINE_MEMBERS)

namespace {
// The three lists serve both constructors. This one has 12 names, and the reader takes a first
// line of more than 12 values as a complete record, so a name added here means changing that test
// too.
const std::vector<std::string> kMachineLine1 = {"I",     "ID",   "STAT",  "SCODE",
                                                "DCODE", "AREA", "ZONE",  "OWNER",
                                                "TCODE", "BCODE", "MBASE", "RATEKV"};
const std::vector<std::string> kMachineLine2 = {
    "PCODE", "PSET", "H",  "A",  "B",  "D",  "E",   "RA", "XA",  "XM", "R1",
    "X1",    "R2",   "X2", "X3", "E1", "SE1", "E2", "SE2", "IA1", "IA2"};
const std::vector<std::string> kMachineLine3 = {"XAMULT"};
}  // namespace

PsseInductionMachine::PsseInductionMachine(const PsseLine& line, int revision) {
  // Joins the three lists into 34 names: 12, then 21, then XAMULT. The order is the same for all
  // revisions read.
  static const PsseFieldList one =
      fields<PsseInductionMachine>(concat(concat(kMachineLine1, kMachineLine2), kMachineLine3));
  applyByLayout(*this, line, revision, one, one, one);
}

PsseInductionMachine::PsseInductionMachine(const PsseLine& line1, const PsseLine& line2,
                                           const PsseLine& line3, int revision) {
  static const PsseFieldList l1 = fields<PsseInductionMachine>(kMachineLine1);
  static const PsseFieldList l2 = fields<PsseInductionMachine>(kMachineLine2);
  static const PsseFieldList l3 = fields<PsseInductionMachine>(kMachineLine3);
  // Tested here because the three lines are applied directly, without applyByLayout, which would
  // otherwise leave out an unknown revision.
  if (layoutOf(revision) == Layout::kNone) return;
  apply(*this, l1, line1);
  apply(*this, l2, line2);
  apply(*this, l3, line3);
}

// ---- branches and transformers -----------------------------------------------------------------

TARVIK_PSSE_TABLE(PsseBranch, TARVIK_PSSE_BRANCH_MEMBERS)

PsseBranch::PsseBranch(const PsseLine& line, int revision) {
  // Serves revisions 30 to 33. With three ratings, GI is value 10.
  static const PsseFieldList v33 = fields<PsseBranch>(
      concat({"I", "J", "CKT", "R", "X", "B", "RATEA", "RATEB", "RATEC", "GI", "BI", "GJ", "BJ",
              "ST", "MET", "LEN"},
             kOwnership));
  // NAME and twelve ratings move GI from value 10 to value 20. RATEA, RATEB and RATEC are not in
  // this list, so the line itself does not fill them.
  static const PsseFieldList v35 = fields<PsseBranch>(
      concat(concat(concat({"I", "J", "CKT", "R", "X", "B", "NAME"}, numbered("RATE", 1, 12)),
                    {"GI", "BI", "GJ", "BJ", "ST", "MET", "LEN"}),
             kOwnership));
  applyByLayout(*this, line, revision, v33, v33, v35);
  // The normal rating is RATE1 and the contingency rating RATE2, as RATEA and RATEB before.
  if (newerLayout(layoutOf(revision))) {
    // Has to follow the reading of the line, as it copies what was just stored. It lets code that
    // uses RATEA and RATEB work for all revisions; RATEC is not set here and keeps its default.
    RATEA = RATE1;
    RATEB = RATE2;
  }
}

TARVIK_PSSE_TABLE(PsseTransformer, TARVIK_PSSE_TRANSFORMER_MEMBERS)

namespace {

// The list of winding n's line in a layout.
std::vector<std::string> windingNames(int n, Layout layout) {
  // The winding number is part of the member names, so winding 1 gives WINDV1, RATA1 and, with
  // numbered ratings, RATE1_1 to RATE1_12.
  const std::string k = std::to_string(n);
  std::vector<std::string> head = {"WINDV" + k, "NOMV" + k, "ANG" + k};
  const std::vector<std::string> control = {"RMA" + k, "RMI" + k, "VMA" + k, "VMI" + k,
                                            "NTP" + k, "TAB" + k, "CR" + k,  "CX" + k,
                                            "CNXA" + k};
  if (!newerLayout(layout))
    return concat(concat(head, {"RATA" + k, "RATB" + k, "RATC" + k, "COD" + k, "CONT" + k}),
                  control);
  const std::vector<std::string> ratings = concat(head, numbered("RATE" + k + "_", 1, 12));
  // Revision 34 has NODE as value 27, after the nine control fields. In revision 35 it is value
  // 18, right after CONT, and the control fields follow it. Reading one with the other's list
  // would shift RMA and all that follows.
  if (layout == Layout::kRev34)
    return concat(concat(concat(ratings, {"COD" + k, "CONT" + k}), control), {"NODE" + k});
  return concat(concat(ratings, {"COD" + k, "CONT" + k, "NODE" + k}), control);
}

}  // namespace

// `lines` must point to `count` consecutive lines; the reader checks that before the call. Five
// lines make a three-winding transformer and four a two-winding one. The three winding bases start
// at the system base, so an omitted base on the second line means sbase, not a fixed default.
PsseTransformer::PsseTransformer(const PsseLine* lines, std::size_t count, int revision,
                                 double sbase)
    : windings(count == 5 ? 3 : 2), SBASE1_2(sbase), SBASE2_3(sbase), SBASE3_1(sbase) {
  using R = PsseTransformer;
  static const std::vector<std::string> line1 =
      concat(concat({"I", "J", "K", "CKT", "CW", "CZ", "CM", "MAG1", "MAG2", "NMETR", "NAME",
                     "STAT"},
                    kOwnership),
             {"VECGRP"});
  // The two lists differ in a last field, ZCOD, which revisions 34 and 35 read. In an older file a
  // value at that place is ignored.
  static const PsseFieldList line1_v33 = fields<R>(line1);
  static const PsseFieldList line1_v35 = fields<R>(concat(line1, {"ZCOD"}));
  // A two-winding record has one impedance pair with its base; the three-winding list goes on with
  // the other two pairs and the star point voltage, 11 values in all.
  static const PsseFieldList line2_two = fields<R>({"R1_2", "X1_2", "SBASE1_2"});
  static const PsseFieldList line2_three =
      fields<R>({"R1_2", "X1_2", "SBASE1_2", "R2_3", "X2_3", "SBASE2_3", "R3_1", "X3_1",
                 "SBASE3_1", "VMSTAR", "ANSTAR"});
  // The fourth line of a two-winding record gives just the ratio and nominal voltage of winding 2;
  // its other winding 2 members keep their defaults.
  static const PsseFieldList last_of_two = fields<R>({"WINDV2", "NOMV2"});
  // Index 0 to 2 stands for winding 1 to 3, as in the two vectors below.
  static const std::vector<PsseFieldList> winding_v33 = {
      fields<R>(windingNames(1, Layout::kRev33)), fields<R>(windingNames(2, Layout::kRev33)),
      fields<R>(windingNames(3, Layout::kRev33))};
  static const std::vector<PsseFieldList> winding_v34 = {
      fields<R>(windingNames(1, Layout::kRev34)), fields<R>(windingNames(2, Layout::kRev34)),
      fields<R>(windingNames(3, Layout::kRev34))};
  static const std::vector<PsseFieldList> winding_v35 = {
      fields<R>(windingNames(1, Layout::kRev35)), fields<R>(windingNames(2, Layout::kRev35)),
      fields<R>(windingNames(3, Layout::kRev35))};
  const Layout layout = layoutOf(revision);
  // Returns before a line is touched, so a count other than 4 or 5 cannot lead to a read beyond
  // the lines given.
  if (layout == Layout::kNone || (count != 4 && count != 5)) return;
  apply(*this, newerLayout(layout) ? line1_v35 : line1_v33, lines[0]);
  apply(*this, count == 5 ? line2_three : line2_two, lines[1]);
  const auto& winding = layout == Layout::kRev35   ? winding_v35
                        : layout == Layout::kRev34 ? winding_v34
                                                   : winding_v33;
  // Winding 1 has a full line in both forms; the forms part from the next line on.
  apply(*this, winding[0], lines[2]);
  if (count == 4) {
    apply(*this, last_of_two, lines[3]);
  } else {
    apply(*this, winding[1], lines[3]);
    apply(*this, winding[2], lines[4]);
  }
}

TARVIK_PSSE_TABLE(PsseImpedanceCorrection, TARVIK_PSSE_IMPEDANCE_CORRECTION_MEMBERS)

PsseImpedanceCorrection::PsseImpedanceCorrection(const PsseLine& line, int revision) {
  // The lambda runs once, when the list is first needed, and gives I, T1, F1 up to T11, F11, 23
  // names. A table with fewer points ends its line early and leaves the remaining pairs at their
  // defaults.
  static const PsseFieldList all = fields<PsseImpedanceCorrection>([] {
    std::vector<std::string> names = {"I"};
    for (int k = 1; k <= 11; ++k) {
      const std::string n = std::to_string(k);
      names.push_back("T" + n);
      names.push_back("F" + n);
    }
    return names;
  }());
  applyByLayout(*this, line, revision, all, all, all);
}

// ---- DC lines, FACTS, regions ------------------------------------------------------------------

TARVIK_PSSE_TABLE(PsseTwoTerminalDcLine, TARVIK_PSSE_TWO_TERMINAL_DC_LINE_MEMBERS)

namespace {
// A converter line; `s` is "R" (rectifier) or "I" (inverter).
std::vector<std::string> dcConverterNames(const std::string& s, Layout layout) {
  std::vector<std::string> names = {"IP" + s,  "NB" + s,  "ANMX" + s, "ANMN" + s, "RC" + s,
                                    "XC" + s,  "EBAS" + s, "TR" + s,  "TAP" + s,  "TMX" + s,
                                    "TMN" + s, "STP" + s, "IC" + s};
  // The node is value 14 in revision 35, between IC and IF, and value 18, the last, in revision
  // 34. Revisions up to 33 have 17 values and no node. For "R" the name is NDR, for "I" it is NDI.
  if (layout == Layout::kRev35) names.push_back("ND" + s);
  names = concat(names, {"IF" + s, "IT" + s, "ID" + s, "XCAP" + s});
  if (layout == Layout::kRev34) names.push_back("ND" + s);
  return names;
}
}  // namespace

PsseTwoTerminalDcLine::PsseTwoTerminalDcLine(const PsseLine& line1, const PsseLine& line2,
                                             const PsseLine& line3, int revision) {
  using R = PsseTwoTerminalDcLine;
  static const PsseFieldList first =
      fields<R>({"NAME", "MDC", "RDC", "SETVL", "VSCHD", "VCMOD", "RCOMP", "DELTI", "METER",
                 "DCVMIN", "CCCITMX", "CCCACC"});
  // One pair of lists per layout. The rectifier and inverter lists have the same order and differ
  // in the suffix, so both ends are stored in one flat record.
  static const PsseFieldList rectifier_v33 = fields<R>(dcConverterNames("R", Layout::kRev33));
  static const PsseFieldList inverter_v33 = fields<R>(dcConverterNames("I", Layout::kRev33));
  static const PsseFieldList rectifier_v34 = fields<R>(dcConverterNames("R", Layout::kRev34));
  static const PsseFieldList inverter_v34 = fields<R>(dcConverterNames("I", Layout::kRev34));
  static const PsseFieldList rectifier_v35 = fields<R>(dcConverterNames("R", Layout::kRev35));
  static const PsseFieldList inverter_v35 = fields<R>(dcConverterNames("I", Layout::kRev35));
  const Layout layout = layoutOf(revision);
  if (layout == Layout::kNone) return;
  apply(*this, first, line1);
  const bool v34 = layout == Layout::kRev34, v35 = layout == Layout::kRev35;
  // The second line is taken as the rectifier and the third as the inverter by position alone;
  // nothing in the lines is checked for it, so the caller has to keep the file's order.
  apply(*this, v35 ? rectifier_v35 : v34 ? rectifier_v34 : rectifier_v33, line2);
  apply(*this, v35 ? inverter_v35 : v34 ? inverter_v34 : inverter_v33, line3);
}

TARVIK_PSSE_TABLE(PsseVscConverter, TARVIK_PSSE_VSC_CONVERTER_MEMBERS)

TARVIK_PSSE_TABLE(PsseVscDcLine, TARVIK_PSSE_VSC_DC_LINE_MEMBERS)

namespace {
// The first line of a VSC record has the same fields in all revisions read, so there is one list,
// without a choice by layout.
const PsseFieldList& vscLineFields() {
  static const PsseFieldList list =
      fields<PsseVscDcLine>(concat({"NAME", "MDC", "RDC"}, kOwnership));
  return list;
}
}  // namespace


PsseVscDcLine::PsseVscDcLine(const PsseLine& line1, const PsseLine& line2,
                             const PsseLine& line3, int revision) {
  using C = PsseVscConverter;
  // The 13 fields shared by all layouts, which differ in what follows. Value 15 is RMPCT up to
  // revision 34 but NREG in revision 35, where RMPCT moves to 16. The regulated bus is stored in
  // REMOT for the older revisions and in VSREG for 34 and 35.
  static const std::vector<std::string> head = {"IBUS", "TYPE",    "MODE", "DCSET", "ACSET",
                                         "ALOSS", "BLOSS",  "MINLOSS", "SMAX", "IMAX",
                                         "PWF",  "MAXQ",   "MINQ"};
  static const PsseFieldList converter_v33 = fields<C>(concat(head, {"REMOT", "RMPCT"}));
  static const PsseFieldList converter_v34 = fields<C>(concat(head, {"VSREG", "RMPCT", "NREG"}));
  static const PsseFieldList converter_v35 = fields<C>(concat(head, {"VSREG", "NREG", "RMPCT"}));
  const Layout layout = layoutOf(revision);
  if (layout == Layout::kNone) return;
  const PsseFieldList& converter = layout == Layout::kRev35   ? converter_v35
                                   : layout == Layout::kRev34 ? converter_v34
                                                              : converter_v33;
  apply(*this, vscLineFields(), line1);
  // Both converters are records of their own type inside the line record, so one list without
  // suffixes serves the two; the second line fills converter1 and the third converter2.
  apply(converter1, converter, line2);
  apply(converter2, converter, line3);
}

TARVIK_PSSE_TABLE(PsseFactsDevice, TARVIK_PSSE_FACTS_DEVICE_MEMBERS)

PsseFactsDevice::PsseFactsDevice(const PsseLine& line, int revision) {
  // These 19 fields are common to all revisions. Value 20 is the regulated bus, stored in REMOT or
  // FCREG, and value 21 is MNAME up to revision 34 but NREG in revision 35, which has MNAME as
  // value 22.
  static const std::vector<std::string> head = {"NAME", "I",    "J",    "MODE", "PDES", "QDES",
                                         "VSET", "SHMX", "TRMX", "VTMN", "VTMX", "VSMX",
                                         "IMX",  "LINX", "RMPCT", "OWNER", "SET1", "SET2",
                                         "VSREF"};
  static const PsseFieldList v33 = fields<PsseFactsDevice>(concat(head, {"REMOT", "MNAME"}));
  static const PsseFieldList v34 =
      fields<PsseFactsDevice>(concat(head, {"FCREG", "MNAME", "NREG"}));
  static const PsseFieldList v35 =
      fields<PsseFactsDevice>(concat(head, {"FCREG", "NREG", "MNAME"}));
  applyByLayout(*this, line, revision, v33, v33, v34, v35);
}

TARVIK_PSSE_TABLE(PsseArea, TARVIK_PSSE_AREA_MEMBERS)

PsseArea::PsseArea(const PsseLine& line, int revision) {
  // The order is the same for all revisions read, so the layout matters just for refusing an
  // unknown one.
  static const PsseFieldList all = fields<PsseArea>({"I", "ISW", "PDES", "PTOL", "ARNAME"});
  applyByLayout(*this, line, revision, all, all, all);
}

TARVIK_PSSE_TABLE(PsseZone, TARVIK_PSSE_ZONE_MEMBERS)

PsseZone::PsseZone(const PsseLine& line, int revision) {
  // Also reads the owner records, whose lines have the same two values.
  static const PsseFieldList all = fields<PsseZone>({"I", "NAME"});
  applyByLayout(*this, line, revision, all, all, all);
}

TARVIK_PSSE_TABLE(PsseInterAreaTransfer, TARVIK_PSSE_INTER_AREA_TRANSFER_MEMBERS)

PsseInterAreaTransfer::PsseInterAreaTransfer(const PsseLine& line, int revision) {
  // ARFROM and ARTO are stored as area numbers; whether such areas exist is not checked here.
  static const PsseFieldList all =
      fields<PsseInterAreaTransfer>({"ARFROM", "ARTO", "TRID", "PTRAN"});
  applyByLayout(*this, line, revision, all, all, all);
}

#undef TARVIK_PSSE_TABLE
#undef TARVIK_PSSE_TABLE_ENTRY

}  // namespace tarvik
