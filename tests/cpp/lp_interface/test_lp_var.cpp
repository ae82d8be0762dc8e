/*
 * Checks how a variable classifies itself from its type and bounds, how its identity survives
 * copying, and how a term built on it behaves. A term takes its own copy of the variable when it
 * is made, so the caller's object and the term's share a uuid but not later changes of bounds. Two
 * variables made from equal arguments still differ, because the uuid tells them apart.
 */
#include <gtest/gtest.h>

#include <regex>

#include "lp_interface/lp_term.h"

namespace tarvik {

TEST(LpVar, KindsFollowTypeAndExactBounds) {
  constexpr LpVarType kInt = LpVarType::Integer, kCont = LpVarType::Continuous;
  struct Case {
    LpVarType type;
    double lb, ub;
    bool binary, non_negative;
  };
  // An integer variable counts as binary when its bounds are exactly 0 and 1, so an upper bound of
  // 1.0000001 already fails. The continuous pair 0, 0 is not reported as non-negative, whereas 2,
  // 3 is.
  const Case cases[] = {
      {kInt, 0.0, 1.0, true, true},       {kInt, 0.0, 2.0, false, true},
      {kInt, 0.0, 1.0000001, false, true}, {kCont, 0.0, 1.0, false, true},
      {kCont, 0.0, 0.0, false, false},     {kCont, -1.0, 5.0, false, false},
      {kCont, 0.0, 5.0, false, true},      {kCont, 2.0, 3.0, false, true},
  };
  for (const auto& c : cases) {
    const LpVar v(0, "v", c.lb, c.ub, c.type);
    EXPECT_EQ(v.isBinary(), c.binary) << static_cast<int>(c.type) << " [" << c.lb << ", " << c.ub << "]";
    EXPECT_EQ(v.isNonNegative(), c.non_negative) << c.lb << ", " << c.ub;
    EXPECT_EQ(v.isContinuous(), c.type == kCont);
  }
}

TEST(LpVar, IdentityIsAVersion4UuidKeptByCopies) {
  auto a = std::make_shared<LpVar>(3, "x", -1.0, 2.0, LpVarType::Integer);
  const auto b = std::make_shared<LpVar>(3, "x", -1.0, 2.0, LpVarType::Integer);
  // The form is 32 lowercase hex digits without dashes, 12 + 1 + 3 + 1 + 15, with the version
  // digit 4 at position 13 and the variant digit at position 17.
  EXPECT_TRUE(std::regex_match(a->getUuid(), std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")));
  EXPECT_NE(a->getUuid(), b->getUuid());

  const auto c = copyLpVar(a);
  EXPECT_NE(c.get(), a.get());
  EXPECT_EQ(c->getUuid(), a->getUuid());
  EXPECT_EQ(c->getName(), "x");
  EXPECT_EQ(c->getIndex(), 3u);
  EXPECT_EQ(c->getType(), LpVarType::Integer);
  EXPECT_EQ(c->getLowerBound(), -1.0);
  EXPECT_EQ(c->getUpperBound(), 2.0);

  // The text form round-trips, and malformed identities are refused.
  const LpVar d(0, a->getUuid(), "d", 0, 1, LpVarType::Continuous);
  EXPECT_EQ(d.getUuid(), a->getUuid());
  EXPECT_THROW(LpVar(0, "1234", "e", 0, 1, LpVarType::Continuous), std::invalid_argument);
  // The length is right here, 31 + 1 = 32, so the refusal has to come from the digit g.
  EXPECT_THROW(LpVar(0, std::string(31, 'a') + "g", "e", 0, 1, LpVarType::Continuous), std::invalid_argument);
}

TEST(LpTerm, KeepsTheBoundsItsVariableHadWhenMade) {
  auto x = std::make_shared<LpVar>(0, "x", 0.0, 10.0, LpVarType::Continuous);
  const auto t = makeLpTerm(2.0, x);
  // Changing the caller's variable after the term was made must not reach the term's copy.
  x->fix(4.0);
  EXPECT_EQ(t->getVar1()->getLowerBound(), 0.0);
  EXPECT_EQ(t->getVar1()->getUpperBound(), 10.0);
  EXPECT_EQ(t->getVar1()->getUuid(), x->getUuid());
  const auto c = cloneLpTerm(t);
  EXPECT_NE(c->getVar1().get(), t->getVar1().get());
  EXPECT_EQ(negateLpTerm(t)->getCoef(), -2.0);
  EXPECT_EQ(scaledLpTerm(t, 3.0)->getCoef(), 6.0);
  EXPECT_TRUE(t->isLinear());
  EXPECT_FALSE(t->isConstant());
  EXPECT_TRUE(LpTerm(1.0, nullptr).isConstant());
}

TEST(LpTerm, TextForms) {
  auto p = std::make_shared<LpVar>(0, "p", 0.0, 1.0, LpVarType::Continuous);
  auto q = std::make_shared<LpVar>(1, "q", 0.0, 1.0, LpVarType::Continuous);
  struct Case {
    LpTerm term;
    bool with_sign;
    const char* text;
  };
  // A coefficient of 1 is left out, while -1 is written with its ten decimals. Without the sign,
  // -3 prints as its magnitude.
  const Case cases[] = {
      {LpTerm(-3.0, p), true, "-3.0000000000 p"}, {LpTerm(-3.0, p), false, "3.0000000000 p"},
      {LpTerm(1.0, p), true, "p"},                {LpTerm(1.0, p), false, "p"},
      {LpTerm(-1.0, p), true, "-1.0000000000 p"}, {LpTerm(2.5, p), true, "2.5000000000 p"},
      {LpTerm(1.0, p, q), true, "p * q"},         {LpTerm(0.0, p), true, "-0.0000000000 p"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.term.toString(c.with_sign), c.text);
}

}  // namespace tarvik
