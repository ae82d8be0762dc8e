/*
 * Checks the small sparse-matrix and column helpers on inputs that can be worked out by hand. Most
 * cases write their matrix as a list of positions that incidence turns into ones, call one helper
 * and compare the result with literal values. Refused input is checked by the type of the
 * exception, and in one case by its exact text. The tests share no state.
 */
#include <gtest/gtest.h>

#include "numeric/column_helpers.h"
#include "numeric/element_selection.h"
#include "numeric/sparse_helpers.h"

namespace tarvik {

namespace {

// A pair listed twice still gives a one, because the element is assigned and not added to.
UwordSpMat incidence(arma::uword rows, arma::uword cols, const std::vector<std::pair<arma::uword, arma::uword>>& at) {
  UwordSpMat M(rows, cols);
  for (auto [r, c] : at) M(r, c) = 1;
  return M;
}

}  // namespace

TEST(SubMatrix, KeepsSelectedRowsAndColumnsInTheirOrder) {
  UwordSpMat M(4, 3);
  M(0, 0) = 1;
  M(2, 0) = 2;
  M(3, 1) = 3;
  M(1, 2) = 4;
  // Rows 2 and 3 become rows 0 and 1, so the 2 at (2, 0) moves to (0, 0) and the 3 at (3, 1) to
  // (1, 1). The 1 in row 0 and the 4 in column 2 drop out.
  const UwordSpMat S = subMatrix(M, arma::uvec{2, 3}, arma::uvec{0, 1});
  ASSERT_EQ(S.n_rows, 2u);
  ASSERT_EQ(S.n_cols, 2u);
  EXPECT_EQ(S(0, 0), 2u);
  EXPECT_EQ(S(1, 1), 3u);
  EXPECT_EQ(S.n_nonzero, 2u);
}

TEST(SubMatrix, RowListedTwiceKeepsItsLaterPlaceOnly) {
  const UwordSpMat M = incidence(3, 1, {{1, 0}});
  const UwordSpMat S = subMatrix(M, arma::uvec{1, 1}, arma::uvec{0});
  EXPECT_EQ(S.n_nonzero, 1u);
  EXPECT_EQ(S(1, 0), 1u);
  EXPECT_EQ(S(0, 0), 0u);
}

TEST(SubMatrix, PositionsOutsideTheMatrixAreRefused) {
  const UwordSpMat M = incidence(2, 2, {{0, 0}});
  EXPECT_THROW(subMatrix(M, arma::uvec{2}, arma::uvec{0}), std::out_of_range);
  EXPECT_THROW(subMatrix(M, arma::uvec{0}, arma::uvec{5}), std::out_of_range);
}

TEST(SparseDiagonal, StoresOnlyNonZeroElements) {
  const UwordSpMat D = sparseDiagonal(arma::uvec{1, 0, 3});
  EXPECT_EQ(D.n_rows, 3u);
  EXPECT_EQ(D.n_nonzero, 2u);
  EXPECT_EQ(D(2, 2), 3u);
}

TEST(RowColumnPositions, LastColumnWinsAndEmptyRowsGiveZero) {
  const UwordSpMat M = incidence(3, 2, {{0, 0}, {2, 0}, {2, 1}});
  // Row 2 has ones in columns 0 and 1 and gives 1. The empty row 1 gives 0, the same answer as row
  // 0, whose one stands in column 0.
  EXPECT_TRUE(arma::all(rowColumnPositions(M) == arma::uvec({0, 0, 1})));
}

TEST(SparseProducts, MultiplyAndTransposedMultiply) {
  const UwordSpMat M = incidence(2, 3, {{0, 2}, {1, 0}, {1, 2}});
  // Row 0 picks 100; row 1 adds 1 and 100.
  const arma::vec y = multiply(M, arma::vec{1.0, 10.0, 100.0});
  EXPECT_TRUE(arma::approx_equal(y, arma::vec({100.0, 101.0}), "absdiff", 0.0));
  // Column 2 has ones in both rows, so it sums (1+i) and 2 to 3+i; column 1 is empty and gives
  // zero.
  const arma::cx_vec z = multiplyTransposed(M, arma::cx_vec{{1.0, 1.0}, {2.0, 0.0}});
  EXPECT_EQ(z[0], std::complex<double>(2.0, 0.0));
  EXPECT_EQ(z[1], std::complex<double>(0.0, 0.0));
  EXPECT_EQ(z[2], std::complex<double>(3.0, 1.0));
  EXPECT_THROW(multiply(M, arma::vec{1.0}), std::runtime_error);
}

TEST(ElementSelection, BranchNeedsBothEndsInsideAndActive) {
  // branch 0: 0-1, branch 1: 1-2, branch 2: 0-1 but inactive
  const UwordSpMat Cf = incidence(3, 3, {{0, 0}, {1, 1}, {2, 0}});
  const UwordSpMat Ct = incidence(3, 3, {{0, 1}, {1, 2}, {2, 1}});
  const arma::uvec active{1, 1, 0};
  EXPECT_TRUE(arma::all(selectBranchIndices(Cf, Ct, arma::uvec{0, 1}, active) == arma::uvec({0})));
  EXPECT_TRUE(arma::all(selectBranchIndices(Cf, Ct, arma::uvec{0, 1, 2}, active) == arma::uvec({0, 1})));
  // Bus 2 is an end of branch 1 alone, and the other end, bus 1, is not selected.
  EXPECT_EQ(selectBranchIndices(Cf, Ct, arma::uvec{2}, active).n_elem, 0u);
}

TEST(ElementSelection, InjectionListedOnceAndBusIndexChecked) {
  // element 0 attached to buses 0 and 1 (listed through both), element 1 to bus 1, inactive
  const UwordSpMat elementByBus = incidence(2, 2, {{0, 0}, {0, 1}, {1, 1}});
  const arma::uvec selected = selectInjectionIndices(elementByBus, arma::uvec{0, 1}, arma::uvec{1, 0});
  EXPECT_TRUE(arma::all(selected == arma::uvec({0})));
  try {
    selectInjectionIndices(elementByBus, arma::uvec{2}, arma::uvec{1, 1});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The index exceeds the number of nodes: 2");
  }
}

TEST(ElementSelection, ElementBusIndicesOfEmptyColumnIsZero) {
  const UwordSpMat C = incidence(3, 3, {{2, 0}, {0, 2}, {1, 2}});
  // Column 1 is empty and gives 0; column 2 has rows 0 and 1, and the later one stands.
  EXPECT_TRUE(arma::all(elementBusIndices(C) == arma::uvec({2, 0, 1})));
}

TEST(ColumnHelpers, ElementAtAndReplaceColumnRefuseBadSizes) {
  arma::uvec column{1, 2, 3};
  EXPECT_EQ(elementAt(column, 2), 3u);
  EXPECT_THROW(elementAt(column, 3), std::out_of_range);
  EXPECT_THROW(replaceColumn(column, arma::uvec{1, 2}, 3), std::runtime_error);
  // The refused replacement must leave the column as it was.
  EXPECT_TRUE(arma::all(column == arma::uvec({1, 2, 3})));
  replaceColumn(column, arma::uvec{0, 0, 7}, 3);
  EXPECT_EQ(column[2], 7u);
}

}  // namespace tarvik
