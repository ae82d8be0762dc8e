// A term  c x  or  c x y  (a product, for the model to linearise). Its text is |c| and the names
// (c = 1 writes no number), with a leading "-" for c <= 0 only when asked for the sign.
#include "lp_interface/lp_term.h"

#include <cmath>
#include <stdexcept>

#include "common/text.h"

namespace tarvik {

LpTerm::LpTerm(double coef, const LpVarPtr& var) : coef_(coef), var1_(copyLpVar(var)) {}

LpTerm::LpTerm(double coef, const LpVarPtr& var1, const LpVarPtr& var2)
    : coef_(coef), var1_(copyLpVar(var1)), var2_(copyLpVar(var2)) {}

void LpTerm::appendText(std::string& out, bool withSign) const {
  if (withSign && coef_ <= 0.0) out += '-';
  if (coef_ != 1.0) {
    // The magnitude: a zero coefficient reads 0.0000000000 whatever its sign bit.
    out += doubleToString(std::fabs(coef_), 10);
    out += ' ';
  }
  if (var1_) out += var1_->nameRef();
  if (var2_) {
    out += " * ";
    out += var2_->nameRef();
  }
}

std::string LpTerm::toString(bool withSign) const {
  std::string out;
  appendText(out, withSign);
  return out;
}

LpTermPtr makeLpTerm(double coef, const LpVarPtr& var) {
  return std::make_shared<LpTerm>(coef, var);
}

LpTermPtr cloneLpTerm(const LpTermPtr& term) { return scaledLpTerm(term, 1.0); }

LpTermPtr negateLpTerm(const LpTermPtr& term) { return scaledLpTerm(term, -1.0); }

LpTermPtr scaledLpTerm(const LpTermPtr& term, double x) {
  if (!term) throw std::invalid_argument("LP term is not set");
  return std::make_shared<LpTerm>(term->getCoef() * x, term->getVar1(), term->getVar2());
}

}  // namespace tarvik
