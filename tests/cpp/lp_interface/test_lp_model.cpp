/*
 * Drives the linear model from adding variables and rows to cloning, slack variables and
 * relaxation. Variables and rows get their positions in the order they are added, and ranges
 * record named groups as half-open intervals of those positions. Adding a row that contains a
 * product first adds an auxiliary variable and linear rows that define the product, then the row
 * itself, so one call can add several entries and shift the positions and numbers that follow.
 * Many expected names and counts below therefore depend on the exact order of the calls.
 */
#include <gtest/gtest.h>

#include "lp_interface/lp_model.h"

namespace tarvik {
namespace {

// The function passed in must not throw, as the capture would then stay open. What it prints is
// returned and does not reach the console.
std::string captured(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

// Returns the message of the exception, or an empty string when none is thrown, so a call that
// wrongly succeeds fails the comparison of texts.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(LpModel, VariablesFamiliesAndRanges) {
  LpModel m("m", LpSense::Minimize);
  LpVarPtr g;
  // Bounds given the wrong way round are swapped with a printed warning, not refused: 5 and 2
  // become [2, 5].
  EXPECT_EQ(captured([&] { g = m.addVar("g", 5, 2, LpVarType::Continuous); }),
            "g: the lower bound is greater than the upper bound [5, 2]\n");
  EXPECT_EQ(g->getLowerBound(), 2.0);
  EXPECT_EQ(g->getUpperBound(), 5.0);
  const auto b = m.addBinaryVar("b");
  EXPECT_TRUE(b->isBinary());
  // One limit per variable, with zero as the other bound: -2 gives [-2, 0], and a limit of 0 fixes
  // the variable at 0.
  const auto lim = m.addVarsToLimits("L", arma::vec{3.0, -2.0, 0.0}, LpVarType::Continuous);
  EXPECT_EQ(lim[0]->getUpperBound(), 3.0);
  EXPECT_EQ(lim[1]->getLowerBound(), -2.0);
  EXPECT_EQ(lim[1]->getUpperBound(), 0.0);
  EXPECT_EQ(lim[2]->getLowerBound(), 0.0);
  EXPECT_EQ(lim[2]->getUpperBound(), 0.0);
  EXPECT_EQ(lim[2]->getName(), "L2");
  const auto p1 = m.addVars("p", 2, 0, 1, LpVarType::Continuous);
  // Using a family name again keeps the first range: "p" stays at 5 to 7 although the new
  // variables sit at 7 to 9. Names repeat between the two families, so the uuid is what tells
  // their members apart.
  const auto p2 = m.addVars("p", 3, 0, 1, LpVarType::Continuous);
  EXPECT_EQ(m.getVarRanges().at("p"), (LpRange{5, 7}));
  EXPECT_EQ(m.getVarRanges().at("L"), (LpRange{2, 5}));
  EXPECT_EQ(p2[0]->getName(), p1[0]->getName());
  EXPECT_NE(p2[0]->getUuid(), p1[0]->getUuid());
  EXPECT_EQ(p2[2]->getIndex(), 9u);
  // The bounds are also swapped per element here: 7 and 3 become [3, 7].
  const auto wb = m.addVarsWithBounds("w", arma::vec{1, 7}, arma::vec{2, 3}, LpVarType::Integer);
  EXPECT_EQ(wb[1]->getLowerBound(), 3.0);
  EXPECT_EQ(failure([&] { m.addVarsWithBounds("bad", arma::vec{1}, arma::vec{2, 3}, LpVarType::Continuous); }),
            "Tarvik assertion error");
  // 1 + 1 + 3 + 2 + 3 + 2 = 12, so the refused call added no variable.
  EXPECT_EQ(m.getVars().size(), 12u);

  LpModel three("t", LpSense::Maximize);
  for (int i = 0; i < 3; ++i) three.addVar("v", 0, 1, LpVarType::Continuous);
  // The keys are uuids because the three variables share the name "v", which could not tell them
  // apart.
  const auto map = three.getVarIndexMap();
  ASSERT_EQ(map.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(map.at(three.getVars()[i]->getUuid()), i);
}

TEST(LpModel, RowNamesRangesAndCounts) {
  LpModel m("m", LpSense::Minimize);
  auto x = m.addVar("x", 0, 10, LpVarType::Continuous), y = m.addVar("y", 0, 10, LpVarType::Continuous);
  m.addConstraint(x + y <= 4.0);
  auto named = x <= makeLpTerm(1.0, y);
  // A row named before it is added keeps its name.
  named->setName("mine");
  m.addConstraint(named);
  m.addConstraint(*(x == 1.0));
  m.addNamedConstraint(x >= makeLpTerm(2.0, y), "n");
  m.addRangeConstraint(1.0, x + 2.0, 5.0);
  m.addRangeConstraints(arma::vec{0, 1}, LpSequenceVector{x + y, y + 1.0}, arma::vec{2, 3});
  m.addNamedConstraints(LpConstraintVector{x <= makeLpTerm(1, y), y == 2.0}, "group");
  const auto& rows = m.getConstraints();
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r->getName());
  // A default name is _C plus the row's position counted from 1, and named rows count as well: the
  // third row is _C3 although the second is called "mine".
  EXPECT_EQ(names, (std::vector<std::string>{"_C1", "mine", "_C3", "n", "_C5", "_C6", "_C7", "_C8", "_C9"}));
  // 1 <= x + 2 <= 5 is stored as -1 <= x <= 3.
  EXPECT_EQ(rows[4]->getLowerBound(), -1.0);
  EXPECT_EQ(rows[6]->getUpperBound(), 2.0);
  // The group name labels the range only; its rows are still called _C8 and _C9.
  EXPECT_EQ(m.getConstraintRanges().at("group"), (LpRange{7, 9}));
  EXPECT_EQ(m.getNnz(), 2u + 2 + 1 + 2 + 1 + 2 + 1 + 2 + 1);
  EXPECT_EQ(m.getConstraint(8)->getName(), "_C9");
  EXPECT_THROW(m.getConstraint(9), std::out_of_range);
  EXPECT_EQ(failure([&] { m.addRangeConstraints(arma::vec{0}, LpSequenceVector{x + y, y + 1.0}, arma::vec{2, 3}); }),
            "Range constraints: 2 expressions, 1 lower and 2 upper bounds");
  // The counts are compared before a row is added, so the failed call leaves the model as it was.
  EXPECT_EQ(m.getConstraints().size(), 9u);
  EXPECT_EQ(rows[3]->getModelPosition(), 3u);
}

TEST(LpModel, ProductsBecomeAuxiliaryVariablesAndRows) {
  LpModel m("m", LpSense::Minimize);
  auto x = m.addBinaryVar("x"), y = m.addBinaryVar("y");
  auto c = m.addVar("c", 2, 5, LpVarType::Continuous);
  // Four plain rows come first, so the numbers in the generated names below differ from 1.
  for (int i = 0; i < 4; ++i) m.addConstraint(x + 0.0 * i <= 1.0);
  auto body = makeLpSequence();
  addVarTerm(body, 2.0, c);
  body->addTerm(std::make_shared<LpTerm>(3.0, x, y));
  body->setConstant(7.0);
  auto row = std::make_shared<LpConstraint>();
  row->getExpression()->mergeScaled(*body, 1.0);
  row->getExpression()->setConstant(7.0);  // a constant left in the body is dropped
  // The bound stays 9 and does not become 9 - 7 = 2, since a constant set after the row was built
  // is not moved into the bounds.
  row->setUpperBound(9.0);
  row->setName("mine");
  m.addConstraint(row);
  const auto& rows = m.getConstraints();
  // Four plain rows, three that define the product, and the row itself.
  ASSERT_EQ(rows.size(), 8u);
  // Numbered from the rows present at that moment, 4 + 1.
  EXPECT_EQ(m.getVars().back()->getName(), "Z_5");
  EXPECT_TRUE(m.getVars().back()->isBinary());
  // With binary factors the three rows force Z = x * y: Z can be 1 only if both factors are, and x
  // + y - Z <= 1 makes it 1 when they are.
  EXPECT_EQ(rows[4]->toString(), " + Z_5 - 1.0000000000 x <= 0.0000000000");
  EXPECT_EQ(rows[5]->toString(), " + Z_5 - 1.0000000000 y <= 0.0000000000");
  EXPECT_EQ(rows[6]->toString(), " + x + y - 1.0000000000 Z_5 <= 1.0000000000");
  EXPECT_EQ(rows[4]->getName(), "");
  // The name "mine" is replaced, and the number is the count of rows before the call.
  EXPECT_EQ(rows[7]->getName(), "Linearization_4");
  EXPECT_EQ(rows[7]->toString(), " + 2.0000000000 c + 3.0000000000 Z_5 <= 9.0000000000");
  EXPECT_EQ(row->getModelPosition(), 7u);
  // Terms per group: four plain rows with one each, the defining rows with 2, 2 and 3, and the
  // final row with 2.
  EXPECT_EQ(m.getNnz(), 4u + 2 + 2 + 3 + 2);

  // Two products in one row: Z_<n+1> and Z_<n+4>.
  LpModel two("two", LpSense::Minimize);
  auto a = two.addBinaryVar("a"), b = two.addBinaryVar("b");
  two.addConstraint(a + 0.0 <= 1.0);
  auto twin = std::make_shared<LpConstraint>();
  twin->getExpression()->addTerm(std::make_shared<LpTerm>(1.0, a, b));
  // The first product adds three rows, which moves the next number from 2 to 5. A square of a
  // binary variable is treated like any other product.
  twin->getExpression()->addTerm(std::make_shared<LpTerm>(1.0, b, b));
  two.addConstraint(twin);
  EXPECT_EQ(two.getVars()[2]->getName(), "Z_2");
  EXPECT_EQ(two.getVars()[3]->getName(), "Z_5");

  // The second continuous-factor form: the rows of the mixed sign case.
  LpModel mixed("mixed", LpSense::Minimize);
  auto s = mixed.addBinaryVar("s");
  auto w = mixed.addVar("w", -2, 3, LpVarType::Continuous);
  auto r = std::make_shared<LpConstraint>();
  r->getExpression()->addTerm(std::make_shared<LpTerm>(1.0, s, w));
  mixed.addConstraint(r);
  EXPECT_EQ(mixed.getVars()[2]->getLowerBound(), -2.0);
  EXPECT_EQ(mixed.getVars()[2]->getUpperBound(), 3.0);
  std::vector<std::string> texts;
  for (const auto& row2 : mixed.getConstraints()) texts.push_back(row2->toString());
  // The first two rows give -2s <= Z <= 3s, so s = 0 forces Z to 0. The next two give w - 3(1 - s)
  // <= Z <= w + 2(1 - s), so s = 1 forces Z to w. The last is the caller's own row, which has no
  // bounds.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       " + Z_1 - 3.0000000000 s <= 0.0000000000",
                       " - 2.0000000000 s - 1.0000000000 Z_1 <= 0.0000000000",
                       " + Z_1 - 1.0000000000 w + 2.0000000000 s <= 2.0000000000",
                       " + w + 3.0000000000 s - 1.0000000000 Z_1 <= 3.0000000000",
                       " + Z_1"}));
  // Positive continuous factor: Z in [0, U] even when L > 0.
  LpModel pos("pos", LpSense::Minimize);
  auto bx = pos.addBinaryVar("bx");
  auto cy = pos.addVar("cy", 2, 5, LpVarType::Continuous);
  auto pr = std::make_shared<LpConstraint>();
  pr->getExpression()->addTerm(std::make_shared<LpTerm>(1.0, bx, cy));
  pos.addConstraint(pr);
  // With bx = 0 the product is 0, which a lower bound of 2 would rule out.
  EXPECT_EQ(pos.getVars()[2]->getLowerBound(), 0.0);
  EXPECT_EQ(pos.getVars()[2]->getUpperBound(), 5.0);
  EXPECT_EQ(pos.getConstraints()[0]->toString(), " - 5.0000000000 bx + Z_1 <= 0.0000000000");
  EXPECT_EQ(pos.getConstraints()[2]->toString(), " + cy + 5.0000000000 bx - 1.0000000000 Z_1 <= 5.0000000000");
}

