#pragma once

#include <memory>
#include <string>

#include "lp_interface/lp_var.h"

namespace tarvik {

// A coefficient times one variable (var2 null) or times the product of two variables. The term
// holds its own copies of the variables, made when it is built.
class LpTerm {
 public:
  LpTerm(double coef, const LpVarPtr& var);
  LpTerm(double coef, const LpVarPtr& var1, const LpVarPtr& var2);

  double getCoef() const { return coef_; }
  const LpVarPtr& getVar1() const { return var1_; }
  const LpVarPtr& getVar2() const { return var2_; }
  void addToCoef(double x) { coef_ += x; }
  bool isLinear() const { return var2_ == nullptr; }
  bool isConstant() const { return var1_ == nullptr; }

  // "[-]coef name[ * name2]"; a coefficient of exactly 1 is not written. With withSign false the
  // caller writes the sign and the magnitude is printed.
  std::string toString(bool withSign) const;
  void appendText(std::string& out, bool withSign) const;

 private:
  double coef_;
  LpVarPtr var1_;
  LpVarPtr var2_;
};

using LpTermPtr = std::shared_ptr<LpTerm>;

LpTermPtr makeLpTerm(double coef, const LpVarPtr& var);
LpTermPtr cloneLpTerm(const LpTermPtr& term);
LpTermPtr negateLpTerm(const LpTermPtr& term);
LpTermPtr scaledLpTerm(const LpTermPtr& term, double x);

}  // namespace tarvik
