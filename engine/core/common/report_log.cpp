/*
 * Collects findings in the order they arrive and renders them, or plain result columns, as a Table
 * under a header row. Entries come in through add, which turns the numbers into text, through
 * pushEntry unchanged, or in bulk through addAll. The member getTable builds the rows and print
 * writes them to stdout. A severity is first looked up when the table is built, so an unknown one
 * is accepted on entry and fails there.
 */
#include "common/report_log.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "common/assert.h"
#include "common/missing_key.h"
#include "common/text.h"

namespace tarvik {
namespace {

// Only the header is underlined: every data row after the first loses its top rule.
void hideRulesBetweenDataRows(Table& table) {
  // Row 0 is the header and row 1 keeps its top rule, which is the line under the header.
  for (std::size_t row = 2; row < table.rowCount(); ++row) table.hideTopBorder(row);
}

std::size_t columnLength(const TableColumn& column) {
  // A variant left without a value by a failed assignment holds neither alternative, so it is
  // caught before std::get is tried.
  if (column.valueless_by_exception()) throw std::runtime_error("Undefined TableColumn type :(");
  if (const auto* texts = std::get_if<std::vector<std::string>>(&column)) return texts->size();
  return std::get<arma::vec>(column).n_elem;
}

}  // namespace

ReportLog::ReportLog() : severity_names{{0, "Warning"}, {1, "Error"}, {2, "Info"}} {}

void ReportLog::add(LogEntry entry, double value, double min, double max) {
  // The precision is applied now: changing it later affects only entries added afterwards.
  entry.value = doubleToString(value, precision);
  entry.min = doubleToString(min, precision);
  entry.max = doubleToString(max, precision);
  pushEntry(entry);
}

void ReportLog::pushEntry(const LogEntry& entry) { entries.push_back(entry); }

void ReportLog::addAll(const ReportLog& other) {
  // Copy first: adding a log to itself must not iterate over a growing deque.
  const std::deque<LogEntry> incoming = other.entries;
  entries.insert(entries.end(), incoming.begin(), incoming.end());
}

Table ReportLog::getTable() const {
  Table table;
  table.addRow({"i", "Type", "Message", "Severity", "Element", "ID", "Name", "idx", "time_idx",
                 "value", "expected", "min", "max"});
  std::size_t k = 0;
  for (const auto& e : entries) {
    const auto severity = severity_names.find(e.severity);
    if (severity == severity_names.end())
      throw MissingKeyError("severity", std::to_string(static_cast<int>(e.severity)));
    // The first cell is the position in the log, counted from 0, not the entry's own idx. The
    // cells must follow the header's order, with min before max.
    table.addRow({std::to_string(k++), e.type, e.message, severity->second, e.element, e.id,
                   e.name, std::to_string(e.idx), std::to_string(e.time_idx), e.value, e.expected,
                   e.min, e.max});
  }
  hideRulesBetweenDataRows(table);
  return table;
}

void ReportLog::print() const {
  // The whole text is built before anything is written, so a failing getTable prints nothing.
  const std::string text = getTable().str() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::vector<std::string> getTableRow(const std::vector<TableColumn>& columns, std::size_t i) {
  std::vector<std::string> cells;
  cells.reserve(columns.size());
  for (const auto& column : columns) {
    if (i >= columnLength(column)) throw std::out_of_range("invalid vector subscript");
    if (const auto* texts = std::get_if<std::vector<std::string>>(&column))
      cells.push_back((*texts)[i]);
    else
      cells.push_back(doubleToString(std::get<arma::vec>(column)[i], 6));
  }
  return cells;
}

Table getTable(const std::vector<TableColumn>& columns, const std::vector<std::string>& header) {
  assertTrue(columns.size() == header.size(), "getTable: Data size not matching the header");
  // The minimum starts at the largest value so that the first column replaces it; columns of 5 and
  // 3 cells give 3 rows. Without columns it would stay there, hence the 0.
  std::size_t n_rows = columns.empty() ? 0 : std::numeric_limits<std::size_t>::max();
  for (const auto& column : columns) n_rows = std::min(n_rows, columnLength(column));

  Table table;
  table.addRow(header);
  for (std::size_t i = 0; i < n_rows; ++i) table.addRow(getTableRow(columns, i));
  hideRulesBetweenDataRows(table);
  return table;
}

}  // namespace tarvik
