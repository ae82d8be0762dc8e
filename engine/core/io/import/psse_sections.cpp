/*
 * Splits the lines of a PSS/E raw file into its heading and a list of sections, each holding its
 * data lines unparsed. splitPsseSections makes one forward pass. A line whose first value is 0
 * closes a section, and its text, read by markerName and looked up by psseSectionFromName, decides
 * which comes next; without a usable "BEGIN" text the order from publishedOrder does.
 * psseRecordLines tells the pass how many lines a record spans, so that a 0 or Q opening a
 * continuation line isn't taken for a marker.
 */
#include "io/import/psse_sections.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "common/text.h"

namespace tarvik {
namespace {

using S = PsseSection;

// Names after "BEGIN" and before "DATA", lower case, single blanks.
const std::vector<std::pair<const char*, PsseSection>> kSectionNames = {
    {"system-wide", S::kSystemWide},
    {"system wide", S::kSystemWide},
    {"bus", S::kBus},
    {"load", S::kLoad},
    {"fixed shunt", S::kFixedShunt},
    {"fixed bus shunt", S::kFixedShunt},
    {"shunt", S::kFixedShunt},
    {"generator", S::kGenerator},
    {"unit", S::kGenerator},
    {"branch", S::kBranch},
    {"nontransformer branch", S::kBranch},
    {"non-transformer branch", S::kBranch},
    {"system switching device", S::kSwitchingDevice},
    {"switching device", S::kSwitchingDevice},
    {"transformer", S::kTransformer},
    {"area", S::kArea},
    {"area interchange", S::kArea},
    {"two-terminal dc", S::kTwoTerminalDc},
    {"two-terminal dc line", S::kTwoTerminalDc},
    {"2-terminal dc", S::kTwoTerminalDc},
    {"2-terminal dc line", S::kTwoTerminalDc},
    {"vsc dc", S::kVscDc},
    {"vsc dc line", S::kVscDc},
    {"voltage source converter", S::kVscDc},
    {"voltage source converter dc line", S::kVscDc},
    {"impedance correction", S::kImpedanceCorrection},
    {"impedance correction table", S::kImpedanceCorrection},
    {"transformer impedance correction", S::kImpedanceCorrection},
    {"multi-terminal dc", S::kMultiTerminalDc},
    {"multi-terminal dc line", S::kMultiTerminalDc},
    {"multi-section line", S::kMultiSectionLine},
    {"multi-section line grouping", S::kMultiSectionLine},
    {"zone", S::kZone},
    {"inter-area transfer", S::kInterAreaTransfer},
    {"interarea transfer", S::kInterAreaTransfer},
    {"owner", S::kOwner},
    {"facts", S::kFacts},
    {"facts device", S::kFacts},
    {"facts control device", S::kFacts},
    {"switched shunt", S::kSwitchedShunt},
    {"gne", S::kGne},
    {"gne device", S::kGne},
    {"induction machine", S::kInductionMachine},
    {"substation", S::kSubstation},
};

// The published order of the sections of a revision.
std::vector<PsseSection> publishedOrder(int revision) {
  // Revision 30 keeps bus shunts in the bus data and puts switched shunts after the VSC lines.
  if (revision <= 30)
    return {S::kBus,           S::kLoad,
            S::kGenerator,     S::kBranch,
            S::kTransformer,   S::kArea,
            S::kTwoTerminalDc, S::kVscDc,
            S::kSwitchedShunt, S::kImpedanceCorrection,
            S::kMultiTerminalDc, S::kMultiSectionLine,
            S::kZone,          S::kInterAreaTransfer,
            S::kOwner,         S::kFacts};
  // From here on the list is built by appending, and the order of the appends is the result:
  // splitPsseSections steps through it by index. Revision 33 gives 5 + 12 + 2 = 19 sections with
  // bus at index 0; revision 35 gives 22, with system-wide at 0 and bus at 1.
  std::vector<PsseSection> order;
  if (revision >= 34) order.push_back(S::kSystemWide);
  order.insert(order.end(), {S::kBus, S::kLoad, S::kFixedShunt, S::kGenerator, S::kBranch});
  if (revision >= 34) order.push_back(S::kSwitchingDevice);
  order.insert(order.end(),
               {S::kTransformer, S::kArea, S::kTwoTerminalDc, S::kVscDc, S::kImpedanceCorrection,
                S::kMultiTerminalDc, S::kMultiSectionLine, S::kZone, S::kInterAreaTransfer,
                S::kOwner, S::kFacts, S::kSwitchedShunt});
  if (revision >= 32) order.push_back(S::kGne);
  if (revision >= 33) order.push_back(S::kInductionMachine);
  if (revision >= 35) order.push_back(S::kSubstation);
  return order;
}

bool isAtLine(const std::string& text) { return !text.empty() && text[0] == '@'; }

// The text between "begin" and a closing "data" of a marker, lower case and with single blanks;
// empty when the marker names no section.
std::string markerName(const std::string& text) {
  // Example: "0 / END OF BUS DATA, BEGIN LOAD DATA" leaves " load data" after "begin", then " load
  // " once the closing "data" is cut, and "load" at the end. Searching for "begin" first keeps the
  // name of the section that ends out of the result.
  const std::string lower = toLower(text);
  const std::size_t begin = lower.find("begin");
  if (begin == std::string::npos) return {};
  std::string rest = lower.substr(begin + 5);
  // The last "data" is the one cut, and a marker without it still yields a name.
  const std::size_t data = rest.rfind("data");
  if (data != std::string::npos) rest.erase(data);
  std::string name;
  for (char c : rest) {
    const bool blank = c == ' ' || c == '\t' || c == ',';
    if (blank) {
      // A blank is added only after a non-blank, which drops leading blanks and folds runs into
      // one, as the exact comparison in psseSectionFromName needs. One trailing blank can remain
      // for trim.
      if (!name.empty() && name.back() != ' ') name += ' ';
    } else {
      name += c;
    }
  }
  return trim(name);
}

// Looks only at an optional sign and the character after it, so "-5", "+.5" and "12abc" pass,
// while an empty value, a lone sign or a keyword doesn't.
bool isNumberStart(const std::string& value) {
  std::size_t k = 0;
  if (k < value.size() && (value[k] == '-' || value[k] == '+')) ++k;
  return k < value.size() && ((value[k] >= '0' && value[k] <= '9') || value[k] == '.');
}

}  // namespace

// Each name returned for a known section is also an entry of kSectionNames, so psseSectionFromName
// maps it back to the same section. Keep that when changing a name here; the names also appear in
// the error messages below.
std::string psseSectionName(PsseSection section) {
  switch (section) {
    case S::kSystemWide: return "system-wide";
    case S::kBus: return "bus";
    case S::kLoad: return "load";
    case S::kFixedShunt: return "fixed shunt";
    case S::kGenerator: return "generator";
    case S::kBranch: return "branch";
    case S::kSwitchingDevice: return "system switching device";
    case S::kTransformer: return "transformer";
    case S::kArea: return "area";
    case S::kTwoTerminalDc: return "two-terminal dc line";
    case S::kVscDc: return "vsc dc line";
    case S::kImpedanceCorrection: return "impedance correction table";
    case S::kMultiTerminalDc: return "multi-terminal dc line";
    case S::kMultiSectionLine: return "multi-section line";
    case S::kZone: return "zone";
    case S::kInterAreaTransfer: return "inter-area transfer";
    case S::kOwner: return "owner";
    case S::kFacts: return "facts device";
    case S::kSwitchedShunt: return "switched shunt";
    case S::kGne: return "gne device";
    case S::kInductionMachine: return "induction machine";
    case S::kSubstation: return "substation";
    case S::kUnknown: break;
  }
  return "unknown";
}

// The comparison is exact, so the caller must pass lower case with single blanks, as markerName
// produces. A name not in the table gives kUnknown, not an error.
PsseSection psseSectionFromName(const std::string& name) {
  for (const auto& [text, section] : kSectionNames)
    if (name == text) return section;
  return S::kUnknown;
}

// Stops at a comma, blank, tab or slash, so "0,", "0 / END" and "0/END" all give "0". A text that
// starts with one of these gives an empty value.
std::string psseFirstValue(const std::string& text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] != ',' && text[end] != ' ' && text[end] != '\t' &&
         text[end] != '/')
    ++end;
  return text.substr(0, end);
}

