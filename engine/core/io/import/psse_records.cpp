#include "io/import/psse_records.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"

namespace tarvik {
namespace {

#define TARVIK_PSSE_MEMBER(Record, name) \
  PsseMember<Record> { #name, &Record::name }

// The field-list layouts: revision 30, revisions 31 to 33, revisions 34 and 35 (34 is read as
// 35). Any other revision is not read (the model refuses it before any record is built).
enum class Layout { kRev30, kRev33, kRev35, kNone };

Layout layoutOf(int revision) {
  if (revision == 30) return Layout::kRev30;
  if (revision >= 31 && revision <= 33) return Layout::kRev33;
  if (revision == 34 || revision == 35) return Layout::kRev35;
  return Layout::kNone;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Names numbered from `first` to `last`: prefix + k + suffix.
std::vector<std::string> numbered(const std::string& prefix, int first, int last,
                                  const std::string& suffix = "") {
  std::vector<std::string> names;
  for (int k = first; k <= last; ++k) names.push_back(prefix + std::to_string(k) + suffix);
  return names;
}

std::vector<std::string> shuntBlocks(bool with_status) {
  std::vector<std::string> names;
  for (int k = 1; k <= 8; ++k) {
    const std::string n = std::to_string(k);
    if (with_status) names.push_back("S" + n);
    names.push_back("N" + n);
    names.push_back("B" + n);
  }
  return names;
}

const std::vector<std::string> kOwnership = {"O1", "F1", "O2", "F2", "O3", "F3", "O4", "F4"};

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
                   const PsseFieldList& v33, const PsseFieldList& v35) {
  switch (layoutOf(revision)) {
    case Layout::kRev30: apply(record, v30, line); break;
    case Layout::kRev33: apply(record, v33, line); break;
    case Layout::kRev35: apply(record, v35, line); break;
    case Layout::kNone: break;
  }
}

}  // namespace

void setPsseInt(std::int32_t& member, const std::string& value, std::size_t line_number) {
  if (value.empty()) return;
  // ".5" and "-.5" are numbers without an integer part.
  const std::size_t digits = (value[0] == '-' || value[0] == '+') ? 1 : 0;
  if (value.size() > digits && value[digits] == '.') {
    member = 0;
    return;
  }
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
    member = parseDouble(value[0] == '.' ? "0" + value : value);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string(e.what()) + " (line " + std::to_string(line_number) +
                                ")");
  } catch (const std::out_of_range& e) {
    throw std::out_of_range(std::string(e.what()) + " (line " + std::to_string(line_number) + ")");
  }
}

// ---- buses, loads, shunts, machines ------------------------------------------------------------

template <>
const PsseMemberTable<PsseBus>& psseMembers<PsseBus>() {
  using R = PsseBus;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, I),    TARVIK_PSSE_MEMBER(R, NAME), TARVIK_PSSE_MEMBER(R, BASKV),
      TARVIK_PSSE_MEMBER(R, IDE),  TARVIK_PSSE_MEMBER(R, AREA), TARVIK_PSSE_MEMBER(R, ZONE),
      TARVIK_PSSE_MEMBER(R, OWNER), TARVIK_PSSE_MEMBER(R, VM),  TARVIK_PSSE_MEMBER(R, VA),
      TARVIK_PSSE_MEMBER(R, NVHI), TARVIK_PSSE_MEMBER(R, NVLO), TARVIK_PSSE_MEMBER(R, EVHI),
      TARVIK_PSSE_MEMBER(R, EVLO), TARVIK_PSSE_MEMBER(R, GL),   TARVIK_PSSE_MEMBER(R, BL)};
  return table;
}

PsseBus::PsseBus(const PsseLine& line, int revision) {
  static const PsseFieldList v30 = fields<PsseBus>(
      {"I", "NAME", "BASKV", "IDE", "GL", "BL", "AREA", "ZONE", "VM", "VA", "OWNER"});
  static const PsseFieldList v33 =
      fields<PsseBus>({"I", "NAME", "BASKV", "IDE", "AREA", "ZONE", "OWNER", "VM", "VA", "NVHI",
                       "NVLO", "EVHI", "EVLO", "GL", "BL"});
  applyByLayout(*this, line, revision, v30, v33, v33);
}

template <>
const PsseMemberTable<PsseLoad>& psseMembers<PsseLoad>() {
  using R = PsseLoad;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, I),      TARVIK_PSSE_MEMBER(R, ID),     TARVIK_PSSE_MEMBER(R, STATUS),
      TARVIK_PSSE_MEMBER(R, AREA),   TARVIK_PSSE_MEMBER(R, ZONE),   TARVIK_PSSE_MEMBER(R, PL),
      TARVIK_PSSE_MEMBER(R, QL),     TARVIK_PSSE_MEMBER(R, IP),     TARVIK_PSSE_MEMBER(R, IQ),
      TARVIK_PSSE_MEMBER(R, YP),     TARVIK_PSSE_MEMBER(R, YQ),     TARVIK_PSSE_MEMBER(R, OWNER),
      TARVIK_PSSE_MEMBER(R, SCALE),  TARVIK_PSSE_MEMBER(R, INTRPT), TARVIK_PSSE_MEMBER(R, DGENP),
      TARVIK_PSSE_MEMBER(R, DGENQ),  TARVIK_PSSE_MEMBER(R, DGENF),  TARVIK_PSSE_MEMBER(R, LOADTYPE)};
  return table;
}

