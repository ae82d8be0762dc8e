// A row  lb <= e <= ub. The constant c of the expression e moves into the bounds: the row keeps
// lb - c <= e - c <= ub - c (an infinite bound stays infinite). e <= x, e >= x and e == x with a
// number x give the rows (-inf, x), (x, +inf) and (x, x); two expressions compare through their
// difference against 0.
#include "lp_interface/lp_constraint.h"

#include <stdexcept>

#include "common/assert.h"
#include "common/text.h"

namespace tarvik {
namespace {

// Hands back the same reference, so the check can sit in the constructor's initialiser list and
// run before the body is dereferenced. The vector operators call it for the check alone.
const LpSequencePtr& requiredExpression(const LpSequencePtr& s) {
  if (!s) throw std::invalid_argument("LP expression is not set");
  return s;
}

LpConstraintPtr makeRow(double lb, const LpSequencePtr& body, double ub) {
  return std::make_shared<LpConstraint>(lb, body, ub);
}

}  // namespace

LpConstraint::LpConstraint() : expr_(makeLpSequence()) {}

// The row shares the given expression and shifts both bounds by its constant: 2 <= x + 3 <= 8
// becomes -1 <= x <= 5.
LpConstraint::LpConstraint(double lb, const LpSequencePtr& expr, double ub)
    : expr_(requiredExpression(expr)), ub_(ub), lb_(lb) {
  const double c = expr_->getConstant();
  if (c == 0.0) return;
  // Subtracting from an infinite bound could make it finite: 1e20 - 1e6 is a different double and
  // would fail the exact comparison with kLpInfinity.
  if (ub_ != kLpInfinity) ub_ -= c;
  if (lb_ != -kLpInfinity) lb_ -= c;
  expr_->setConstant(0.0);
}

// The stored position is left out: the copy reports kNotStored until a model takes it.
std::shared_ptr<LpConstraint> LpConstraint::clone() const {
  auto out = std::make_shared<LpConstraint>();
  out->expr_ = expr_->clone();
  out->lb_ = lb_;
  out->ub_ = ub_;
  out->name_ = name_;
  return out;
}

std::string LpConstraint::toString() const {
  std::string out;
  if (lb_ != ub_) {
    if (lb_ > -kLpInfinity) out += doubleToString(lb_, 10) + " <= ";
    out += expr_->toString();
    if (ub_ < kLpInfinity) out += " <= " + doubleToString(ub_, 10);
  } else {
    out += expr_->toString() + " = " + doubleToString(ub_, 10);
  }
  return out;
}

// Constants on both sides end up in the bounds: x + 5 == y + 2 has the body x - y + 3 in [0, 0],
// stored as x - y in [-3, -3].
LpConstraintPtr operator==(const LpSequencePtr& a, const LpSequencePtr& b) {
  return makeRow(0.0, a - b, 0.0);
}
LpConstraintPtr operator==(const LpSequencePtr& s, double x) { return makeRow(x, s, x); }
LpConstraintPtr operator==(const LpVarPtr& v, const LpSequencePtr& s) {
  return makeRow(0.0, s - v, 0.0);
}
LpConstraintPtr operator==(const LpVarPtr& v, double x) {
  auto body = makeLpSequence();
  body->merge(1.0, v);
  return makeRow(x, body, x);
}
LpConstraintPtr operator<=(const LpSequencePtr& s, double x) {
  return makeRow(-kLpInfinity, s, x);
}
LpConstraintPtr operator<=(const LpVarPtr& v, const LpTermPtr& t) {
  return makeRow(-kLpInfinity, v - t, 0.0);
}
LpConstraintPtr operator<=(double x, const LpSequencePtr& s) { return makeRow(x, s, kLpInfinity); }
// Written as b - a with a lower bound, so x <= y + 3 is stored as y - x >= -3.
LpConstraintPtr operator<=(const LpSequencePtr& a, const LpSequencePtr& b) {
  return makeRow(0.0, b - a, kLpInfinity);
}
LpConstraintPtr operator>=(const LpSequencePtr& s, double x) { return makeRow(x, s, kLpInfinity); }
LpConstraintPtr operator>=(const LpVarPtr& v, const LpTermPtr& t) {
  return makeRow(0.0, v - t, kLpInfinity);
}

LpConstraintVector operator==(const LpSequenceVector& s, const arma::vec& x) {
  assertTrue(s.size() == x.n_elem, "lhs size not matching rhs size");
  // Building a row strips the constant from the caller's expression, so every entry is checked
  // before the first row is made. A null entry then leaves all the expressions as they were.
  for (const auto& e : s) requiredExpression(e);
  LpConstraintVector out;
  for (std::size_t i = 0; i < s.size(); ++i) out.push_back(makeRow(x[i], s[i], x[i]));
  return out;
}

// Each pair goes through the variable-expression operator above, giving s[i] - v[i] in [0, 0].
// Both lists are checked for null entries before any row is built.
LpConstraintVector operator==(const LpVarVector& v, const LpSequenceVector& s) {
  assertTrue(v.size() == s.size(), "lhs size not matching rhs size");
  for (const auto& e : s) requiredExpression(e);
  for (const auto& e : v)
    if (!e) throw std::invalid_argument("LP variable is not set");
  LpConstraintVector out;
  for (std::size_t i = 0; i < s.size(); ++i) out.push_back(v[i] == s[i]);
  return out;
}

}  // namespace tarvik
