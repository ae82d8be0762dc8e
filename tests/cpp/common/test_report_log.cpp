/*
 * Follows report entries from the moment they are added, through the text table built from them,
 * to the printed output. Numbers become text when an entry is added, so later steps handle
 * strings. The second half builds tables straight from typed columns and checks how wrong sizes,
 * row indices and empty variants are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "common/report_log.h"

namespace tarvik {

namespace {

// The text has no closing line break, so the count is one more than the breaks in it: "a\nb" has 2
// lines. Empty text has none.
std::size_t lineCount(const std::string& text) {
  return text.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(ReportLog, AddFormatsNumbersWithThePrecision) {
  ReportLog log;
  // The three numbers after the entry are value, min and max in that order. The expected field is
  // not among them and stays empty.
  log.add({.type = "Infeasible",
           .message = "Constraint violated",
           .severity = static_cast<int>(LogSeverity::Error),
           .element = "Constraint",
           .id = "c1",
           .name = "balance",
           .idx = 4,
           .time_idx = 7},
          3.14159, 0.0, 2.5);
  ASSERT_EQ(log.entries.size(), 1u);
  const LogEntry& e = log.entries.front();
  EXPECT_EQ(e.value, "3.14");
  EXPECT_EQ(e.min, "0.00");
  EXPECT_EQ(e.max, "2.50");
  EXPECT_EQ(e.expected, "");
  EXPECT_EQ(e.severity, 1);
  EXPECT_EQ(e.idx, 4u);
  EXPECT_EQ(e.time_idx, 7u);

  // The precision is read at each add, so a change affects the entries that follow.
  log.precision = 0;
  log.add({.type = "t", .message = "m", .severity = 0}, 2.6, -1.4, 9.5);
  EXPECT_EQ(log.entries.back().value, "3");
  EXPECT_EQ(log.entries.back().min, "-1");

  EXPECT_EQ(LogEntry().severity, static_cast<int>(LogSeverity::Info));
}

TEST(ReportLog, TableShowsMinBeforeMaxAndOnlyTheHeaderRule) {
  ReportLog log;
  EXPECT_EQ(log.getTable().rowCount(), 1u);
  EXPECT_EQ(lineCount(log.getTable().str()), 3u);  // rule, header, closing rule

  log.add({"T", "M", 2, "E", "id", "n", 1, 2}, 1.0, 0.5, 9.0);
  log.add({"T2", "M2", 0, "E", "id", "n", 3, 4}, 2.0, 0.0, 1.0);
  const Table table = log.getTable();
  ASSERT_EQ(table.rowCount(), 3u);
  EXPECT_EQ(table.row(0),
            (std::vector<std::string>{"i", "Type", "Message", "Severity", "Element", "ID", "Name",
                                      "idx", "time_idx", "value", "expected", "min", "max"}));
  // The first cell is the position in the log, counted from 0, while row 0 of the table is the
  // header. Entry 0 is therefore row 1.
  EXPECT_EQ(table.row(1), (std::vector<std::string>{"0", "T", "M", "Info", "E", "id", "n", "1",
                                                    "2", "1.00", "", "0.50", "9.00"}));
  EXPECT_EQ(table.row(2)[3], "Warning");
  // Three rules, one header and two entries make 6 lines.
  EXPECT_EQ(lineCount(table.str()), 6u);  // no rule between the two entries

  ::testing::internal::CaptureStdout();
  log.print();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), table.str() + "\n");

  // No severity has the number 5. The log accepts it, and the failure comes when getTable looks up
  // its name.
  log.entries.back().severity = 5;
  try {
    log.getTable();
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
}

TEST(ReportLog, AddAllAppendsInOrderEvenFromItself) {
  ReportLog a, b;
  a.add({.type = "a0", .severity = 2}, 0, 0, 0);
  b.add({.type = "b0", .severity = 2}, 0, 0, 0);
  LogEntry e;
  e.type = "b1";
  b.pushEntry(e);
  a.addAll(b);
  // At this point the log holds three entries. Appending it to itself must copy those three and
  // stop, even though the source grows and may move in memory meanwhile.
  a.addAll(a);
  std::vector<std::string> types;
  for (const auto& entry : a.entries) types.push_back(entry.type);
  EXPECT_EQ(types, (std::vector<std::string>{"a0", "b0", "b1", "a0", "b0", "b1"}));
}

TEST(ReportLog, GetTableOfColumns) {
  std::vector<TableColumn> columns = {std::vector<std::string>{"x", "y", "z"},
                                      arma::vec{1.5, -2.0}};
  const Table table = getTable(columns, {"name", "P"});
  ASSERT_EQ(table.rowCount(), 3u);  // the shortest column sets the row count
  // Numeric columns are written with six decimals here, whatever precision a log uses.
  EXPECT_EQ(table.row(1), (std::vector<std::string>{"x", "1.500000"}));
  EXPECT_EQ(table.row(2), (std::vector<std::string>{"y", "-2.000000"}));
}

TEST(ReportLog, GetTableFailures) {
  const std::vector<TableColumn> two = {std::vector<std::string>{"a"}, arma::vec{1.0}};
  ::testing::internal::CaptureStdout();
  try {
    // Two columns against three header names. The message is printed as well as thrown, which is
    // why the output is captured.
    getTable(two, {"a", "b", "c"});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "getTable: Data size not matching the header");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "getTable: Data size not matching the header\n");

  // Both columns hold one value, so index 1 is just past the end.
  EXPECT_THROW(getTableRow(two, 1), std::out_of_range);

  // A column left empty by a failed assignment.
  struct Failing {
    operator arma::vec() const { throw std::runtime_error("no"); }
  };
  std::vector<TableColumn> broken = {std::vector<std::string>{"a"}};
  try {
    // The old value is destroyed before the new one is built, so the exception from the conversion
    // leaves the variant holding nothing. The catch is empty because that state is the goal.
    broken[0].emplace<arma::vec>(Failing{});
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(broken[0].valueless_by_exception());
  // The plus sign turns each lambda into a plain function pointer. Two lambdas have different
  // types and could not share one braced list.
  for (auto call : {+[](const std::vector<TableColumn>& c) { getTable(c, {"h"}); },
                    +[](const std::vector<TableColumn>& c) { getTableRow(c, 0); }}) {
    try {
      call(broken);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Undefined TableColumn type :(");
    }
  }
}

}  // namespace tarvik