PsseLoad::PsseLoad(const PsseLine& line, int revision) {
  static const PsseFieldList all = fields<PsseLoad>(
      {"I", "ID", "STATUS", "AREA", "ZONE", "PL", "QL", "IP", "IQ", "YP", "YQ", "OWNER", "SCALE",
       "INTRPT", "DGENP", "DGENQ", "DGENF", "LOADTYPE"});
  applyByLayout(*this, line, revision, all, all, all);
}

template <>
const PsseMemberTable<PsseFixedShunt>& psseMembers<PsseFixedShunt>() {
  using R = PsseFixedShunt;
  static const PsseMemberTable<R> table = {TARVIK_PSSE_MEMBER(R, I), TARVIK_PSSE_MEMBER(R, ID),
                                           TARVIK_PSSE_MEMBER(R, STATUS),
                                           TARVIK_PSSE_MEMBER(R, GL), TARVIK_PSSE_MEMBER(R, BL)};
  return table;
}

PsseFixedShunt::PsseFixedShunt(const PsseLine& line, int revision) {
  static const PsseFieldList all = fields<PsseFixedShunt>({"I", "ID", "STATUS", "GL", "BL"});
  applyByLayout(*this, line, revision, all, all, all);
}

template <>
const PsseMemberTable<PsseSwitchedShunt>& psseMembers<PsseSwitchedShunt>() {
  using R = PsseSwitchedShunt;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, I),      TARVIK_PSSE_MEMBER(R, ID),    TARVIK_PSSE_MEMBER(R, MODSW),
      TARVIK_PSSE_MEMBER(R, ADJM),   TARVIK_PSSE_MEMBER(R, STAT),  TARVIK_PSSE_MEMBER(R, VSWHI),
      TARVIK_PSSE_MEMBER(R, VSWLO),  TARVIK_PSSE_MEMBER(R, SWREM), TARVIK_PSSE_MEMBER(R, SWREG),
      TARVIK_PSSE_MEMBER(R, NREG),   TARVIK_PSSE_MEMBER(R, RMPCT), TARVIK_PSSE_MEMBER(R, RMIDNT),
      TARVIK_PSSE_MEMBER(R, BINIT),  TARVIK_PSSE_MEMBER(R, S1),    TARVIK_PSSE_MEMBER(R, N1),
      TARVIK_PSSE_MEMBER(R, B1),     TARVIK_PSSE_MEMBER(R, S2),    TARVIK_PSSE_MEMBER(R, N2),
      TARVIK_PSSE_MEMBER(R, B2),     TARVIK_PSSE_MEMBER(R, S3),    TARVIK_PSSE_MEMBER(R, N3),
      TARVIK_PSSE_MEMBER(R, B3),     TARVIK_PSSE_MEMBER(R, S4),    TARVIK_PSSE_MEMBER(R, N4),
      TARVIK_PSSE_MEMBER(R, B4),     TARVIK_PSSE_MEMBER(R, S5),    TARVIK_PSSE_MEMBER(R, N5),
      TARVIK_PSSE_MEMBER(R, B5),     TARVIK_PSSE_MEMBER(R, S6),    TARVIK_PSSE_MEMBER(R, N6),
      TARVIK_PSSE_MEMBER(R, B6),     TARVIK_PSSE_MEMBER(R, S7),    TARVIK_PSSE_MEMBER(R, N7),
      TARVIK_PSSE_MEMBER(R, B7),     TARVIK_PSSE_MEMBER(R, S8),    TARVIK_PSSE_MEMBER(R, N8),
      TARVIK_PSSE_MEMBER(R, B8)};
  return table;
}

PsseSwitchedShunt::PsseSwitchedShunt(const PsseLine& line, int revision) {
  // Blocks: (N, B) x 8, from revision 34 on (S, N, B) x 8.
  static const std::vector<std::string> blocks = shuntBlocks(false);
  static const std::vector<std::string> blocks_rev35 = shuntBlocks(true);
  static const PsseFieldList v30 = fields<PsseSwitchedShunt>(
      concat({"I", "MODSW", "VSWHI", "VSWLO", "SWREM", "RMPCT", "RMIDNT", "BINIT"}, blocks));
  static const PsseFieldList v33 = fields<PsseSwitchedShunt>(concat(
      {"I", "MODSW", "ADJM", "STAT", "VSWHI", "VSWLO", "SWREM", "RMPCT", "RMIDNT", "BINIT"},
      blocks));
  static const PsseFieldList v35 = fields<PsseSwitchedShunt>(
      concat({"I", "ID", "MODSW", "ADJM", "STAT", "VSWHI", "VSWLO", "SWREG", "NREG", "RMPCT",
              "RMIDNT", "BINIT"},
             blocks_rev35));
  applyByLayout(*this, line, revision, v30, v33, v35);
}

