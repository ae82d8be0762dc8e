#pragma once

#include <string>
#include <vector>

#include "io/import/psse_text.h"

namespace tarvik {

// The sections of a RAW file, in the published order of revision 35.
enum class PsseSection {
  kSystemWide,
  kBus,
  kLoad,
  kFixedShunt,
  kGenerator,
  kBranch,
  kSwitchingDevice,
  kTransformer,
  kArea,
  kTwoTerminalDc,
  kVscDc,
  kImpedanceCorrection,
  kMultiTerminalDc,
  kMultiSectionLine,
  kZone,
  kInterAreaTransfer,
  kOwner,
  kFacts,
  kSwitchedShunt,
  kGne,
  kInductionMachine,
  kSubstation,
  kUnknown,
};

// The section's name in messages ("fixed shunt", "two-terminal dc line", ...).
std::string psseSectionName(PsseSection section);

// The section a marker's "BEGIN <name> DATA" names, through the names and abbreviations that
// writers use ("2-terminal dc", "voltage source converter", "facts control device", ...);
// kUnknown for any other name.
PsseSection psseSectionFromName(const std::string& name);

// One run of data lines between two section ends.
struct PsseSectionLines {
  PsseSection section = PsseSection::kUnknown;
  std::string name;  // the section's name, or the marker's for an unknown section
  std::vector<PsseLine> lines;
};

struct PsseSplitFile {
  PsseLine case_line;  // the case identification
  PsseLine title1;
  PsseLine title2;
  std::vector<PsseSectionLines> sections;  // in file order; a section may appear more than once
};

// The lines of a record of a section that starts with `first`: 3 for DC lines, 4 or 5 for a
// transformer (5 when K, its third value, is not 0), 1 otherwise.
std::size_t psseRecordLines(PsseSection section, const PsseLine& first);

// Files every line under its section. The first three lines (after "@" lines) are the case line
// and the two titles, whatever they hold. After them a line whose first value is 0 ends the
// current section; the next is the one its "BEGIN ... DATA" names, or else the next one in the
// published order of the revision. A line whose first value is Q ends the data. Only the first
// line of a record can end a section: the later lines of a transformer or DC line record are
// data whatever their first value. Revisions 34 and 35 skip the system-wide data before the bus
// data. Empty and "@" lines are dropped. A file that ends inside a record, or after data lines
// that no section end (0) or Q follows, is refused (std::runtime_error naming the section and
// line): it has been cut short.
PsseSplitFile splitPsseSections(const std::vector<PsseLine>& lines, int revision);

// The first value of a line as written (up to a comma, blank or "/"), for the end markers.
std::string psseFirstValue(const std::string& text);

}  // namespace tarvik
