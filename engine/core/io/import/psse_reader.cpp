/*
 * Turns the text of a RAW file into a PsseModel, one pass over numbered lines. Both entry points,
 * from a path and from a text, meet in readLines, which parses the case line first because its REV
 * decides how the remaining lines are split into sections and which field layout each record uses.
 * The sections then go one by one to readSection, which builds the records in place in the model's
 * lists. SBASE must be set by then, as transformers take it as their default base. Content the
 * model has no place for is mostly counted and reported through the model's messages, while broken
 * structure throws and abandons the model.
 */
#include "io/import/psse_reader.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "common/console.h"
#include "common/text.h"
#include "io/import/psse_fields.h"

namespace tarvik {
namespace {

void warn(PsseModel& model, const std::string& message) { model.warn(message); }

template <typename Record, typename List>
void readOneLineRecords(List& list, const PsseSectionLines& section, int revision) {
  // The list's element type picks the constructor, and the constructor picks the field layout from
  // the revision.
  for (const PsseLine& line : section.lines) list.emplace_back(line, revision);
}

// Bus records, refusing a number that an earlier record already holds: a second record for a bus
// would otherwise become a second, unconnected node of the same number.
void readBuses(PsseModel& model, const PsseSectionLines& section, int revision) {
  // Maps each bus number to the line that first used it, so that the error can name both lines.
  std::unordered_map<std::int32_t, std::size_t> first_line;
  first_line.reserve(section.lines.size());
  for (const PsseLine& line : section.lines) {
    // The number is known once the record is parsed, so the bus is in the list before it is
    // checked. The exception then drops the whole model, so the duplicate does not survive.
    const PsseBus& bus = model.buses.emplace_back(line, revision);
    // emplace leaves an existing entry alone, so on a repeat seen->second is still the earlier
    // line.
    const auto [seen, added] = first_line.emplace(bus.I, line.number);
    if (!added)
      throw std::invalid_argument("Bus number " + std::to_string(bus.I) +
                                  " is repeated: lines " + std::to_string(seen->second) +
                                  " and " + std::to_string(line.number));
  }
}

// Guards the loops that read l[i], l[i + 1] and l[i + 2]: 7 lines leave a remainder of 1 and
// throw, while an empty section passes.
void requireTriples(const PsseSectionLines& section, const char* object) {
  if (section.lines.size() % 3 != 0)
    throw std::runtime_error(std::string("Raw files must contain exactly 3 rows per ") + object +
                             " object, the file contains " + std::to_string(section.lines.size()));
}

// Records differ in length, so each one's first line tells how many lines to take. A 4-line record
// followed by a 5-line one moves i from 0 to 4 to 9.
void readTransformers(PsseModel& model, const PsseSectionLines& section, int revision) {
  const auto& lines = section.lines;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::size_t count = psseRecordLines(PsseSection::kTransformer, lines[i]);
    // Must come before the constructor, which gets a bare pointer and reads as many lines as count
    // says.
    if (i + count > lines.size())
      throw std::runtime_error("Incomplete transformer record at line " +
                               std::to_string(lines[i].number));
    // The system base goes along as the default for winding bases that the record leaves out.
    model.transformers.emplace_back(&lines[i], count, revision, model.SBASE);
    i += count;
  }
}

// The form of the first line is taken for the whole section. The first of three lines has 12
// fields, so more than 12 values mean that the record is complete on one line.
void readInductionMachines(PsseModel& model, const PsseSectionLines& section, int revision) {
  const auto& lines = section.lines;
  if (lines.empty()) return;
  // Writers put a whole record on one line, or spread it over three.
  if (tokenizePsseLine(lines[0].text, lines[0].number).size() > 12) {
    for (const PsseLine& line : lines) model.induction_machines.emplace_back(line, revision);
    return;
  }
  // Unlike the DC line sections, a count that is no multiple of 3 does not fail the file: the
  // section is left out with a warning.
  if (lines.size() % 3 != 0) {
    warn(model, "skipped " + std::to_string(lines.size()) +
                    " lines of induction machine: not a whole number of 3-line records");
    return;
  }
  for (std::size_t i = 0; i < lines.size(); i += 3)
    model.induction_machines.emplace_back(lines[i], lines[i + 1], lines[i + 2], revision);
}

// The integer at a position of a line's values; false when there is none or it does not read.
bool intAt(const std::vector<std::string>& values, std::size_t k, std::size_t line_number,
           std::int32_t& out) {
  if (k >= values.size()) return false;
  try {
    // setPsseInt leaves its target alone on an empty value, so this reset makes an empty value
    // read as 0 instead of what the caller had there before.
    out = 0;
    setPsseInt(out, values[k], line_number);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The lines of the record that starts at lines[i] of a section that is not modelled: one,
// except for multi-terminal DC lines (the header counts converter, bus and link lines) and GNE
// devices (the header counts the real, integer and text values on the lines after it).
std::size_t recordLines(const PsseSectionLines& section, std::size_t i) {
  const PsseLine& head = section.lines[i];
  std::vector<std::string> values;
  try {
    values = tokenizePsseLine(head.text, head.number);
  } catch (const std::exception&) {
    // A header that does not tokenize counts as one line, so counting goes on with the line after
    // it.
    return 1;
  }
  std::int32_t n = 0;
  if (section.section == PsseSection::kMultiTerminalDc) {
    // Adds the positive counts at positions 1 to 3: a header with 2, 3 and 1 there gives 1 + 6 = 7
    // lines. The sum may run past the section's end, which merely ends the loop in countRecords.
    std::size_t extra = 0;
    for (std::size_t k = 1; k <= 3; ++k)
      if (intAt(values, k, head.number, n) && n > 0) extra += static_cast<std::size_t>(n);
    return 1 + extra;
  }
  if (section.section == PsseSection::kGne) {
    std::int32_t terminals = 0, nodes = 0;
    if (!intAt(values, 2, head.number, terminals) || terminals < 0) return 1;
    // The header has a variable length, so later positions depend on earlier counts. With 2
    // terminals the node count is at position 5, and with 1 node the three value counts are at 7,
    // 8 and 9.
    const std::size_t at = 3 + static_cast<std::size_t>(terminals);
    if (!intAt(values, at, head.number, nodes) || nodes < 0) return 1;
    std::size_t wanted = 0;
    for (std::size_t k = 1; k <= 3; ++k)
      if (intAt(values, at + static_cast<std::size_t>(nodes) + k, head.number, n) && n > 0)
        wanted += static_cast<std::size_t>(n);
    std::size_t lines = 1;
    // Takes whole lines until enough values were seen or the section ends. For 7 wanted values and
    // lines of 5 each, seen goes 5, 10 and the record has 3 lines with its header. An unreadable
    // line counts as one value.
    for (std::size_t seen = 0; seen < wanted && i + lines < section.lines.size(); ++lines) {
      const PsseLine& next = section.lines[i + lines];
      try {
        seen += tokenizePsseLine(next.text, next.number).size();
      } catch (const std::exception&) {
        ++seen;
      }
    }
    return lines;
  }
  return 1;
}

// Ends because recordLines returns at least 1. The result serves the warning about skipped
// records.
std::size_t countRecords(const PsseSectionLines& section) {
  std::size_t records = 0;
  for (std::size_t i = 0; i < section.lines.size(); i += recordLines(section, i)) ++records;
  return records;
}

void readSection(PsseModel& model, const PsseSectionLines& section, int revision) {
  using S = PsseSection;
  switch (section.section) {
    case S::kBus: readBuses(model, section, revision); break;
    case S::kLoad: readOneLineRecords<PsseLoad>(model.loads, section, revision); break;
    case S::kFixedShunt:
      readOneLineRecords<PsseFixedShunt>(model.fixed_shunts, section, revision);
      break;
    case S::kGenerator:
      readOneLineRecords<PsseGenerator>(model.generators, section, revision);
      break;
    case S::kBranch: readOneLineRecords<PsseBranch>(model.branches, section, revision); break;
    case S::kTransformer: readTransformers(model, section, revision); break;
    case S::kArea: readOneLineRecords<PsseArea>(model.areas, section, revision); break;
    case S::kTwoTerminalDc: {
      requireTriples(section, "two-terminal dc line");
      const auto& l = section.lines;
      for (std::size_t i = 0; i < l.size(); i += 3)
        model.two_terminal_dc_lines.emplace_back(l[i], l[i + 1], l[i + 2], revision);
      break;
    }
    case S::kVscDc: {
      const auto& l = section.lines;
      requireTriples(section, "vsc dc line");
      for (std::size_t i = 0; i < l.size(); i += 3)
        model.vsc_dc_lines.emplace_back(l[i], l[i + 1], l[i + 2], revision);
      break;
    }
    case S::kImpedanceCorrection:
      readOneLineRecords<PsseImpedanceCorrection>(model.impedance_corrections, section, revision);
      break;
    case S::kZone: readOneLineRecords<PsseZone>(model.zones, section, revision); break;
    case S::kInterAreaTransfer:
      readOneLineRecords<PsseInterAreaTransfer>(model.inter_area_transfers, section, revision);
      break;
    // Owners have the same two fields as zones, a number and a name, so they share the record type
    // but go to a list of their own.
    case S::kOwner: readOneLineRecords<PsseZone>(model.owners, section, revision); break;
    case S::kFacts:
      readOneLineRecords<PsseFactsDevice>(model.facts_devices, section, revision);
      break;
    case S::kSwitchedShunt:
      readOneLineRecords<PsseSwitchedShunt>(model.switched_shunts, section, revision);
      break;
    case S::kInductionMachine: readInductionMachines(model, section, revision); break;
    case S::kSystemWide: break;  // solution settings, not part of the grid
    // These sections are passed over with one warning giving their record count and name; an empty
    // one leaves no message.
    case S::kSwitchingDevice:
    case S::kMultiTerminalDc:
    case S::kMultiSectionLine:
    case S::kGne:
    case S::kSubstation:
    case S::kUnknown:
      if (!section.lines.empty())
        warn(model, "skipped " + std::to_string(countRecords(section)) + " records of " +
                        section.name);
      break;
  }
}

PsseModel readLines(const std::vector<PsseLine>& lines) {
  PsseModel model;
  // The case line is the first line that is not an "@" line.
  const PsseLine* case_line = nullptr;
  // An empty line also ends the search and is taken as the case line.
  for (const PsseLine& line : lines)
    if (line.text.empty() || line.text[0] != '@') {
      case_line = &line;
      break;
    }
  if (case_line == nullptr) throw std::runtime_error("No case identification in the .raw file");
  parseCaseIdentification(model, *case_line);
  // The finite test is needed because NaN would pass both comparisons. Fractions are cut later, so
  // 33.5 is read as revision 33. In the message, the cast to an integer is limited to values below
  // 1e9, since a larger one might not fit.
  if (!std::isfinite(model.REV) || model.REV < 30.0 || model.REV >= 36.0)
    throw std::runtime_error("PSS/E revision " +
                             (std::isfinite(model.REV) && std::fabs(model.REV) < 1e9
                                  ? std::to_string(static_cast<long long>(model.REV))
                                  : doubleToString(model.REV, 0)) +
                             " not supported");
  const int revision = model.revision();
  const PsseSplitFile file = splitPsseSections(lines, revision);
  bool buses = false;
  // Checked before a record is built, so a file without bus lines fails with this message and not
  // with an error from some other section.
  for (const auto& section : file.sections)
    buses = buses || (section.section == PsseSection::kBus && !section.lines.empty());
  if (!buses) throw std::runtime_error("No buses in the .raw file! :(");
  for (const auto& section : file.sections) readSection(model, section, revision);
  return model;
}

}  // namespace

void parseCaseIdentification(PsseModel& model, const PsseLine& line) {
  try {
    const std::vector<std::string> values = tokenizePsseLine(line.text, line.number);
    // In the order of the line: values[1] to values[5] go to entries 0 to 4. Values after the
    // sixth are ignored, and a line of three values leaves XFRRAT, NXFRAT and BASFRQ at their
    // defaults.
    double* const doubles[] = {&model.SBASE, &model.REV, &model.XFRRAT, &model.NXFRAT,
                               &model.BASFRQ};
    if (!values.empty()) setPsseInt(model.IC, values[0], line.number);
    for (std::size_t k = 1; k < values.size() && k <= 5; ++k)
      setPsseDouble(*doubles[k - 1], values[k], line.number);
  } catch (const std::exception&) {
    // The first line of anything that is not a RAW file fails here: say what was expected.
    std::string shown = line.text.substr(0, 60);
    if (shown.size() < line.text.size()) shown += "...";
    throw std::invalid_argument(
        "not a PSS/E RAW file: line " + std::to_string(line.number) +
        " should be the case identification (IC, SBASE, REV, XFRRAT, NXFRAT, BASFRQ: numbers), "
        "it reads '" + shown + "'");
  }
}

std::vector<PsseLine> readPsseLines(std::istream& in) {
  std::vector<PsseLine> lines;
  std::string raw;
  std::size_t number = 0;
  while (std::getline(in, raw)) {
    // Counts blank lines too, and they stay in the result, so the numbers in messages match the
    // file.
    ++number;
    lines.push_back({number, trim(psseLineToUtf8(raw))});
  }
  return lines;
}

PsseModel parsePsseText(const std::string& text) {
  std::istringstream in(text);
  return readLines(readPsseLines(in));
}

void PsseModel::warn(const std::string& message) {
  ConsoleText() << "Warning: " << message << "\n";
  messages.push_back(message);
}

PsseModel readPsseModel(const std::string& path) {
  // A directory fails here as well, with the same message as a missing path.
  if (!std::filesystem::is_regular_file(path))
    throw std::runtime_error("PSSe file not found :( ->" + path);
  // Binary mode hands the bytes to psseLineToUtf8 unchanged; a carriage return before the line end
  // goes in the trimming.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("PSSe file could not be read: " + path);
  return readLines(readPsseLines(in));
}

}  // namespace tarvik