PsseSplitFile splitPsseSections(const std::vector<PsseLine>& lines, int revision) {
  PsseSplitFile file;
  std::size_t i = 0;
  // The case line and the two titles: the first three lines that are not "@" lines.
  std::array<PsseLine*, 3> heads = {&file.case_line, &file.title1, &file.title2};
  std::size_t found = 0;
  for (; i < lines.size() && found < heads.size(); ++i) {
    // An empty line isn't skipped here, unlike in the data below: a blank title still takes its
    // place, and skipping it would turn the first data line into a title.
    if (isAtLine(lines[i].text)) continue;
    *heads[found++] = lines[i];
  }

  const std::vector<PsseSection> order = publishedOrder(revision);
  // Gives -1 for a section that the revision's order doesn't contain, such as fixed shunt in
  // revision 30. The caller takes this as having no place from which to count on.
  auto positionOf = [&](PsseSection section) -> std::ptrdiff_t {
    for (std::size_t k = 0; k < order.size(); ++k)
      if (order[k] == section) return static_cast<std::ptrdiff_t>(k);
    return -1;
  };

  // Revisions 34 and 35 begin with the system-wide data when a marker announces the bus data
  // after it, or when the first data line is a keyword rather than a bus number.
  PsseSection current = S::kBus;
  if (revision >= 34) {
    bool bus_marker = false;
    const PsseLine* first_data = nullptr;
    // This looks ahead without moving i, so the main loop still sees every line. It may run to the
    // end of the file, since a bus marker found later outweighs a first data line that looks like
    // a number.
    for (std::size_t k = i; k < lines.size(); ++k) {
      const std::string& text = lines[k].text;
      if (text.empty() || isAtLine(text)) continue;
      if (first_data == nullptr) first_data = &lines[k];
      if (psseFirstValue(text) == "0" && psseSectionFromName(markerName(text)) == S::kBus) {
        bus_marker = true;
        break;
      }
    }
    if (bus_marker || (first_data != nullptr && !isNumberStart(psseFirstValue(first_data->text))))
      current = S::kSystemWide;
  }
  std::ptrdiff_t position = positionOf(current);
  std::string current_name = psseSectionName(current);
  bool section_open = false;
  bool ended = false;  // by Q
  // The lines still owed by the record in progress, after its first line; a record's later lines
  // are data whatever they start with (a transformer's third line may start with WINDV1 = 0).
  std::size_t owed = 0, record_lines = 0;
  const PsseLine* record_start = nullptr;

  for (; i < lines.size(); ++i) {
    const PsseLine& line = lines[i];
    if (line.text.empty() || isAtLine(line.text)) continue;
    // This test must come before those for Q and 0. A section is already open whenever lines are
    // owed, so back() is valid.
    if (owed > 0) {
      file.sections.back().lines.push_back(line);
      --owed;
      continue;
    }
    const std::string first = psseFirstValue(line.text);
    if (first == "Q" || first == "q") {
      ended = true;
      break;
    }
    if (first == "0") {
      const std::string name = markerName(line.text);
      const PsseSection named = name.empty() ? S::kUnknown : psseSectionFromName(name);
      if (!name.empty()) {
        current = named;
        current_name = named == S::kUnknown ? name : psseSectionName(named);
        // An unrecognised name leaves position where it was, so a later end without a name counts
        // on from the last recognised section. Its lines are still collected, under kUnknown and
        // the name as written.
        if (named != S::kUnknown) position = positionOf(named);
      } else {
        // An end without a name: the next section of the published order.
        if (position >= 0) ++position;
        const bool inside = position >= 0 && position < static_cast<std::ptrdiff_t>(order.size());
        current = inside ? order[static_cast<std::size_t>(position)] : S::kUnknown;
        current_name = inside ? psseSectionName(current) : "unnamed section";
        // Once past the end of the order, position stays at -1 and further unnamed ends give
        // "unnamed section" until a marker with a recognised name sets it again.
        if (!inside) position = -1;
      }
      section_open = false;
      continue;
    }
    // A section is added only at its first data line, so one with no data has no entry in the
    // result. A section announced twice with data gets two entries.
    if (!section_open) {
      file.sections.push_back({current, current_name, {}});
      section_open = true;
    }
    file.sections.back().lines.push_back(line);
    record_lines = psseRecordLines(current, line);
    // psseRecordLines returns at least 1, so this can't wrap below zero. A four-line transformer
    // record leaves 3 owed.
    owed = record_lines - 1;
    record_start = &line;
  }
  // Checked before the missing Q because it is the more precise message: with 4 lines expected and
  // 2 still owed, it reports 2 of 4. record_start is set here, since only a record's first line
  // makes owed positive.
  if (owed > 0)
    throw std::runtime_error("The file ends inside the " + current_name +
                             " record that starts at line " +
                             std::to_string(record_start->number) + ": it has " +
                             std::to_string(record_lines - owed) + " of its " +
                             std::to_string(record_lines) + " lines");
  // A file may leave out the sections after its last one, but the last one must be complete.
  if (!ended && section_open)
    throw std::runtime_error(
        "The file ends inside the " + current_name + " data, after line " +
        std::to_string(file.sections.back().lines.back().number) +
        ": a section ends with a line 0 and the data with Q; the file seems cut short");
  return file;
}

// Counts the first line too. Sections not listed, kUnknown among them, have one line per record.
std::size_t psseRecordLines(PsseSection section, const PsseLine& first) {
  switch (section) {
    case S::kTwoTerminalDc:
    case S::kVscDc: return 3;
    case S::kTransformer: {
      // Three windings, and five lines, exactly when K, the third value, is not 0.
      std::vector<std::string> values;
      try {
        values = tokenizePsseLine(first.text, first.number);
      } catch (const std::exception&) {
        return 4;  // the record's reader names the fault
      }
      // With K left out the record counts as two-winding, with four lines.
      if (values.size() < 3) return 4;
      const std::string& k = values[2];
      std::size_t at = (!k.empty() && (k[0] == '-' || k[0] == '+')) ? 1 : 0;
      bool zero = true;
      // Only the leading digits after the sign are read, so "0", "-0", "00" and "0.0" give 4 and
      // "+3" or "10" give 5. An empty K has no digits, leaves zero true and gives 4.
      for (; at < k.size() && k[at] >= '0' && k[at] <= '9'; ++at) zero = zero && k[at] == '0';
      return zero ? 4 : 5;
    }
    default: return 1;
  }
}

}  // namespace tarvik
