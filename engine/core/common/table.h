#pragma once

#include <cstddef>
#include <iosfwd>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace tarvik {

// A console table built row by row from text cells; the first row added is the header. Rendered
// with "|" between cells, "+" and "-" rules, one blank of padding, each column as wide as its
// widest cell, lines separated by "\n" and no line break after the last one. Every row has a rule
// above it unless that row's top border is hidden; the last row has a rule below it. An empty
// table renders as an empty text. Exposed to Python as TabulateTable.
class Table {
 public:
  void addRow(std::vector<std::string> cells);

  // Hides the rule above `row` (0 is the header); engine tables hide it for every data row after
  // the first, so only the header is underlined.
  void hideTopBorder(std::size_t row);

  std::size_t rowCount() const { return rows_.size(); }
  const std::vector<std::string>& row(std::size_t index) const;

  void write(std::ostream& out) const;
  std::string str() const;

 private:
  struct Row {
    std::vector<std::string> cells;
    bool top_border = true;
  };
  std::vector<Row> rows_;
};

std::ostream& operator<<(std::ostream& out, const Table& table);

// (width, lines) of a rendered text: the width counts the UTF-8 characters of the first line; a
// piece after the last line break counts as a line only when it is not empty.
std::tuple<uint64_t, uint64_t> textShape(const std::string& text);

}  // namespace tarvik