TEST(LpModel, UnsupportedProductsFailAfterEarlierProducts) {
  constexpr LpVarType kCont = LpVarType::Continuous, kInt = LpVarType::Integer;
  struct Case {
    LpVarType x_type;
    double x_ub;
    LpVarType y_type;
    double y_ub;
    const char* message;
  };
  // The order of the factors matters: continuous times binary is refused here, while the test
  // above accepts binary times continuous. An integer variable from 0 to 1 counts as binary, one
  // with upper bound 3 does not.
  const Case cases[] = {
      {kCont, 4, kInt, 1, "Unsupported variable type combination (Cont + Binary) at 2.0000000000 p * q"},
      {kCont, 4, kCont, 4, "Unsupported variable type combination (Cont + Cont) at 2.0000000000 p * q"},
      {kInt, 3, kCont, 4, "Unsupported variable type combination at 2.0000000000 p * q"},
      {kInt, 1, kInt, 3, "Unsupported variable type combination at 2.0000000000 p * q"},
  };
  for (const auto& c : cases) {
    LpModel m("m", LpSense::Minimize);
    auto a = m.addBinaryVar("a"), b = m.addBinaryVar("b");
    auto p = m.addVar("p", 0, c.x_ub, c.x_type), q = m.addVar("q", 0, c.y_ub, c.y_type);
    auto row = std::make_shared<LpConstraint>();
    row->getExpression()->addTerm(std::make_shared<LpTerm>(1.0, a, b));
    row->getExpression()->addTerm(std::make_shared<LpTerm>(2.0, p, q));
    EXPECT_EQ(failure([&] { m.addConstraint(row); }), c.message);
    EXPECT_EQ(m.getConstraints().size(), 3u);  // the first product's rows stay
    // Four declared variables and the auxiliary one of a * b. The failing row itself is not added.
    EXPECT_EQ(m.getVars().size(), 5u);
  }
}