template <>
const PsseMemberTable<PsseGenerator>& psseMembers<PsseGenerator>() {
  using R = PsseGenerator;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, I),     TARVIK_PSSE_MEMBER(R, ID),    TARVIK_PSSE_MEMBER(R, PG),
      TARVIK_PSSE_MEMBER(R, QG),    TARVIK_PSSE_MEMBER(R, QT),    TARVIK_PSSE_MEMBER(R, QB),
      TARVIK_PSSE_MEMBER(R, VS),    TARVIK_PSSE_MEMBER(R, IREG),  TARVIK_PSSE_MEMBER(R, NREG),
      TARVIK_PSSE_MEMBER(R, MBASE), TARVIK_PSSE_MEMBER(R, ZR),    TARVIK_PSSE_MEMBER(R, ZX),
      TARVIK_PSSE_MEMBER(R, RT),    TARVIK_PSSE_MEMBER(R, XT),    TARVIK_PSSE_MEMBER(R, GTAP),
      TARVIK_PSSE_MEMBER(R, STAT),  TARVIK_PSSE_MEMBER(R, RMPCT), TARVIK_PSSE_MEMBER(R, PT),
      TARVIK_PSSE_MEMBER(R, PB),    TARVIK_PSSE_MEMBER(R, BASLOD), TARVIK_PSSE_MEMBER(R, O1),
      TARVIK_PSSE_MEMBER(R, F1),    TARVIK_PSSE_MEMBER(R, O2),    TARVIK_PSSE_MEMBER(R, F2),
      TARVIK_PSSE_MEMBER(R, O3),    TARVIK_PSSE_MEMBER(R, F3),    TARVIK_PSSE_MEMBER(R, O4),
      TARVIK_PSSE_MEMBER(R, F4),    TARVIK_PSSE_MEMBER(R, WMOD),  TARVIK_PSSE_MEMBER(R, WPF)};
  return table;
}

PsseGenerator::PsseGenerator(const PsseLine& line, int revision) {
  static const PsseFieldList v33 = fields<PsseGenerator>(
      concat(concat({"I", "ID", "PG", "QG", "QT", "QB", "VS", "IREG", "MBASE", "ZR", "ZX", "RT",
                     "XT", "GTAP", "STAT", "RMPCT", "PT", "PB"},
                    kOwnership),
             {"WMOD", "WPF"}));
  static const PsseFieldList v35 = fields<PsseGenerator>(
      concat(concat({"I", "ID", "PG", "QG", "QT", "QB", "VS", "IREG", "NREG", "MBASE", "ZR", "ZX",
                     "RT", "XT", "GTAP", "STAT", "RMPCT", "PT", "PB", "BASLOD"},
                    kOwnership),
             {"WMOD", "WPF"}));
  applyByLayout(*this, line, revision, v33, v33, v35);
}

template <>
const PsseMemberTable<PsseInductionMachine>& psseMembers<PsseInductionMachine>() {
  using R = PsseInductionMachine;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, I),     TARVIK_PSSE_MEMBER(R, ID),     TARVIK_PSSE_MEMBER(R, STAT),
      TARVIK_PSSE_MEMBER(R, SCODE), TARVIK_PSSE_MEMBER(R, DCODE),  TARVIK_PSSE_MEMBER(R, AREA),
      TARVIK_PSSE_MEMBER(R, ZONE),  TARVIK_PSSE_MEMBER(R, OWNER),  TARVIK_PSSE_MEMBER(R, TCODE),
      TARVIK_PSSE_MEMBER(R, BCODE), TARVIK_PSSE_MEMBER(R, MBASE),  TARVIK_PSSE_MEMBER(R, RATEKV),
      TARVIK_PSSE_MEMBER(R, PCODE), TARVIK_PSSE_MEMBER(R, PSET),   TARVIK_PSSE_MEMBER(R, H),
      TARVIK_PSSE_MEMBER(R, A),     TARVIK_PSSE_MEMBER(R, B),      TARVIK_PSSE_MEMBER(R, D),
      TARVIK_PSSE_MEMBER(R, E),     TARVIK_PSSE_MEMBER(R, RA),     TARVIK_PSSE_MEMBER(R, XA),
      TARVIK_PSSE_MEMBER(R, XM),    TARVIK_PSSE_MEMBER(R, R1),     TARVIK_PSSE_MEMBER(R, X1),
      TARVIK_PSSE_MEMBER(R, R2),    TARVIK_PSSE_MEMBER(R, X2),     TARVIK_PSSE_MEMBER(R, X3),
      TARVIK_PSSE_MEMBER(R, E1),    TARVIK_PSSE_MEMBER(R, SE1),    TARVIK_PSSE_MEMBER(R, E2),
      TARVIK_PSSE_MEMBER(R, SE2),   TARVIK_PSSE_MEMBER(R, IA1),    TARVIK_PSSE_MEMBER(R, IA2),
      TARVIK_PSSE_MEMBER(R, XAMULT)};
  return table;
}

