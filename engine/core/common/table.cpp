/*
 * Stores rows of text cells and renders them as a ruled console table. Rendering takes two passes:
 * the first splits each cell into lines and finds the column widths, the second writes rules and
 * padded lines using those widths. str and the stream operator both go through write, so they give
 * the same text. textShape measures such a finished text without needing the table.
 */
#include "common/table.h"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace tarvik {
namespace {

// Display width in characters: UTF-8 continuation bytes take no column.
std::size_t displayWidth(const std::string& text) {
  std::size_t width = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}

// A cell holding line breaks spans several lines of its row.
std::vector<std::string> cellLines(const std::string& cell) {
  // The result holds at least one line: an empty cell gives one empty line, and "a\n" gives "a"
  // and an empty one.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = cell.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(cell.substr(start));
      return lines;
    }
    lines.push_back(cell.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

void Table::addRow(std::vector<std::string> cells) { rows_.push_back({std::move(cells), true}); }

void Table::hideTopBorder(std::size_t row) {
  if (row >= rows_.size()) throw std::out_of_range("invalid vector subscript");
  rows_[row].top_border = false;
}

const std::vector<std::string>& Table::row(std::size_t index) const {
  if (index >= rows_.size()) throw std::out_of_range("invalid vector subscript");
  return rows_[index].cells;
}

void Table::write(std::ostream& out) const {
  if (rows_.empty()) return;

  std::size_t n_columns = 0;
  for (const auto& r : rows_) n_columns = std::max(n_columns, r.cells.size());
  std::vector<std::vector<std::vector<std::string>>> lines(rows_.size());
  std::vector<std::size_t> widths(n_columns, 0);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    lines[i].resize(n_columns);
    for (std::size_t c = 0; c < n_columns; ++c) {
      // Rows may differ in length; a missing cell becomes one empty line, so every row has
      // n_columns cells to draw.
      lines[i][c] = c < rows_[i].cells.size() ? cellLines(rows_[i].cells[c])
                                              : std::vector<std::string>{""};
      for (const auto& line : lines[i][c]) widths[c] = std::max(widths[c], displayWidth(line));
    }
  }

  // Each column adds its width plus two blanks of padding: widths 3 and 1 give "+-----+---+".
  std::string rule = "+";
  for (std::size_t w : widths) rule += std::string(w + 2, '-') + "+";

  static const std::string kNoText;
  bool first_line = true;
  // The break goes before each line except the first, which leaves none after the closing rule.
  auto newLine = [&]() {
    if (!first_line) out << '\n';
    first_line = false;
  };
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].top_border) {
      newLine();
      out << rule;
    }
    // The tallest cell sets the height of the row; shorter cells are filled up with blank lines
    // below their text.
    std::size_t height = 1;
    for (const auto& cell : lines[i]) height = std::max(height, cell.size());
    for (std::size_t k = 0; k < height; ++k) {
      newLine();
      out << '|';
      for (std::size_t c = 0; c < n_columns; ++c) {
        const std::string& text = k < lines[i][c].size() ? lines[i][c][k] : kNoText;
        // The width is the maximum over these same lines, so the unsigned subtraction cannot wrap
        // around.
        out << ' ' << text << std::string(widths[c] - displayWidth(text) + 1, ' ') << '|';
      }
    }
  }
  newLine();
  out << rule;
}

std::string Table::str() const {
  std::ostringstream out;
  write(out);
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const Table& table) {
  table.write(out);
  return out;
}

// For "ab\ncd\n" the first pass counts 2 characters, the second only a line, and start then equals
// the size, so the result is (2, 2). An empty line between two breaks still counts, and an empty
// text gives (0, 0).
std::tuple<uint64_t, uint64_t> textShape(const std::string& text) {
  uint64_t lines = 0;
  uint64_t width = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    if (lines == 0) {
      for (std::size_t i = start; i < stop; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80 || byte > 0xBF) ++width;  // continuation bytes do not start a character
      }
    }
    ++lines;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {width, lines};
}

}  // namespace tarvik
