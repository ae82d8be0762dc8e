/*
 * Runs short texts of numbered records through readPsseLines and then splitPsseSections, and
 * compares the sections found. The table test reduces a split file to an ordered list of section
 * names and line counts, so it checks where sections begin and end but not what their lines say.
 * The second test looks at the split file directly, for the three lines at the top that belong to
 * no section.
 */
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "io/import/psse_reader.h"
#include "io/import/psse_sections.h"

namespace tarvik {
namespace {

using Sections = std::vector<std::pair<std::string, std::size_t>>;

// The revision is an argument and is not taken from the text: the revision 30 case passes 30 while
// its first line still says 33, and the order of 30 applies.
Sections sectionsOf(const std::string& text, int revision) {
  std::istringstream in(text);
  const PsseSplitFile file = splitPsseSections(readPsseLines(in), revision);
  Sections sections;
  for (const auto& section : file.sections) sections.emplace_back(section.name, section.lines.size());
  return sections;
}

TEST(PsseSections, FilesBecomeSectionsOfLines) {
  // The case line and two titles. Without them the first three data lines would be taken for the
  // header.
  const std::string head = "0, 100, 33\nT1\nT2\n";
  struct Case {
    std::string name;
    std::string text;
    int revision;
    Sections expected;
  };
  // A bare 0 moves on to the next section in the order of the revision, while a BEGIN name jumps
  // to that section. Sections without lines are left out, so a text whose bus data ends at once
  // expects an empty list. The third value of a transformer's first line sets the record's length:
  // 1,2,0 takes four lines and 1,2,3 takes five, so in the last case the sixth line, also 0, is
  // the one that ends the section.
  const std::vector<Case> cases = {
      {"named markers", head + "1\n2\n0 / END OF BUS DATA, BEGIN LOAD DATA\n1\nQ\n", 33,
       {{"bus", 2}, {"load", 1}}},
      {"any case and spelling of the end",
       head + "1\n0 / End Of Bus Data, Begin Generator Data\n1\n0/\n1\n0   /\n1\n1\n1\n1\n0\n1\nQ\n", 33,
       {{"bus", 1}, {"generator", 1}, {"branch", 1}, {"transformer", 4}, {"area", 1}}},
      {"a marker without BEGIN takes the next section of the revision",
       head + "1\n0 / END OF BUS DATA\n1\n0 / END OF LOAD DATA\n1\nQ\n", 33,
       {{"bus", 1}, {"load", 1}, {"fixed shunt", 1}}},
      {"revision 30 has no fixed shunts", head + "1\n0\n1\n0\n1\nQ\n", 30,
       {{"bus", 1}, {"load", 1}, {"generator", 1}}},
      {"aliases", head + "1\n0 / BEGIN TWO-TERMINAL DC DATA\n1\n1\n1\n"
                          "0 / BEGIN VOLTAGE SOURCE CONVERTER DATA\n1\n1\n1\n"
                          "0 / BEGIN FACTS CONTROL DEVICE DATA\n1\n"
                          "0 / BEGIN FIXED BUS SHUNT DATA\n1\n"
                          "0 / BEGIN AREA INTERCHANGE DATA\n1\nQ\n",
       33,
       {{"bus", 1},
        {"two-terminal dc line", 3},
        {"vsc dc line", 3},
        {"facts device", 1},
        {"fixed shunt", 1},
        {"area", 1}}},
      {"the order of v33 after FACTS", head + "1\n0 / BEGIN FACTS DEVICE DATA\n1\n0\n1\n0\n1\n0\n1\nQ\n",
       33,
       {{"bus", 1},
        {"facts device", 1},
        {"switched shunt", 1},
        {"gne device", 1},
        {"induction machine", 1}}},
      {"an unknown name is kept as read", head + "1\n0 / BEGIN FANCY WIDGET DATA\n1\nQ\n", 33,
       {{"bus", 1}, {"fancy widget", 1}}},
      {"a record numbered 0 ends the bus data", head + "0,'1'' DROP',240\nQ,,,\n", 32, {}},
      {"titles are never markers", "0, 100, 33\n0\nQ\n1,'a'\n0\n", 33, {{"bus", 1}}},
      {"@ lines and empty lines are dropped",
       "@ comment\n0, 100, 33\n@!x\n\n\n1\n  @ y\n\n2\nQ\n", 33, {{"bus", 2}}},
      {"data ends at Q", head + "1\nQ\n2\n", 33, {{"bus", 1}}},
      {"revision 35 skips the system-wide data",
       "0, 100, 35\nT1\nT2\nGENERAL, THRSHZ=0.0001\n0 / END OF SYSTEM-WIDE DATA, BEGIN BUS DATA\n"
       "1\n0 / END OF BUS DATA, BEGIN LOAD DATA\n1\nQ\n",
       35, {{"system-wide", 1}, {"bus", 1}, {"load", 1}}},
      {"revision 35 without system-wide data", "0, 100, 35\nT1\nT2\n1\n0\n1\nQ\n", 35,
       {{"bus", 1}, {"load", 1}}},
      {"revision 35 orders switching devices after branches",
       "0, 100, 35\nT1\nT2\n1\n0 / BEGIN BRANCH DATA\n1\n0\n1\n0\n1\n1\n1\n1\nQ\n", 35,
       {{"bus", 1}, {"branch", 1}, {"system switching device", 1}, {"transformer", 4}}},
      {"past the last section", head + "1\n0 / BEGIN INDUCTION MACHINE DATA\n1\n0\n1\nQ\n", 33,
       {{"bus", 1}, {"induction machine", 1}, {"unnamed section", 1}}},
      // Only a record's first line ends a section: a winding line may start with WINDV1 = 0.
      {"a transformer line starting with 0 is data",
       head + "1\n0 / BEGIN TRANSFORMER DATA\n1,2,0\n0.1\n0,0,0\n1\n0\n1\n0\n", 33,
       {{"bus", 1}, {"transformer", 4}, {"area", 1}}},
      {"a three-winding record has five lines",
       head + "1\n0 / BEGIN TRANSFORMER DATA\n1,2,3\n0.1\n0\n0\n0\n0\nQ\n", 33,
       {{"bus", 1}, {"transformer", 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(sectionsOf(c.text, c.revision), c.expected) << c.name;
}

TEST(PsseSections, TheFirstThreeLinesAreTheCaseAndTitles) {
  // Windows line ends: the carriage return must go, or the case line's text would not be empty.
  std::istringstream in("@ x\r\n\r\n\r\n 1,'a' \r\n");
  const auto lines = readPsseLines(in);
  const PsseSplitFile file = splitPsseSections(lines, 33);
  // Numbers start at 1 and count the dropped "@" line, so messages can point into the file as it
  // stands. Empty lines are kept here, unlike in the data, because they fill header places.
  EXPECT_EQ(file.case_line.number, 2u);
  EXPECT_EQ(file.case_line.text, "");
  EXPECT_EQ(file.title2.number, 4u);
  ASSERT_EQ(file.sections.size(), 0u);  // " 1,'a' " was the second title
}

}  // namespace
}  // namespace tarvik