TEST(LpModel, CloneSlackModelAndRelaxation) {
  LpModel m("m", LpSense::Minimize);
  auto x = m.addVar("x", 0, 1, LpVarType::Continuous), a = m.addBinaryVar("a"), b = m.addBinaryVar("b");
  m.addConstraint(x >= makeLpTerm(5.0, a));
  auto row = std::make_shared<LpConstraint>();
  row->getExpression()->addTerm(std::make_shared<LpTerm>(1.0, a, b));
  m.addConstraint(row);
  m.addConstraint(x + a <= 2.0);
  auto objective = x + 0.0;
  m.minimize(objective);
  // One row for x >= 5a, three that define a * b, the row that holds the product, and the last
  // plain one.
  ASSERT_EQ(m.getConstraints().size(), 6u);

  LpModel copy = m.clone();
  // Variables and the objective are shared with the source, while rows are copied, so terms added
  // to the copy's rows stay out of the source.
  EXPECT_EQ(copy.getVars()[0].get(), x.get());
  EXPECT_EQ(copy.getObjective().get(), objective.get());
  EXPECT_NE(copy.getConstraints()[0].get(), m.getConstraints()[0].get());
  EXPECT_EQ(copy.getConstraints()[1]->getName(), "_C2");  // auxiliary rows get names in the copy
  EXPECT_EQ(m.getConstraints()[1]->getName(), "");
  EXPECT_EQ(copy.getNnz(), m.getNnz());

  const auto nnz = copy.getNnz();
  const auto nvars = copy.getVars().size();
  copy.makeSlackModel();
  // Two new variables for each of the six rows, one positive and one negative. Each enters one
  // row, so the term count also grows by 12.
  EXPECT_EQ(copy.getVars().size(), nvars + 12);
  EXPECT_EQ(copy.getNnz(), nnz + 12);
  // The slack variables replace the objective of the copy. This must be a new expression, as the
  // old one is shared with the source model.
  EXPECT_EQ(copy.getObjective()->getNumTerms(), 12u);
  EXPECT_EQ(copy.getObjective()->getTerms()[0]->getVar1()->getName(), "slack_solve_pos0");
  EXPECT_EQ(copy.getSense(), LpSense::Minimize);
  // The six positive slacks come first, so the negative ones start at nvars + 6.
  EXPECT_EQ(copy.getVarRanges().at("slack_solve_neg"), (LpRange{nvars + 6, nvars + 12}));
  EXPECT_EQ(m.getConstraints()[0]->getNumTerms(), 2u);  // the source is untouched
  EXPECT_EQ(objective->getNumTerms(), 1u);

  InfeasibilityReport report;
  // The sign of the amount chooses the side: a negative one, for a row above its upper bound,
  // subtracts the new variable, and a positive one, for a row below its lower bound, adds it. The
  // variables are numbered in report order, so row 2 gets relaxation10 and row 0 gets
  // relaxation11.
  report.addRow(2, -0.5);
  report.addRow(0, 1.2);
  EXPECT_FALSE(report.feasible);
  m.relaxConstraints(report);
  EXPECT_EQ(m.getConstraints()[2]->toString(),
            " + Z_2 - 1.0000000000 b - 1.0000000000 relaxation10 <= 0.0000000000");
  EXPECT_EQ(m.getConstraints()[0]->toString(),
            "0.0000000000 <=  + x - 5.0000000000 a + relaxation11");
  // The new variables go into the existing objective with weight 1, so the expression held by the
  // caller changes too.
  EXPECT_EQ(objective->toString(), " + x + relaxation10 + relaxation11");  // the caller's object
  EXPECT_EQ(m.getVarRanges().at("relaxation1"), (LpRange{4, 6}));

  LpModel maximised("max", LpSense::Maximize);
  auto v = maximised.addVar("v", 0, 1, LpVarType::Continuous);
  maximised.addConstraint(v >= makeLpTerm(0.0, v));
  maximised.maximize(v + 0.0);
  InfeasibilityReport one;
  one.addRow(0, 1.0);
  maximised.relaxConstraints(one);
  // When maximizing, the relaxation is subtracted, so using it still makes the objective worse.
  EXPECT_EQ(maximised.getObjective()->toString(), " + v - 1.0000000000 relaxation10");

  LpModel empty("e", LpSense::Minimize);
  // An objective is required first, because the new variables have to be charged to it.
  EXPECT_THROW(empty.relaxConstraints(report), std::runtime_error);
  empty.minimize(makeLpSequence());
  // With an objective set, the failure is now the row position 2, which this model lacks. It comes
  // before a variable is added, as the count below shows.
  EXPECT_THROW(empty.relaxConstraints(report), std::out_of_range);
  EXPECT_EQ(empty.getVars().size(), 0u);
}

}  // namespace tarvik
