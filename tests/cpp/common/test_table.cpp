/*
 * Renders small tables and compares them with the full expected text, both through str and through
 * the stream operator. Rows go in first, then the rules above chosen rows are hidden, then the
 * text is built. The last test covers the function that measures the width and line count of a
 * text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "common/table.h"

namespace tarvik {

TEST(Table, RendersRulesAroundTheVisibleBorders) {
  struct Case {
    std::vector<std::vector<std::string>> rows;
    // Indices of the rows whose upper rule is left out: 2 removes the rule between rows 1 and 2.
    std::vector<std::size_t> hidden;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, {}, ""},
      {{{"a", "bb"}, {"ccc", "d"}, {"e", "f"}},
       {2},
       "+-----+----+\n"
       "| a   | bb |\n"
       "+-----+----+\n"
       "| ccc | d  |\n"
       "| e   | f  |\n"
       "+-----+----+"},
      {{{"x"}, {"y"}},
       {},
       "+---+\n"
       "| x |\n"
       "+---+\n"
       "| y |\n"
       "+---+"},
      // Short rows are padded with empty cells; a line break splits a cell over lines; accented
      // letters take one column.
      {{{"h1", "h2"}, {"\xC3\xA9t\xC3\xA9"}, {"two\nlines", "z"}},
       {2},
       "+-------+----+\n"
       "| h1    | h2 |\n"
       "+-------+----+\n"
       "| \xC3\xA9t\xC3\xA9   |    |\n"
       "| two   | z  |\n"
       "| lines |    |\n"
       "+-------+----+"},
      {{{"", ""}}, {}, "+--+--+\n|  |  |\n+--+--+"},
  };
  for (const auto& c : cases) {
    Table table;
    for (const auto& row : c.rows) table.addRow(row);
    // Has to follow the adding of rows, since an index outside the table throws.
    for (std::size_t row : c.hidden) table.hideTopBorder(row);
    EXPECT_EQ(table.str(), c.expected);
    std::ostringstream out;
    out << table;
    EXPECT_EQ(out.str(), c.expected);
    // A row counts once even when a line break in a cell spreads it over two lines.
    EXPECT_EQ(table.rowCount(), c.rows.size());
  }
}

TEST(Table, RowsOutsideTheTableAreRefused) {
  Table table;
  table.addRow({"a"});
  EXPECT_EQ(table.row(0), std::vector<std::string>{"a"});
  EXPECT_THROW(table.row(1), std::out_of_range);
  EXPECT_THROW(table.hideTopBorder(1), std::out_of_range);
}

}  // namespace tarvik

namespace tarvik {

TEST(TextShape, CountsUtf8CharactersOfTheFirstLineAndTheLines) {
  struct Case {
    std::string text;
    uint64_t width, lines;
  };
  // The width is that of the first line, so "\nx" has width 0. A final line break opens no further
  // line: "a\n\n" has 2 lines, not 3.
  const std::vector<Case> cases = {
      {"", 0, 0}, {"ab\ncd", 2, 2}, {"\xc3\xa9\n", 1, 1}, {"\nx", 0, 2}, {"a\n\n", 1, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(textShape(c.text), std::make_tuple(c.width, c.lines)) << c.text;
  }
}

}  // namespace tarvik