namespace {
const std::vector<std::string> kMachineLine1 = {"I",     "ID",   "STAT",  "SCODE",
                                                "DCODE", "AREA", "ZONE",  "OWNER",
                                                "TCODE", "BCODE", "MBASE", "RATEKV"};
const std::vector<std::string> kMachineLine2 = {
    "PCODE", "PSET", "H",  "A",  "B",  "D",  "E",   "RA", "XA",  "XM", "R1",
    "X1",    "R2",   "X2", "X3", "E1", "SE1", "E2", "SE2", "IA1", "IA2"};
const std::vector<std::string> kMachineLine3 = {"XAMULT"};
}  // namespace

PsseInductionMachine::PsseInductionMachine(const PsseLine& line, int revision) {
  static const PsseFieldList one =
      fields<PsseInductionMachine>(concat(concat(kMachineLine1, kMachineLine2), kMachineLine3));
  applyByLayout(*this, line, revision, one, one, one);
}

PsseInductionMachine::PsseInductionMachine(const PsseLine& line1, const PsseLine& line2,
                                           const PsseLine& line3, int revision) {
  static const PsseFieldList l1 = fields<PsseInductionMachine>(kMachineLine1);
  static const PsseFieldList l2 = fields<PsseInductionMachine>(kMachineLine2);
  static const PsseFieldList l3 = fields<PsseInductionMachine>(kMachineLine3);
  if (layoutOf(revision) == Layout::kNone) return;
  apply(*this, l1, line1);
  apply(*this, l2, line2);
  apply(*this, l3, line3);
}

// ---- branches and transformers -----------------------------------------------------------------

template <>
const PsseMemberTable<PsseBranch>& psseMembers<PsseBranch>() {
  using R = PsseBranch;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, I),      TARVIK_PSSE_MEMBER(R, J),      TARVIK_PSSE_MEMBER(R, CKT),
      TARVIK_PSSE_MEMBER(R, R),      TARVIK_PSSE_MEMBER(R, X),      TARVIK_PSSE_MEMBER(R, B),
      TARVIK_PSSE_MEMBER(R, RATEA),  TARVIK_PSSE_MEMBER(R, RATEB),  TARVIK_PSSE_MEMBER(R, RATEC),
      TARVIK_PSSE_MEMBER(R, GI),     TARVIK_PSSE_MEMBER(R, BI),     TARVIK_PSSE_MEMBER(R, GJ),
      TARVIK_PSSE_MEMBER(R, BJ),     TARVIK_PSSE_MEMBER(R, ST),     TARVIK_PSSE_MEMBER(R, MET),
      TARVIK_PSSE_MEMBER(R, LEN),    TARVIK_PSSE_MEMBER(R, O1),     TARVIK_PSSE_MEMBER(R, F1),
      TARVIK_PSSE_MEMBER(R, O2),     TARVIK_PSSE_MEMBER(R, F2),     TARVIK_PSSE_MEMBER(R, O3),
      TARVIK_PSSE_MEMBER(R, F3),     TARVIK_PSSE_MEMBER(R, O4),     TARVIK_PSSE_MEMBER(R, F4),
      TARVIK_PSSE_MEMBER(R, NAME),   TARVIK_PSSE_MEMBER(R, RATE1),  TARVIK_PSSE_MEMBER(R, RATE2),
      TARVIK_PSSE_MEMBER(R, RATE3),  TARVIK_PSSE_MEMBER(R, RATE4),  TARVIK_PSSE_MEMBER(R, RATE5),
      TARVIK_PSSE_MEMBER(R, RATE6),  TARVIK_PSSE_MEMBER(R, RATE7),  TARVIK_PSSE_MEMBER(R, RATE8),
      TARVIK_PSSE_MEMBER(R, RATE9),  TARVIK_PSSE_MEMBER(R, RATE10), TARVIK_PSSE_MEMBER(R, RATE11),
      TARVIK_PSSE_MEMBER(R, RATE12)};
  return table;
}

PsseBranch::PsseBranch(const PsseLine& line, int revision) {
  static const PsseFieldList v33 = fields<PsseBranch>(
      concat({"I", "J", "CKT", "R", "X", "B", "RATEA", "RATEB", "RATEC", "GI", "BI", "GJ", "BJ",
              "ST", "MET", "LEN"},
             kOwnership));
  static const PsseFieldList v35 = fields<PsseBranch>(
      concat(concat(concat({"I", "J", "CKT", "R", "X", "B", "NAME"}, numbered("RATE", 1, 12)),
                    {"GI", "BI", "GJ", "BJ", "ST", "MET", "LEN"}),
             kOwnership));
  applyByLayout(*this, line, revision, v33, v33, v35);
  if (layoutOf(revision) == Layout::kRev35) {
    RATEA = RATE1;
    RATEB = RATE1;
  }
}

