#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <armadillo>

#include "common/table.h"

namespace tarvik {

enum class LogSeverity : int { Warning = 0, Error = 1, Info = 2 };

// One finding of a report: numbers are kept as text, formatted when the entry is added.
struct LogEntry {
  std::string type;
  std::string message;
  int severity = static_cast<int>(LogSeverity::Info);
  std::string element;
  std::string id;
  std::string name;
  std::uint64_t idx = 0;
  std::uint64_t time_idx = 0;
  std::string value;
  std::string expected;
  std::string max;
  std::string min;
};

// The severity-tagged report of the infeasibility analysis, printed as a console table.
class ReportLog {
 public:
  ReportLog();

  // Adds `entry` with value, min and max written with `precision` decimals in place of its own
  // texts of them.
  void add(LogEntry entry, double value, double min, double max);
  void pushEntry(const LogEntry& entry);
  void addAll(const ReportLog& other);

  // Header and one row per entry; fails with std::out_of_range on an unknown severity.
  Table getTable() const;
  void print() const;

  std::deque<LogEntry> entries;
  std::map<int, std::string> severity_names;
  int precision = 2;
};

// A column of a result table: texts (alternative 0) or numbers (alternative 1).
using TableColumn = std::variant<std::vector<std::string>, arma::vec>;

// The cells of row i, one per column; numbers with six decimals.
std::vector<std::string> getTableRow(const std::vector<TableColumn>& columns, std::size_t i);

// The header, then as many rows as the shortest column holds.
Table getTable(const std::vector<TableColumn>& columns, const std::vector<std::string>& header);

}  // namespace tarvik
