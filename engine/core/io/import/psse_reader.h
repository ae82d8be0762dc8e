#pragma once

#include <istream>
#include <string>
#include <vector>

#include "io/import/psse_model.h"
#include "io/import/psse_sections.h"
#include "io/import/psse_text.h"

namespace tarvik {

// Reads a RAW file of revision 30 to 35 into its records. Fails with std::runtime_error
// "PSSe file not found :( ->" + path when there is no file, "PSS/E revision N not supported",
// "No buses in the .raw file! :(", or the messages of a file cut short (splitPsseSections); a
// first line that is no case identification fails with std::invalid_argument "not a PSS/E RAW
// file: line N should be the case identification ..."; any other value that does not read fails
// with its number error, followed by " (line N)".
PsseModel readPsseModel(const std::string& path);

// The same from the text of a file.
PsseModel parsePsseText(const std::string& text);

// The lines of a stream: numbered from 1, line ends and surrounding blanks removed, as UTF-8.
std::vector<PsseLine> readPsseLines(std::istream& in);

// Fills IC, SBASE, REV, XFRRAT, NXFRAT and BASFRQ from the case line.
void parseCaseIdentification(PsseModel& model, const PsseLine& line);

}  // namespace tarvik
