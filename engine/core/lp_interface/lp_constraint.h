#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "lp_interface/lp_sequence.h"

namespace tarvik {

// ±1e20 stands for "no bound" throughout the LP layer and is compared exactly.
inline constexpr double kLpInfinity = 1e20;

// A row lb <= body <= ub with a name. A constraint made from an existing expression holds that very
// expression and moves its constant into the bounds (the caller's expression loses its constant).
class LpConstraint {
 public:
  LpConstraint();  // a free row with an empty body
  LpConstraint(double lb, const LpSequencePtr& expr, double ub);

  std::shared_ptr<LpConstraint> clone() const;

  double getLowerBound() const { return lb_; }
  void setLowerBound(double x) { lb_ = x; }
  double getUpperBound() const { return ub_; }
  void setUpperBound(double x) { ub_ = x; }
  const std::string& getName() const { return name_; }
  void setName(const std::string& name) { name_ = name; }
  const LpSequencePtr& getExpression() const { return expr_; }
  std::vector<LpTermPtr> getTerms() const { return expr_->getTerms(); }
  const std::vector<LpTermPtr>& terms() const { return expr_->getTerms(); }
  std::size_t getNumTerms() const { return expr_->getNumTerms(); }
  bool isLinear() const { return expr_->isLinear(); }
  void addVarTerm(double coef, const LpVarPtr& var) { expr_->merge(coef, var); }

  // Where the model stored this row (set by LpModel::insertConstraint; for a row with products,
  // the position of the linearised row that replaced it).
  static constexpr std::size_t kNotStored = std::numeric_limits<std::size_t>::max();
  std::size_t getModelPosition() const { return model_position_; }
  void setModelPosition(std::size_t position) { model_position_ = position; }

  // "lb <= body <= ub" with the infinite sides left out, or "body = b" for an equality.
  std::string toString() const;

 private:
  LpSequencePtr expr_;
  double ub_ = kLpInfinity;
  double lb_ = -kLpInfinity;
  std::string name_;
  std::size_t model_position_ = kNotStored;
};

using LpConstraintPtr = std::shared_ptr<LpConstraint>;
using LpConstraintVector = std::deque<LpConstraintPtr>;

// Comparison builders. "Shared" forms make the operand expression the body.
LpConstraintPtr operator==(const LpSequencePtr& a, const LpSequencePtr& b);  // a - b in [0, 0]
LpConstraintPtr operator==(const LpSequencePtr& s, double x);                 // s (shared) in [x, x]
LpConstraintPtr operator==(const LpVarPtr& v, const LpSequencePtr& s);       // s - v in [0, 0]
LpConstraintPtr operator==(const LpVarPtr& v, double x);                      // 1·v in [x, x]
LpConstraintPtr operator<=(const LpSequencePtr& s, double x);                 // s (shared) <= x
LpConstraintPtr operator<=(const LpVarPtr& v, const LpTermPtr& t);           // v - t <= 0
LpConstraintPtr operator<=(double x, const LpSequencePtr& s);                 // x <= s (shared)
LpConstraintPtr operator<=(const LpSequencePtr& a, const LpSequencePtr& b);  // b - a >= 0
LpConstraintPtr operator>=(const LpSequencePtr& s, double x);                 // s (shared) >= x
LpConstraintPtr operator>=(const LpVarPtr& v, const LpTermPtr& t);           // v - t >= 0

// Element-wise equalities; the lengths must agree ("lhs size not matching rhs size").
LpConstraintVector operator==(const LpSequenceVector& s, const arma::vec& x);
LpConstraintVector operator==(const LpVarVector& v, const LpSequenceVector& s);

}  // namespace tarvik
