/*
 * Checks how solved numbers are read back, by named range, by variable and through tables whose
 * cells point at model objects. A solution is a set of plain arrays indexed by column and row; the
 * tables hold shared pointers and look their cells' values or duals up in it. Variables and rows
 * must therefore carry the positions the model gave them, while null cells read as zero.
 */
#include <gtest/gtest.h>

#include "lp_interface/lp_tables.h"

namespace tarvik {

TEST(LpSolution, ZerosRangesAndErrors) {
  // Three columns and two rows, all zero and marked unsolved until something is set.
  LpSolution s(3, 2);
  EXPECT_FALSE(s.isSolved());
  EXPECT_FALSE(s.isOptimal());
  EXPECT_TRUE(arma::all(s.getColValues() == 0.0));
  EXPECT_EQ(s.getRowDuals().n_elem, 2u);
  s.setColValue(2, 7.0);
  s.setRowDual(1, -3.0);
  // Ranges are half-open: {1, 3} covers columns 1 and 2, which read 0 and 7. Variable and row
  // ranges are looked up separately, so "theta" is unknown among the rows.
  s.setVarRanges({{"theta", {1, 3}}, {"empty", {4, 4}}});
  s.setRowRanges({{"rows", {0, 2}}});
  EXPECT_TRUE(arma::approx_equal(s.getVarRange("theta"), arma::vec{0.0, 7.0}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(s.getRowRangeDuals("rows"), arma::vec{0.0, -3.0}, "absdiff", 0.0));
  try {
    (void)s.getRowRangeDuals("theta");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Range theta not found :(");
  }
  EXPECT_THROW((void)s.getVarRange("empty"), std::out_of_range);  // [4, 4) lies beyond 3 columns
  // An empty range may start right at the column count, but not beyond it.
  s.setVarRanges({{"empty", {3, 3}}});
  EXPECT_EQ(s.getVarRange("empty").n_elem, 0u);
  const LpVar far(5, "far", 0, 1, LpVarType::Continuous);
  EXPECT_THROW((void)s.getValue(far), std::out_of_range);
  // The value is found by the variable's position alone, so this unrelated variable at position 2
  // reads column 2.
  EXPECT_EQ(s.getValue(LpVar(2, "v", 0, 1, LpVarType::Continuous)), 7.0);
}

TEST(LpTables, CellsRowsAndReads) {
  LpModel model("t", LpSense::Minimize);
  const auto v = model.addVars("v", 3, 0, 1, LpVarType::Continuous);
  LpMatrix<LpVar> table("gen", 2, 3);
  LpSolution empty_solution(3, 0);
  EXPECT_TRUE(arma::all(arma::vectorise(table.getValues(empty_solution)) == 0.0));
  EXPECT_EQ(table.getValues(empty_solution).n_rows, 2u);
  table.setRow(1, v);
  EXPECT_EQ(table.at(1, 2).get(), v[2].get());
  EXPECT_EQ(table.at(0, 1), nullptr);
  EXPECT_EQ(table.rowSum(0)->getNumTerms(), 0u);
  EXPECT_EQ(table.rowSum(1)->toString(), " + v0 + v1 + v2");
  LpSolution s(3, 0);
  s.setColValue(1, 4.0);
  const arma::mat values = table.getValues(s);
  EXPECT_EQ(values(1, 1), 4.0);
  EXPECT_EQ(values(0, 1), 0.0);
  EXPECT_THROW(table.at(2, 0), std::out_of_range);
  EXPECT_THROW(table.at(0, 3), std::out_of_range);
  ::testing::internal::CaptureStdout();
  // ADD_FAILURE is used because FAIL would leave the test at once, before the captured output is
  // fetched and the capture ended. The message is both printed with a newline and thrown.
  try {
    table.setRow(0, LpVarVector{v[0]});
    ADD_FAILURE() << "a short row was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Row 0 of the table gen: 1 items for 3 columns");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Row 0 of the table gen: 1 items for 3 columns\n");
  EXPECT_THROW(table.setRow(5, v), std::out_of_range);

  // getRow hands out the cells themselves, the null ones of a partly set row included.
  table.at(0, 1) = v[0];
  const LpVarVector first = table.getRow(0), second = table.getRow(1);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], nullptr);
  EXPECT_EQ(first[1].get(), v[0].get());
  EXPECT_EQ(first[2], nullptr);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(second[c].get(), v[c].get());
  EXPECT_THROW(table.getRow(2), std::out_of_range);
  EXPECT_TRUE(LpMatrix<LpSequence>("empty", 1, 0).getRow(0).empty());
  table.at(0, 1) = nullptr;

  // Duals by the position each row was stored at, linearised rows included.
  const auto a = model.addBinaryVar("a"), b = model.addBinaryVar("b");
  // An unrelated row is stored first, so cell (0, 0) lands at position 1 and reads 10 + 1 = 11.
  // The product of two binaries brings three auxiliary rows at positions 2 to 4, which puts its
  // own row at 5, hence 15.
  LpMatrix<LpConstraint> rows("kirchoff", 1, 3);
  rows.at(0, 0) = v[0] + 0.0 <= 1.0;
  rows.at(0, 1) = std::make_shared<LpConstraint>();
  rows.at(0, 1)->getExpression()->addTerm(std::make_shared<LpTerm>(1.0, a, b));
  model.addConstraint(v[1] + 0.0 <= 1.0);
  model.addConstraint(rows.at(0, 0));
  model.addConstraint(rows.at(0, 1));
  // The size is taken after the rows are added, because linearising a product adds rows to the
  // model.
  LpSolution d(model.getVars().size(), model.getConstraints().size());
  for (std::size_t i = 0; i < model.getConstraints().size(); ++i) d.setRowDual(i, 10.0 + i);
  const arma::mat duals = rows.getDuals(d);
  EXPECT_EQ(duals(0, 0), 11.0);
  EXPECT_EQ(duals(0, 1), 15.0);  // Linearization_2 after three auxiliary rows
  EXPECT_EQ(duals(0, 2), 0.0);
  // This row is in the table but was not added to the model, so it has no dual to read: that is an
  // error, unlike a null cell.
  rows.at(0, 2) = v[2] + 0.0 <= 1.0;
  EXPECT_THROW(rows.getDuals(d), std::runtime_error);

  LpMatrix<LpSequence> exprs("e", 2, 1);
  // The cells are set in reverse to show that sum follows the table order, not the order of
  // assignment; the constants give 1 + 2 = 3.
  exprs.at(1, 0) = v[0] + 2.0;
  exprs.at(0, 0) = v[1] + 1.0;
  EXPECT_EQ(exprs.sum()->toString(), " + v1 + v0 + 3.0000000000");

  // The tensor is an append-only list here: a repeated index keeps both entries, and indices
  // outside the stated dimensions are accepted.
  LpTensor<LpVar> tensor("t", 2, 2, 2);
  tensor.set(0, 1, 1, v[0]);
  tensor.set(0, 1, 1, v[1]);
  tensor.set(9, 9, 9, v[2]);
  EXPECT_EQ(tensor.getEntries().size(), 3u);
  EXPECT_EQ(tensor.getEntries()[2].second, (std::vector<std::uint64_t>{9, 9, 9}));
  EXPECT_EQ(tensor.getDims(), (std::vector<std::uint64_t>{2, 2, 2}));
}

}  // namespace tarvik
