/*
 * Builds linear rows through the comparison operators and checks bounds, printed text and errors.
 * A row holds an expression between two bounds, and building one moves the expression's constant
 * into those bounds, so the body is left with constant 0. The row keeps the caller's expression
 * object instead of a copy, which means building a row changes that expression for its other
 * holders too; clone is the way to a separate body.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "lp_interface/lp_constraint.h"

namespace tarvik {
namespace {

// Makes two fresh variables for each test, so an expression changed by one test does not reach
// another.
struct Rows : ::testing::Test {
  LpVarPtr x = std::make_shared<LpVar>(0, "x", 0.0, 10.0, LpVarType::Continuous);
  LpVarPtr y = std::make_shared<LpVar>(1, "y", 0.0, 10.0, LpVarType::Continuous);
  LpSequencePtr plus(const LpVarPtr& v, double c) { return v + c; }
};

}  // namespace

TEST_F(Rows, BuildersMoveTheConstantIntoTheBounds) {
  struct Case {
    const char* what;
    std::function<LpConstraintPtr()> make;
    double lb, ub;
    const char* text;
  };
  const double inf = kLpInfinity;
  // Moving the constant subtracts it from both bounds: x + 5 <= 10 gives x <= 5. With expressions
  // on both sides, <= becomes right minus left with a lower bound: x + 1 <= y + 4 gives y - x >= 1
  // - 4 = -3. A bound of size 1e20 counts as infinite and is not shifted, whereas -1e19 is finite
  // and moves by 1e4.
  const std::vector<Case> cases = {
      {"s<=x", [&] { return plus(x, 5) <= 10.0; }, -inf, 5, " + x <= 5.0000000000"},
      {"x<=s", [&] { return 10.0 <= plus(x, 5); }, 5, inf, "5.0000000000 <=  + x"},
      {"s==x", [&] { return plus(x, -3) == 4.0; }, 7, 7, " + x = 7.0000000000"},
      {"s>=x", [&] { return plus(x, 1) >= 0.0; }, -1, inf, "-1.0000000000 <=  + x"},
      {"s==s", [&] { return plus(x, 1) == plus(y, 3); }, 2, 2, " + x - 1.0000000000 y = 2.0000000000"},
      {"v==s", [&] { return x == plus(y, 3); }, -3, -3, " + y - 1.0000000000 x = -3.0000000000"},
      {"v==d", [&] { return x == 3.0; }, 3, 3, " + x = 3.0000000000"},
      {"v<=t", [&] { return x <= makeLpTerm(2.0, y); }, -inf, 0, " + x - 2.0000000000 y <= 0.0000000000"},
      {"v>=t", [&] { return x >= makeLpTerm(2.0, y); }, 0, inf, "0.0000000000 <=  + x - 2.0000000000 y"},
      {"s<=s", [&] { return plus(x, 1) <= plus(y, 4); }, -3, inf, "-3.0000000000 <=  + y - 1.0000000000 x"},
      {"free", [&] { return std::make_shared<LpConstraint>(); }, -inf, inf, ""},
      {"-1e19", [&] { return std::make_shared<LpConstraint>(-1e19, plus(x, 1e4), 1e20); },
       -1e19 - 1e4, inf, nullptr},
      {"-1e20", [&] { return std::make_shared<LpConstraint>(-1e20, plus(x, 1e4), 1e20); }, -inf, inf,
       " + x"},
  };
  // A case is built here and not in the table, so each row has its own new expression.
  for (const auto& c : cases) {
    const auto row = c.make();
    EXPECT_EQ(row->getLowerBound(), c.lb) << c.what;
    EXPECT_EQ(row->getUpperBound(), c.ub) << c.what;
    EXPECT_EQ(row->getExpression()->getConstant(), 0.0) << c.what;
    // The -1e19 case has no text, as its printed bound would be long and says nothing more.
    if (c.text) EXPECT_EQ(row->toString(), c.text) << c.what;
    EXPECT_EQ(row->getName(), "") << c.what;
  }
}

TEST_F(Rows, ASharedExpressionLosesItsConstantForEveryHolder) {
  auto s = plus(x, 2);
  // x + 2 <= 5 gives the bound 3 and takes the 2 out of s itself.
  const auto first = s <= 5.0;
  EXPECT_EQ(s->getConstant(), 0.0);
  EXPECT_EQ(first->getExpression().get(), s.get());
  // The constant of s is already 0, so the lower bound is 1 and not 1 - 2 = -1. Both rows now
  // share one body.
  const auto second = s >= 1.0;
  EXPECT_EQ(first->getUpperBound(), 3.0);
  EXPECT_EQ(second->getLowerBound(), 1.0);
  // Bounds set later do not move a constant given afterwards.
  LpConstraint free;
  free.setUpperBound(4.0);
  free.getExpression()->setConstant(2.0);
  EXPECT_EQ(free.getUpperBound(), 4.0);
  EXPECT_EQ(free.getExpression()->getConstant(), 2.0);
  // A clone copies the body deeply.
  first->setName("r");
  // The term added to the clone must not show up in first, which keeps its single term.
  const auto c = first->clone();
  c->addVarTerm(1.0, y);
  EXPECT_EQ(c->getName(), "r");
  EXPECT_EQ(first->getNumTerms(), 1u);
  EXPECT_EQ(c->getNumTerms(), 2u);
  EXPECT_EQ(c->getUpperBound(), 3.0);
}

// A missing operand of the arithmetic is named as one, whichever side it is on; a row without a
// body says so, as do the vector builders for each missing body. (Each file checks with its own
// text, wherever the build puts the two files.)
TEST_F(Rows, AMissingOperandOrBodyIsNamed) {
  const LpSequencePtr none;
  const LpTermPtr no_term;
  const LpSequencePtr s = plus(x, 1);
  const char* operand = "LP operand is not set";
  const char* body = "LP expression is not set";
  // The operators run inside lambdas, so each throw happens in the loop below. The last three
  // cases reach a row's constructor or a vector builder and get the text for a missing body, even
  // if just one element of the vector is missing.
  const std::vector<std::pair<std::function<void()>, const char*>> cases = {
      {[&] { (void)(none + s); }, operand},
      {[&] { (void)(s - none); }, operand},
      {[&] { (void)(2.0 * none); }, operand},
      {[&] { (void)(none + x); }, operand},
      {[&] { (void)(1.0 - none); }, operand},
      {[&] { (void)(s - no_term); }, operand},
      {[&] { (void)(no_term + 1.0); }, operand},
      {[&] { (void)(x + no_term); }, operand},
      {[&] { (void)std::make_shared<LpConstraint>(0.0, none, 1.0); }, body},
      {[&] { (void)(LpSequenceVector{s, none} == arma::vec{1.0, 2.0}); }, body},
      {[&] { (void)(LpVarVector{x, y} == LpSequenceVector{none, s}); }, body},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    try {
      cases[k].first();
      // Reached when nothing is thrown; the trace adds the number of the case.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), cases[k].second);
    }
  }
}

TEST_F(Rows, VectorEqualities) {
  const LpSequenceVector s{plus(x, 1), plus(y, 2)};
  // Pairs elements by position: x + 1 == 3 gives x = 2, and y + 2 == 4 gives y = 2.
  const auto rows = s == arma::vec{3.0, 4.0};
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->toString(), " + y = 2.0000000000");
  // The vector form also keeps the caller's expressions, so those in s have lost their constants
  // from here on.
  EXPECT_EQ(rows[0]->getExpression().get(), s[0].get());
  // A variable on the left is moved over: x == y + 1 becomes y - x = -1.
  const auto eq = LpVarVector{x, y} == LpSequenceVector{plus(y, 1), plus(x, 0)};
  EXPECT_EQ(eq[0]->toString(), " + y - 1.0000000000 x = -1.0000000000");
  auto thrown = [](auto f) {
    try {
      f();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // A size mismatch is a std::runtime_error, unlike the std::invalid_argument for a missing
  // operand.
  EXPECT_EQ(thrown([&] { return s == arma::vec{1.0}; }), "lhs size not matching rhs size");
  EXPECT_EQ(thrown([&] { return LpVarVector{x} == s; }), "lhs size not matching rhs size");
}

}  // namespace tarvik