#define TARVIK_PSSE_WINDING_MEMBERS(n)                                                          \
  TARVIK_PSSE_MEMBER(R, WINDV##n), TARVIK_PSSE_MEMBER(R, NOMV##n), TARVIK_PSSE_MEMBER(R, ANG##n), \
      TARVIK_PSSE_MEMBER(R, RATA##n), TARVIK_PSSE_MEMBER(R, RATB##n),                           \
      TARVIK_PSSE_MEMBER(R, RATC##n), TARVIK_PSSE_MEMBER(R, COD##n),                            \
      TARVIK_PSSE_MEMBER(R, CONT##n), TARVIK_PSSE_MEMBER(R, NODE##n),                           \
      TARVIK_PSSE_MEMBER(R, RMA##n), TARVIK_PSSE_MEMBER(R, RMI##n), TARVIK_PSSE_MEMBER(R, VMA##n), \
      TARVIK_PSSE_MEMBER(R, VMI##n), TARVIK_PSSE_MEMBER(R, NTP##n), TARVIK_PSSE_MEMBER(R, TAB##n), \
      TARVIK_PSSE_MEMBER(R, CR##n), TARVIK_PSSE_MEMBER(R, CX##n), TARVIK_PSSE_MEMBER(R, CNXA##n), \
      TARVIK_PSSE_MEMBER(R, RATE##n##_1), TARVIK_PSSE_MEMBER(R, RATE##n##_2),                   \
      TARVIK_PSSE_MEMBER(R, RATE##n##_3), TARVIK_PSSE_MEMBER(R, RATE##n##_4),                   \
      TARVIK_PSSE_MEMBER(R, RATE##n##_5), TARVIK_PSSE_MEMBER(R, RATE##n##_6),                   \
      TARVIK_PSSE_MEMBER(R, RATE##n##_7), TARVIK_PSSE_MEMBER(R, RATE##n##_8),                   \
      TARVIK_PSSE_MEMBER(R, RATE##n##_9), TARVIK_PSSE_MEMBER(R, RATE##n##_10),                  \
      TARVIK_PSSE_MEMBER(R, RATE##n##_11), TARVIK_PSSE_MEMBER(R, RATE##n##_12)

template <>
const PsseMemberTable<PsseTransformer>& psseMembers<PsseTransformer>() {
  using R = PsseTransformer;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, windings), TARVIK_PSSE_MEMBER(R, I),      TARVIK_PSSE_MEMBER(R, J),
      TARVIK_PSSE_MEMBER(R, K),        TARVIK_PSSE_MEMBER(R, CKT),    TARVIK_PSSE_MEMBER(R, CW),
      TARVIK_PSSE_MEMBER(R, CZ),       TARVIK_PSSE_MEMBER(R, CM),     TARVIK_PSSE_MEMBER(R, MAG1),
      TARVIK_PSSE_MEMBER(R, MAG2),     TARVIK_PSSE_MEMBER(R, NMETR),  TARVIK_PSSE_MEMBER(R, NAME),
      TARVIK_PSSE_MEMBER(R, STAT),     TARVIK_PSSE_MEMBER(R, O1),     TARVIK_PSSE_MEMBER(R, F1),
      TARVIK_PSSE_MEMBER(R, O2),       TARVIK_PSSE_MEMBER(R, F2),     TARVIK_PSSE_MEMBER(R, O3),
      TARVIK_PSSE_MEMBER(R, F3),       TARVIK_PSSE_MEMBER(R, O4),     TARVIK_PSSE_MEMBER(R, F4),
      TARVIK_PSSE_MEMBER(R, VECGRP),   TARVIK_PSSE_MEMBER(R, ZCOD),   TARVIK_PSSE_MEMBER(R, R1_2),
      TARVIK_PSSE_MEMBER(R, X1_2),     TARVIK_PSSE_MEMBER(R, SBASE1_2), TARVIK_PSSE_MEMBER(R, R2_3),
      TARVIK_PSSE_MEMBER(R, X2_3),     TARVIK_PSSE_MEMBER(R, SBASE2_3), TARVIK_PSSE_MEMBER(R, R3_1),
      TARVIK_PSSE_MEMBER(R, X3_1),     TARVIK_PSSE_MEMBER(R, SBASE3_1), TARVIK_PSSE_MEMBER(R, VMSTAR),
      TARVIK_PSSE_MEMBER(R, ANSTAR),   TARVIK_PSSE_WINDING_MEMBERS(1), TARVIK_PSSE_WINDING_MEMBERS(2),
      TARVIK_PSSE_WINDING_MEMBERS(3)};
  return table;
}
#undef TARVIK_PSSE_WINDING_MEMBERS

namespace {

// The list of winding n's line in a layout.
std::vector<std::string> windingNames(int n, bool rev35) {
  const std::string k = std::to_string(n);
  std::vector<std::string> head = {"WINDV" + k, "NOMV" + k, "ANG" + k};
  const std::vector<std::string> control = {"RMA" + k, "RMI" + k, "VMA" + k, "VMI" + k,
                                            "NTP" + k, "TAB" + k, "CR" + k,  "CX" + k,
                                            "CNXA" + k};
  if (!rev35)
    return concat(concat(head, {"RATA" + k, "RATB" + k, "RATC" + k, "COD" + k, "CONT" + k}),
                  control);
  return concat(concat(concat(head, numbered("RATE" + k + "_", 1, 12)),
                       {"COD" + k, "CONT" + k, "NODE" + k}),
                control);
}

}  // namespace

PsseTransformer::PsseTransformer(const PsseLine* lines, std::size_t count, int revision,
                                 double sbase)
    : windings(count == 5 ? 3 : 2), SBASE1_2(sbase), SBASE2_3(sbase), SBASE3_1(sbase) {
  using R = PsseTransformer;
  static const std::vector<std::string> line1 =
      concat(concat({"I", "J", "K", "CKT", "CW", "CZ", "CM", "MAG1", "MAG2", "NMETR", "NAME",
                     "STAT"},
                    kOwnership),
             {"VECGRP"});
  static const PsseFieldList line1_v33 = fields<R>(line1);
  static const PsseFieldList line1_v35 = fields<R>(concat(line1, {"ZCOD"}));
  static const PsseFieldList line2_two = fields<R>({"R1_2", "X1_2", "SBASE1_2"});
  static const PsseFieldList line2_three =
      fields<R>({"R1_2", "X1_2", "SBASE1_2", "R2_3", "X2_3", "SBASE2_3", "R3_1", "X3_1",
                 "SBASE3_1", "VMSTAR", "ANSTAR"});
  static const PsseFieldList last_of_two = fields<R>({"WINDV2", "NOMV2"});
  static const std::vector<PsseFieldList> winding_v33 = {
      fields<R>(windingNames(1, false)), fields<R>(windingNames(2, false)),
      fields<R>(windingNames(3, false))};
  static const std::vector<PsseFieldList> winding_v35 = {
      fields<R>(windingNames(1, true)), fields<R>(windingNames(2, true)),
      fields<R>(windingNames(3, true))};
  const Layout layout = layoutOf(revision);
  if (layout == Layout::kNone || (count != 4 && count != 5)) return;
  const bool rev35 = layout == Layout::kRev35;
  apply(*this, rev35 ? line1_v35 : line1_v33, lines[0]);
  apply(*this, count == 5 ? line2_three : line2_two, lines[1]);
  const auto& winding = rev35 ? winding_v35 : winding_v33;
  apply(*this, winding[0], lines[2]);
  if (count == 4) {
    apply(*this, last_of_two, lines[3]);
  } else {
    apply(*this, winding[1], lines[3]);
    apply(*this, winding[2], lines[4]);
  }
}

template <>
const PsseMemberTable<PsseImpedanceCorrection>& psseMembers<PsseImpedanceCorrection>() {
  using R = PsseImpedanceCorrection;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, I),   TARVIK_PSSE_MEMBER(R, T1),  TARVIK_PSSE_MEMBER(R, F1),
      TARVIK_PSSE_MEMBER(R, T2),  TARVIK_PSSE_MEMBER(R, F2),  TARVIK_PSSE_MEMBER(R, T3),
      TARVIK_PSSE_MEMBER(R, F3),  TARVIK_PSSE_MEMBER(R, T4),  TARVIK_PSSE_MEMBER(R, F4),
      TARVIK_PSSE_MEMBER(R, T5),  TARVIK_PSSE_MEMBER(R, F5),  TARVIK_PSSE_MEMBER(R, T6),
      TARVIK_PSSE_MEMBER(R, F6),  TARVIK_PSSE_MEMBER(R, T7),  TARVIK_PSSE_MEMBER(R, F7),
      TARVIK_PSSE_MEMBER(R, T8),  TARVIK_PSSE_MEMBER(R, F8),  TARVIK_PSSE_MEMBER(R, T9),
      TARVIK_PSSE_MEMBER(R, F9),  TARVIK_PSSE_MEMBER(R, T10), TARVIK_PSSE_MEMBER(R, F10),
      TARVIK_PSSE_MEMBER(R, T11), TARVIK_PSSE_MEMBER(R, F11)};
  return table;
}

PsseImpedanceCorrection::PsseImpedanceCorrection(const PsseLine& line, int revision) {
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

#define TARVIK_PSSE_DC_CONVERTER_MEMBERS(s)                                                     \
  TARVIK_PSSE_MEMBER(R, IP##s), TARVIK_PSSE_MEMBER(R, NB##s), TARVIK_PSSE_MEMBER(R, ANMX##s),   \
      TARVIK_PSSE_MEMBER(R, ANMN##s), TARVIK_PSSE_MEMBER(R, RC##s), TARVIK_PSSE_MEMBER(R, XC##s), \
      TARVIK_PSSE_MEMBER(R, EBAS##s), TARVIK_PSSE_MEMBER(R, TR##s), TARVIK_PSSE_MEMBER(R, TAP##s), \
      TARVIK_PSSE_MEMBER(R, TMX##s), TARVIK_PSSE_MEMBER(R, TMN##s), TARVIK_PSSE_MEMBER(R, STP##s), \
      TARVIK_PSSE_MEMBER(R, IC##s), TARVIK_PSSE_MEMBER(R, ND##s), TARVIK_PSSE_MEMBER(R, IF##s),   \
      TARVIK_PSSE_MEMBER(R, IT##s), TARVIK_PSSE_MEMBER(R, ID##s), TARVIK_PSSE_MEMBER(R, XCAP##s)

template <>
const PsseMemberTable<PsseTwoTerminalDcLine>& psseMembers<PsseTwoTerminalDcLine>() {
  using R = PsseTwoTerminalDcLine;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, NAME),   TARVIK_PSSE_MEMBER(R, MDC),     TARVIK_PSSE_MEMBER(R, RDC),
      TARVIK_PSSE_MEMBER(R, SETVL),  TARVIK_PSSE_MEMBER(R, VSCHD),   TARVIK_PSSE_MEMBER(R, VCMOD),
      TARVIK_PSSE_MEMBER(R, RCOMP),  TARVIK_PSSE_MEMBER(R, DELTI),   TARVIK_PSSE_MEMBER(R, METER),
      TARVIK_PSSE_MEMBER(R, DCVMIN), TARVIK_PSSE_MEMBER(R, CCCITMX), TARVIK_PSSE_MEMBER(R, CCCACC),
      TARVIK_PSSE_DC_CONVERTER_MEMBERS(R), TARVIK_PSSE_DC_CONVERTER_MEMBERS(I)};
  return table;
}
#undef TARVIK_PSSE_DC_CONVERTER_MEMBERS

namespace {
// A converter line; `s` is "R" (rectifier) or "I" (inverter).
std::vector<std::string> dcConverterNames(const std::string& s, bool rev35) {
  std::vector<std::string> names = {"IP" + s,  "NB" + s,  "ANMX" + s, "ANMN" + s, "RC" + s,
                                    "XC" + s,  "EBAS" + s, "TR" + s,  "TAP" + s,  "TMX" + s,
                                    "TMN" + s, "STP" + s, "IC" + s};
  if (rev35) names.push_back("ND" + s);
  return concat(names, {"IF" + s, "IT" + s, "ID" + s, "XCAP" + s});
}
}  // namespace

PsseTwoTerminalDcLine::PsseTwoTerminalDcLine(const PsseLine& line1, const PsseLine& line2,
                                             const PsseLine& line3, int revision) {
  using R = PsseTwoTerminalDcLine;
  static const PsseFieldList first =
      fields<R>({"NAME", "MDC", "RDC", "SETVL", "VSCHD", "VCMOD", "RCOMP", "DELTI", "METER",
                 "DCVMIN", "CCCITMX", "CCCACC"});
  static const PsseFieldList rectifier_v33 = fields<R>(dcConverterNames("R", false));
  static const PsseFieldList inverter_v33 = fields<R>(dcConverterNames("I", false));
  static const PsseFieldList rectifier_v35 = fields<R>(dcConverterNames("R", true));
  static const PsseFieldList inverter_v35 = fields<R>(dcConverterNames("I", true));
  const Layout layout = layoutOf(revision);
  if (layout == Layout::kNone) return;
  const bool rev35 = layout == Layout::kRev35;
  apply(*this, first, line1);
  apply(*this, rev35 ? rectifier_v35 : rectifier_v33, line2);
  apply(*this, rev35 ? inverter_v35 : inverter_v33, line3);
}

template <>
const PsseMemberTable<PsseVscConverter>& psseMembers<PsseVscConverter>() {
  using R = PsseVscConverter;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, IBUS),  TARVIK_PSSE_MEMBER(R, TYPE),    TARVIK_PSSE_MEMBER(R, MODE),
      TARVIK_PSSE_MEMBER(R, DCSET), TARVIK_PSSE_MEMBER(R, ACSET),   TARVIK_PSSE_MEMBER(R, ALOSS),
      TARVIK_PSSE_MEMBER(R, BLOSS), TARVIK_PSSE_MEMBER(R, MINLOSS), TARVIK_PSSE_MEMBER(R, SMAX),
      TARVIK_PSSE_MEMBER(R, IMAX),  TARVIK_PSSE_MEMBER(R, PWF),     TARVIK_PSSE_MEMBER(R, MAXQ),
      TARVIK_PSSE_MEMBER(R, MINQ),  TARVIK_PSSE_MEMBER(R, REMOT),   TARVIK_PSSE_MEMBER(R, VSREG),
      TARVIK_PSSE_MEMBER(R, NREG),  TARVIK_PSSE_MEMBER(R, RMPCT)};
  return table;
}

template <>
const PsseMemberTable<PsseVscDcLine>& psseMembers<PsseVscDcLine>() {
  using R = PsseVscDcLine;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, NAME), TARVIK_PSSE_MEMBER(R, MDC), TARVIK_PSSE_MEMBER(R, RDC),
      TARVIK_PSSE_MEMBER(R, O1),   TARVIK_PSSE_MEMBER(R, F1),  TARVIK_PSSE_MEMBER(R, O2),
      TARVIK_PSSE_MEMBER(R, F2),   TARVIK_PSSE_MEMBER(R, O3),  TARVIK_PSSE_MEMBER(R, F3),
      TARVIK_PSSE_MEMBER(R, O4),   TARVIK_PSSE_MEMBER(R, F4)};
  return table;
}

namespace {
const PsseFieldList& vscLineFields() {
  static const PsseFieldList list =
      fields<PsseVscDcLine>(concat({"NAME", "MDC", "RDC"}, kOwnership));
  return list;
}
}  // namespace

PsseVscDcLine::PsseVscDcLine(const PsseLine& line, int revision) {
  if (revision >= 29 && revision <= 31) apply(*this, vscLineFields(), line);
}

PsseVscDcLine::PsseVscDcLine(const PsseLine& line1, const PsseLine& line2,
                             const PsseLine& line3, int revision) {
  using C = PsseVscConverter;
  static const std::vector<std::string> head = {"IBUS", "TYPE",    "MODE", "DCSET", "ACSET",
                                         "ALOSS", "BLOSS",  "MINLOSS", "SMAX", "IMAX",
                                         "PWF",  "MAXQ",   "MINQ"};
  static const PsseFieldList converter_v33 = fields<C>(concat(head, {"REMOT", "RMPCT"}));
  static const PsseFieldList converter_v35 = fields<C>(concat(head, {"VSREG", "NREG", "RMPCT"}));
  if (revision < 32 || revision > 35) return;
  const PsseFieldList& converter = revision >= 34 ? converter_v35 : converter_v33;
  apply(*this, vscLineFields(), line1);
  apply(converter1, converter, line2);
  apply(converter2, converter, line3);
}

template <>
const PsseMemberTable<PsseFactsDevice>& psseMembers<PsseFactsDevice>() {
  using R = PsseFactsDevice;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, NAME),  TARVIK_PSSE_MEMBER(R, I),     TARVIK_PSSE_MEMBER(R, J),
      TARVIK_PSSE_MEMBER(R, MODE),  TARVIK_PSSE_MEMBER(R, PDES),  TARVIK_PSSE_MEMBER(R, QDES),
      TARVIK_PSSE_MEMBER(R, VSET),  TARVIK_PSSE_MEMBER(R, SHMX),  TARVIK_PSSE_MEMBER(R, TRMX),
      TARVIK_PSSE_MEMBER(R, VTMN),  TARVIK_PSSE_MEMBER(R, VTMX),  TARVIK_PSSE_MEMBER(R, VSMX),
      TARVIK_PSSE_MEMBER(R, IMX),   TARVIK_PSSE_MEMBER(R, LINX),  TARVIK_PSSE_MEMBER(R, RMPCT),
      TARVIK_PSSE_MEMBER(R, OWNER), TARVIK_PSSE_MEMBER(R, SET1),  TARVIK_PSSE_MEMBER(R, SET2),
      TARVIK_PSSE_MEMBER(R, VSREF), TARVIK_PSSE_MEMBER(R, REMOT), TARVIK_PSSE_MEMBER(R, FCREG),
      TARVIK_PSSE_MEMBER(R, NREG),  TARVIK_PSSE_MEMBER(R, MNAME)};
  return table;
}

PsseFactsDevice::PsseFactsDevice(const PsseLine& line, int revision) {
  static const std::vector<std::string> head = {"NAME", "I",    "J",    "MODE", "PDES", "QDES",
                                         "VSET", "SHMX", "TRMX", "VTMN", "VTMX", "VSMX",
                                         "IMX",  "LINX", "RMPCT", "OWNER", "SET1", "SET2",
                                         "VSREF"};
  static const PsseFieldList v33 = fields<PsseFactsDevice>(concat(head, {"REMOT", "MNAME"}));
  static const PsseFieldList v35 =
      fields<PsseFactsDevice>(concat(head, {"FCREG", "NREG", "MNAME"}));
  applyByLayout(*this, line, revision, v33, v33, v35);
}

template <>
const PsseMemberTable<PsseArea>& psseMembers<PsseArea>() {
  using R = PsseArea;
  static const PsseMemberTable<R> table = {TARVIK_PSSE_MEMBER(R, I), TARVIK_PSSE_MEMBER(R, ISW),
                                           TARVIK_PSSE_MEMBER(R, PDES), TARVIK_PSSE_MEMBER(R, PTOL),
                                           TARVIK_PSSE_MEMBER(R, ARNAME)};
  return table;
}

PsseArea::PsseArea(const PsseLine& line, int revision) {
  static const PsseFieldList all = fields<PsseArea>({"I", "ISW", "PDES", "PTOL", "ARNAME"});
  applyByLayout(*this, line, revision, all, all, all);
}

template <>
const PsseMemberTable<PsseZone>& psseMembers<PsseZone>() {
  using R = PsseZone;
  static const PsseMemberTable<R> table = {TARVIK_PSSE_MEMBER(R, I), TARVIK_PSSE_MEMBER(R, NAME)};
  return table;
}

PsseZone::PsseZone(const PsseLine& line, int revision) {
  static const PsseFieldList all = fields<PsseZone>({"I", "NAME"});
  applyByLayout(*this, line, revision, all, all, all);
}

template <>
const PsseMemberTable<PsseInterAreaTransfer>& psseMembers<PsseInterAreaTransfer>() {
  using R = PsseInterAreaTransfer;
  static const PsseMemberTable<R> table = {
      TARVIK_PSSE_MEMBER(R, ARFROM), TARVIK_PSSE_MEMBER(R, ARTO), TARVIK_PSSE_MEMBER(R, TRID),
      TARVIK_PSSE_MEMBER(R, PTRAN)};
  return table;
}

PsseInterAreaTransfer::PsseInterAreaTransfer(const PsseLine& line, int revision) {
  static const PsseFieldList all =
      fields<PsseInterAreaTransfer>({"ARFROM", "ARTO", "TRID", "PTRAN"});
  applyByLayout(*this, line, revision, all, all, all);
}

#undef TARVIK_PSSE_MEMBER

}  // namespace tarvik
