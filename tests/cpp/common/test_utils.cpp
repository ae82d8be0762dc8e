/*
 * Checks numeric helpers against known values or an independent reference: Armadillo for the
 * sparse transpose, strftime for the week number and the system clock for the time. Fixed inputs
 * cover the edge cases, and the transpose and week tests then sweep over many more. The sparse
 * tests work on compressed arrays, where a pointer array has one entry more than there are rows or
 * columns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <numbers>
#include <vector>

#include "common/utils.h"

namespace tarvik {

TEST(Utils, AnglesAndPhasors) {
  EXPECT_DOUBLE_EQ(degToRad(180.0), std::numbers::pi);
  EXPECT_DOUBLE_EQ(radToDeg(std::numbers::pi / 2), 90.0);
  EXPECT_DOUBLE_EQ(radToDeg(degToRad(-37.5)), -37.5);
  const auto p = unitPhasor(std::numbers::pi / 3);
  EXPECT_DOUBLE_EQ(p.real(), 0.5);
  EXPECT_DOUBLE_EQ(p.imag(), std::sqrt(3.0) / 2);
}

TEST(Utils, IndexAndRangeColumns) {
  EXPECT_TRUE(arma::all(makeIndexColumn(4) == arma::uvec({0, 1, 2, 3})));
  // A length of zero is valid and gives an empty column.
  EXPECT_EQ(makeIndexColumn(0).n_elem, 0u);
  EXPECT_TRUE(arma::all(makeRangeColumn(3) == arma::vec({0.0, 1.0, 2.0})));
  EXPECT_EQ(makeRangeColumn(0).n_elem, 0u);
}

TEST(Utils, RowToColumnIndexKeepsTheLastColumnOfEachRow) {
  // Filled through element writes, so the compressed arrays are stale until synchronised.
  arma::sp_mat m(3, 2);
  m(0, 0) = 1.0;
  m(2, 0) = 1.0;
  m(2, 1) = 1.0;
  // Row 2 has entries in columns 0 and 1 and yields 1. Row 1 has no entry and yields 0, which
  // looks the same as an entry in column 0.
  EXPECT_TRUE(arma::all(rowToColumnIndex(m) == arma::uvec({0, 0, 1})));
  arma::sp_mat selection(4, 3);
  selection(0, 2) = 1.0;
  selection(3, 1) = 1.0;
  EXPECT_TRUE(arma::all(rowToColumnIndex(selection) == arma::uvec({2, 0, 0, 1})));
}

TEST(Utils, TransposeCompressedMatchesArmadillo) {
  struct Case {
    arma::uword rows, cols;
    double density;
  };
  // A fixed seed gives the same random matrices on every run.
  arma::arma_rng::set_seed(7);
  // The shapes include a single row, a single column and, with density 0, a matrix without
  // entries.
  for (const Case c : std::vector<Case>{{7, 5, 0.3}, {1, 9, 0.5}, {6, 1, 0.5}, {4, 4, 0.0},
                                        {30, 20, 0.1}}) {
    const arma::sp_mat a = arma::sprandu<arma::sp_mat>(c.rows, c.cols, c.density);
    // The compressed-row form of a is the compressed-column form of its transpose.
    const arma::sp_mat at = a.t();
    // The function takes 32-bit indices, so Armadillo's own index arrays are copied into that
    // type.
    const std::vector<std::int32_t> row_ptr(at.col_ptrs, at.col_ptrs + c.rows + 1);
    const std::vector<std::int32_t> col_idx(at.row_indices, at.row_indices + at.n_nonzero);
    // Filled with -1, which is no valid index, so a slot left unwritten fails the comparison.
    std::vector<std::int32_t> col_ptr(c.cols + 1, -1), row_idx(a.n_nonzero, -1);
    std::vector<double> values(a.n_nonzero, 0.0);
    transposeCompressed(static_cast<std::int32_t>(c.rows), static_cast<std::int32_t>(c.cols),
                        row_ptr.data(), col_idx.data(), at.values, col_ptr.data(), row_idx.data(),
                        values.data());
    // Includes k equal to the column count, because the last pointer holds the total number of
    // entries.
    for (arma::uword k = 0; k <= c.cols; ++k) EXPECT_EQ(col_ptr[k], a.col_ptrs[k]);
    for (arma::uword k = 0; k < a.n_nonzero; ++k) {
      // Compares position by position, so the row indices within a column must also come out in
      // Armadillo's ascending order.
      EXPECT_EQ(row_idx[k], static_cast<std::int32_t>(a.row_indices[k]));
      EXPECT_EQ(values[k], a.values[k]);
    }
  }
  // A column index beyond the column count is refused instead of writing out of bounds.
  const std::int32_t row_ptr[] = {0, 1};
  const std::int32_t col_idx[] = {3};
  const double vals[] = {1.0};
  std::int32_t col_ptr[3];
  std::int32_t row_idx[1];
  double out[1];
  ::testing::internal::CaptureStdout();
  try {
    transposeCompressed(1, 2, row_ptr, col_idx, vals, col_ptr, row_idx, out);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "transposeCompressed: column index 3 out of range for 2 columns");
  }
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("column index 3"), std::string::npos);
}

// Weeks start on Monday, and the days before the first Monday of the year are week 0.
TEST(Utils, WeekOfYearFollowsStrftimeW) {
  std::tm monday_first{};  // 2018-01-01 was a Monday
  monday_first.tm_wday = 1;
  monday_first.tm_yday = 0;
  EXPECT_EQ(weekOfYear(monday_first), 1);
  std::tm sunday_first{};  // 2017-01-01 was a Sunday
  sunday_first.tm_wday = 0;
  sunday_first.tm_yday = 0;
  EXPECT_EQ(weekOfYear(sunday_first), 0);

  // Steps one day at a time from 2015-01-01 UTC over 4392 days, which covers leap years and year
  // starts on different weekdays.
  for (std::time_t t = 1420070400; t < 1420070400 + 12LL * 366 * 86400; t += 86400) {
    std::tm date{};
    // In UTC, steps of 86400 seconds cannot skip or repeat a date, as they could in a zone with
    // daylight saving.
    gmtime_r(&t, &date);
    char text[8];
    std::strftime(text, sizeof text, "%W", &date);
    ASSERT_EQ(weekOfYear(date), std::atoi(text)) << t;
  }
}

TEST(Utils, ClockAndThreadCount) {
  const auto before = static_cast<std::int64_t>(std::time(nullptr));
  const auto now = epochSeconds();
  EXPECT_GE(now, before);
  // Allows for the clock moving on between the two readings.
  EXPECT_LE(now, before + 2);
  EXPECT_GT(defaultThreadCount(), 0);
  EXPECT_EQ(defaultThreadCount(), defaultThreadCount());
}

}  // namespace tarvik
