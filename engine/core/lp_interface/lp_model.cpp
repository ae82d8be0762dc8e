// The model keeps every row linear:  lb_r <= sum_j a_rj x_j + c_r <= ub_r  (products of a binary
// and another variable are replaced as lp_model.h shows). Two derived forms serve the analysis
// of a model without an optimal answer:
//   slack model:  lb_r <= a_r x + p_r - n_r <= ub_r,  p_r, n_r >= 0,  minimise sum_r (p_r + n_r)
//   relaxation:   a reported row r with slack v gets + sign(v) z_r, z_r >= 0, and the objective
//                 + z_r when minimised, - z_r when maximised (relaxing never pays).
#include "lp_interface/lp_model.h"

#include <algorithm>
#include <stdexcept>

#include "common/console.h"
#include "common/assert.h"

namespace tarvik {
namespace {

// A row body <= b from (coefficient, variable) pairs in the given order.
LpConstraintPtr upperRow(std::initializer_list<std::pair<double, const LpVarPtr*>> terms,
                         double b) {
  // The pairs hold pointers to the callers' handles, which need to live only for this call. The
  // fresh body has no constant, so b is stored unchanged.
  auto body = makeLpSequence();
  for (const auto& [coef, var] : terms) body->merge(coef, *var);
  return std::make_shared<LpConstraint>(-kLpInfinity, body, b);
}

// Products that cannot be linearised are named in the error with their sign.
constexpr bool kWithSign = true;

}  // namespace

LpModel::LpModel(const std::string& name, LpSense sense) : name_(name), sense_(sense) {}

// Reversed bounds are reported and swapped, not refused: [5, 2] becomes [2, 5]. The variable is
// given its position in vars_, which is also its column in the solver, and a new id by which
// getVarColumnMap finds it.
LpVarPtr LpModel::addVar(const std::string& name, double lb, double ub, LpVarType type) {
  if (lb > ub) {
    ConsoleText() << name << ": the lower bound is greater than the upper bound [" << lb << ", " << ub
              << "]\n";
    std::swap(lb, ub);
  }
  const UuidBits id = var_ids_.next();
  vars_.push_back(std::make_shared<LpVar>(vars_.size(), LpVarId{id.hi, id.lo}, name, lb, ub, type));
  return vars_.back();
}

LpVarPtr LpModel::addBinaryVar(const std::string& name) { return addVar(name, 0.0, 1.0, LpVarType::Integer); }

// The registered range is half-open and counts positions in vars_: with 3 variables present,
// adding 2 under "p" creates p0 and p1 and registers (3, 5).
LpVarVector LpModel::addVars(const std::string& prefix, std::size_t n, double lb, double ub,
                             LpVarType type) {
  const std::uint64_t first = vars_.size();
  LpVarVector out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(addVar(prefix + std::to_string(i), lb, ub, type));
  registerRange(var_ranges_, prefix, first, vars_.size());
  return out;
}

LpVarVector LpModel::addVarsWithBounds(const std::string& prefix, const arma::vec& lb,
                                       const arma::vec& ub, LpVarType type) {
  assertTrue(lb.n_elem == ub.n_elem, "Tarvik assertion error");
  const std::uint64_t first = vars_.size();
  LpVarVector out;
  for (arma::uword i = 0; i < lb.n_elem; ++i)
    out.push_back(addVar(prefix + std::to_string(i), lb[i], ub[i], type));
  registerRange(var_ranges_, prefix, first, vars_.size());
  return out;
}

// Each variable runs between 0 and its limit, whichever side that lies on: 5 gives [0, 5], -3
// gives [-3, 0], and 0 fixes the variable at [0, 0].
LpVarVector LpModel::addVarsToLimits(const std::string& prefix, const arma::vec& limits,
                                     LpVarType type) {
  const std::uint64_t first = vars_.size();
  LpVarVector out;
  for (arma::uword i = 0; i < limits.n_elem; ++i) {
    const double x = limits[i];
    const std::string name = prefix + std::to_string(i);
    out.push_back(x > 0.0 ? addVar(name, 0.0, x, type) : addVar(name, x, 0.0, type));
  }
  registerRange(var_ranges_, prefix, first, vars_.size());
  return out;
}

void LpModel::registerRange(LpRangeMap& ranges, const std::string& name, std::uint64_t first,
                            std::uint64_t last) {
  ranges.try_emplace(name, first, last);  // a second registration keeps the first range
}

// The position is read before the push, so it equals the row's index. Terms are counted only here,
// so code that adds terms to a stored row must raise nnz_ itself, as relaxConstraints and
// makeSlackModel do.
void LpModel::appendRow(const LpConstraintPtr& row) {
  row->setModelPosition(constraints_.size());
  constraints_.push_back(row);
  nnz_ += row->getNumTerms();
}

// A linear row is stored as the caller's own object, and an unnamed one gets a name counted from
// 1, so the first row is "_C1". A row with products is not stored itself; linearise puts a
// replacement in its place.
void LpModel::insertConstraint(const LpConstraintPtr& row) {
  if (!row) throw std::invalid_argument("LP constraint is not set");
  if (row->isLinear()) {
    if (row->getName().empty()) row->setName("_C" + std::to_string(constraints_.size() + 1));
    appendRow(row);
    return;
  }
  linearise(row);
}

// Builds a linear row k with the same bounds, in which a new variable z stands for each product.
// The helper rows tying z to its factors are appended first, so the number in k's name is not its
// position: with 4 rows present and one product of two binaries, "Linearization_4" lands at
// position 7, after helpers at 4, 5 and 6.
void LpModel::linearise(const LpConstraintPtr& row) {
  auto k = std::make_shared<LpConstraint>();
  k->setLowerBound(row->getLowerBound());
  k->setUpperBound(row->getUpperBound());
  k->setName("Linearization_" + std::to_string(constraints_.size()));
  LpSequence& body = *k->getExpression();
  for (const auto& term : row->terms()) {
    if (term->isLinear()) {
      body.merge(term->getCoef(), term->getVar1());
      continue;
    }
    const LpVarPtr& x = term->getVar1();
    const LpVarPtr& y = term->getVar2();
    const std::string z_name = "Z_" + std::to_string(constraints_.size() + 1);
    // The three rows say z <= x, z <= y and z >= x + y - 1. With x = y = 1 the last forces z to 1;
    // with either factor at 0 one of the first two holds z at 0.
    if (x->isBinary() && y->isBinary()) {
      const LpVarPtr z = addVar(z_name, 0.0, 1.0, LpVarType::Integer);
      body.merge(term->getCoef(), z);
      appendRow(upperRow({{1.0, &z}, {-1.0, &x}}, 0.0));
      appendRow(upperRow({{1.0, &z}, {-1.0, &y}}, 0.0));
      appendRow(upperRow({{1.0, &x}, {1.0, &y}, {-1.0, &z}}, 1.0));
    } else if (x->isBinary() && y->isContinuous()) {
      const double L = y->getLowerBound(), U = y->getUpperBound();
      // The range of z is widened to include 0, because the product is 0 whenever x is 0: y in [2,
      // 5] gives z in [0, 5].
      const LpVarPtr z = addVar(z_name, std::min(0.0, L), std::max(0.0, U), LpVarType::Continuous);
      body.merge(term->getCoef(), z);
      // The rows are z <= U x, z <= y and z >= y - U (1 - x). For y = 4 in [0, 10], x = 1 pins z
      // to 4; x = 0 gives z <= 0, and z's own lower bound of 0 does the rest.
      if (y->isNonNegative()) {
        appendRow(upperRow({{-U, &x}, {1.0, &z}}, 0.0));
        appendRow(upperRow({{1.0, &z}, {-1.0, &y}}, 0.0));
        appendRow(upperRow({{1.0, &y}, {U, &x}, {-1.0, &z}}, U));
      } else {
        // When y may be negative, z needs limits from both sides: L x <= z <= U x makes it 0 when
        // x is 0, and the last two rows make it y when x is 1. For y in [-3, 5] and x = 0 those
        // two only ask y - 5 <= z <= y + 3, which z = 0 meets for every y in range.
        appendRow(upperRow({{1.0, &z}, {-U, &x}}, 0.0));
        appendRow(upperRow({{L, &x}, {-1.0, &z}}, 0.0));
        appendRow(upperRow({{1.0, &z}, {-1.0, &y}, {-L, &x}}, -L));
        appendRow(upperRow({{1.0, &y}, {U, &x}, {-1.0, &z}}, U));
      }
    } else if (x->isContinuous() && y->isBinary()) {
      // Factor order matters: the binary variable has to come first in a product with a continuous
      // one.
      throw std::runtime_error("Unsupported variable type combination (Cont + Binary) at " +
                               term->toString(kWithSign));
    } else if (x->isContinuous() && y->isContinuous()) {
      throw std::runtime_error("Unsupported variable type combination (Cont + Cont) at " +
                               term->toString(kWithSign));
    } else {
      throw std::runtime_error("Unsupported variable type combination at " + term->toString(kWithSign));
    }
  }
  // k goes in last, once its helpers are stored, and the caller's row then takes k's position so
  // that it can be looked up.
  appendRow(k);
  row->setModelPosition(k->getModelPosition());
}

// The copy shares its expression with the caller's row, but the name and position given on
// insertion are set on the copy alone.
void LpModel::addConstraint(const LpConstraint& row) {
  insertConstraint(std::make_shared<LpConstraint>(row));
}

void LpModel::addNamedConstraint(const LpConstraintPtr& row, const std::string& name) {
  if (!row) throw std::invalid_argument("LP constraint is not set");
  row->setName(name);
  insertConstraint(row);
}

void LpModel::addRangeConstraint(double lb, const LpSequencePtr& expr, double ub) {
  insertConstraint(std::make_shared<LpConstraint>(lb, expr, ub));
}

void LpModel::addRangeConstraints(const arma::vec& lb, const LpSequenceVector& exprs,
                                  const arma::vec& ub) {
  if (lb.n_elem != exprs.size() || ub.n_elem != exprs.size())
    assertTrue(false, "Range constraints: " + std::to_string(exprs.size()) + " expressions, " +
                          std::to_string(lb.n_elem) + " lower and " + std::to_string(ub.n_elem) + " upper bounds");
  // All expressions are checked before the first insertion, since each insertion moves a constant
  // out of an expression and grows the model.
  for (const auto& e : exprs)
    if (!e) throw std::invalid_argument("LP expression is not set");
  for (std::size_t i = 0; i < exprs.size(); ++i) addRangeConstraint(lb[i], exprs[i], ub[i]);
}

void LpModel::addConstraints(const LpConstraintVector& rows) {
  for (const auto& r : rows)
    if (!r) throw std::invalid_argument("LP constraint is not set");
  for (const auto& r : rows) insertConstraint(r);
}

// The range is measured on the stored rows, so it includes the helpers: with 10 rows present,
// adding one linear row and one with a single product of two binaries registers (10, 15).
void LpModel::addNamedConstraints(const LpConstraintVector& rows, const std::string& name) {
  const std::uint64_t first = constraints_.size();
  addConstraints(rows);
  registerRange(constraint_ranges_, name, first, constraints_.size());
}

void LpModel::minimize(const LpSequencePtr& objective) {
  objective_ = objective;
  sense_ = LpSense::Minimize;
}

void LpModel::maximize(const LpSequencePtr& objective) {
  objective_ = objective;
  sense_ = LpSense::Maximize;
}

const LpConstraintPtr& LpModel::getConstraint(std::size_t position) const {
  if (position >= constraints_.size())
    throw std::out_of_range("Constraint position " + std::to_string(position) +
                            " is out of range");
  return constraints_[position];
}

std::map<std::string, std::int32_t> LpModel::getVarIndexMap() const {
  std::map<std::string, std::int32_t> out;
  for (std::size_t i = 0; i < vars_.size(); ++i)
    out.try_emplace(vars_[i]->getUuid(), static_cast<std::int32_t>(i));
  return out;
}

// Maps a variable's id to its position in this model's vars_, which the driver uses as the column
// index when it turns terms into matrix entries.
LpVarColumnMap LpModel::getVarColumnMap() const {
  LpVarColumnMap out;
  out.reserve(vars_.size());
  for (std::size_t i = 0; i < vars_.size(); ++i)
    out.try_emplace(vars_[i]->getId(), static_cast<std::int32_t>(i));
  return out;
}

// Rows are cloned, so terms can be added to the copy's rows separately, while the variables and
// the objective expression are shared. The stored rows are already linear and named, so each goes
// back in at its old position, the copied ranges still fit, and nnz_ is counted afresh by
// appendRow.
LpModel LpModel::clone() const {
  LpModel copy(name_, sense_);
  copy.vars_ = vars_;
  copy.objective_ = objective_;
  copy.var_ranges_ = var_ranges_;
  copy.constraint_ranges_ = constraint_ranges_;
  for (const auto& row : constraints_) copy.insertConstraint(row->clone());
  return copy;
}

// Every reported position is checked before anything is added, so a bad report leaves the model
// unchanged. A row x >= 10 reported with slack 3.5 becomes x + z >= 10; a negative slack adds -z
// instead.
void LpModel::relaxConstraints(const InfeasibilityReport& report) {
  if (!objective_) throw std::runtime_error("The model has no objective to relax");
  for (const auto& entry : report.infeasible_rows)
    if (entry.row >= constraints_.size())
      throw std::out_of_range("Constraint position " + std::to_string(entry.row) +
                              " is out of range");
  const std::size_t n = report.infeasible_rows.size();
  // The index is appended directly to the prefix, so the first two variables are named
  // "relaxation10" and "relaxation11".
  const LpVarVector v = addVars("relaxation1", n, 0.0, kLpInfinity, LpVarType::Continuous);
  for (std::size_t i = 0; i < n; ++i) {
    const RowSlack& entry = report.infeasible_rows[i];
    constraints_[entry.row]->addVarTerm(entry.sign(), v[i]);
  }
  // Penalised against the sense: the objective must not gain from relaxing.
  const double penalty = sense_ == LpSense::Maximize ? -1.0 : 1.0;
  for (const auto& var : v) objective_->merge(penalty, var);
  nnz_ += n;
}

// Replaces the objective and sense and changes the rows in place; a caller that still needs the
// original model works on a clone. For a row x >= 10 with x at most 6, the cheapest answer has p =
// 4 and q = 0. An optimum of 0 means that all rows can be met together. At an optimum p and q of a
// row are not both positive, since lowering both equally keeps the row and costs less.
void LpModel::makeSlackModel() {
  const std::size_t n = constraints_.size();
  const LpVarVector p = addVars("slack_solve_pos", n, 0.0, kLpInfinity, LpVarType::Continuous);
  const LpVarVector q = addVars("slack_solve_neg", n, 0.0, kLpInfinity, LpVarType::Continuous);
  objective_ = sum(p) + sum(q);
  sense_ = LpSense::Minimize;
  for (std::size_t i = 0; i < n; ++i) {
    constraints_[i]->addVarTerm(1.0, p[i]);
    constraints_[i]->addVarTerm(-1.0, q[i]);
  }
  // Each row gained two terms with new variables, and these bypassed the count in appendRow.
  nnz_ += 2 * n;
}

}  // namespace tarvik
