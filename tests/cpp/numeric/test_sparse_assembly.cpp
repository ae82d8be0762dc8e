#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "numeric/sparse_assembly.h"

namespace tarvik {

namespace {

struct Entry {
  arma::uword row, col;
  double value;
};

arma::sp_mat assemble(arma::uword n_rows, arma::uword n_cols, const std::vector<Entry>& entries) {
  SparseAssembler<double> M(n_rows, n_cols);
  for (const Entry& e : entries) M.add(e.row, e.col, e.value);
  return M.compress();
}

bool sameDoubleBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

}  // namespace

TEST(SparseAssembler, SumsInOrderSortsRowsAndDropsZeros) {
  // Column 0: rows out of order and a sum that cancels; column 1: a repeated row; column 2: only
  // a zero; column 3: a row whose entry was dropped in column 0, then repeated.
  const arma::sp_mat M = assemble(3, 4,
                                  {{2, 0, 1.0}, {0, 0, 2.0}, {1, 0, 3.0}, {1, 0, -3.0}, {1, 1, 0.5}, {0, 1, 4.0},
                                   {1, 1, 0.25}, {2, 2, 0.0}, {1, 3, 1.0}, {1, 3, 2.0}, {0, 3, 5.0}});
  M.sync();
  ASSERT_EQ(M.n_nonzero, 6u);
  const std::vector<arma::uword> col_ptrs(M.col_ptrs, M.col_ptrs + 5);
  const std::vector<arma::uword> rows(M.row_indices, M.row_indices + 6);
  EXPECT_EQ(col_ptrs, (std::vector<arma::uword>{0, 2, 4, 4, 6}));
  EXPECT_EQ(rows, (std::vector<arma::uword>{0, 2, 0, 1, 0, 1}));
  const std::vector<double> values(M.values, M.values + 6);
  EXPECT_EQ(values, (std::vector<double>{2.0, 1.0, 4.0, 0.75, 5.0, 3.0}));
}

TEST(SparseAssembler, RepeatedEntriesAreSummedInTheOrderAdded) {
  // Many terms at one place, more than a small sort keeps in order: the sum is the left-to-right
  // sum of the entries as added.
  std::vector<Entry> entries;
  double expected = 0.0;
  for (int k = 0; k < 40; ++k) {
    const double value = 1.0 / (k + 3) * (k % 2 ? -1.0 : 1.0) + 1e-3 * k;
    entries.push_back({arma::uword(k % 3), 0, value});
    entries.push_back({1, 0, value * 0.5});
    if (k % 3 == 1) expected += value;
    expected += value * 0.5;
  }
  const arma::sp_mat M = assemble(3, 1, entries);
  double sum_in_order = 0.0;
  for (const Entry& e : entries)
    if (e.row == 1) sum_in_order += e.value;
  EXPECT_TRUE(sameDoubleBits(M(1, 0), sum_in_order));
  EXPECT_NEAR(M(1, 0), expected, 1e-12);
}

TEST(ColumnAssembler, TakesNoMoreEntriesThanCounted) {
  ColumnAssembler<double> M(2, 2);
  M.count(0);
  M.count(1, 2);
  M.add(1, 1, 1.0);
  M.add(0, 0, 2.0);
  EXPECT_THROW(M.add(1, 0, 3.0), std::logic_error);
  M.add(0, 1, 4.0);
  const arma::sp_mat out = M.finish();
  EXPECT_EQ(out.n_nonzero, 3u);
  EXPECT_EQ(out(0, 1), 4.0);
  EXPECT_EQ(out(1, 1), 1.0);
}

}  // namespace tarvik
