#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <armadillo>

#include "common/uuid.h"
#include "lp_interface/infeasibility_report.h"
#include "lp_interface/lp_constraint.h"

namespace tarvik {

using LpRange = std::pair<std::uint64_t, std::uint64_t>;  // [first, last)
using LpRangeMap = std::map<std::string, LpRange>;
using LpVarColumnMap = std::unordered_map<LpVarId, std::int32_t, LpVarIdHash>;

// The direction of the objective. Each solver driver maps it to its library's own code; a value
// outside the two is refused there with "Unknown problem sense :/".
enum class LpSense : std::int32_t {
  Maximize = 1,
  Minimize = -1,
};

// One optimisation problem. Variables and rows are only ever appended; every stored row is
// linear (rows with products of variables are replaced by linear rows and auxiliary variables).
//
// Product a·x·y with x binary and y in [L, U] becomes a·Z with Z in [min(0, L), max(0, U)]:
//   y binary too:        Z - x <= 0;  Z - y <= 0;  x + y - Z <= 1
//   y >= 0 (L >= 0 < U): -U·x + Z <= 0;  Z - y <= 0;  y + U·x - Z <= U
//   otherwise:           Z - U·x <= 0;  L·x - Z <= 0;  Z - y - L·x <= -L;  y + U·x - Z <= U
// x = 0 pins Z to 0 and x = 1 pins Z to y in every case; Z's range must hold 0 for x = 0 to stay
// possible.
class LpModel {
 public:
  LpModel(const std::string& name, LpSense sense);

  LpVarPtr addVar(const std::string& name, double lb, double ub, LpVarType type);
  LpVarPtr addBinaryVar(const std::string& name);
  LpVarVector addVars(const std::string& prefix, std::size_t n, double lb, double ub, LpVarType type);
  LpVarVector addVarsWithBounds(const std::string& prefix, const arma::vec& lb,
                                const arma::vec& ub, LpVarType type);
  LpVarVector addVarsToLimits(const std::string& prefix, const arma::vec& limits, LpVarType type);

  void insertConstraint(const LpConstraintPtr& row);
  void addConstraint(const LpConstraintPtr& row) { insertConstraint(row); }
  void addConstraint(const LpConstraint& row);
  void addNamedConstraint(const LpConstraintPtr& row, const std::string& name);
  void addRangeConstraint(double lb, const LpSequencePtr& expr, double ub);
  void addRangeConstraints(const arma::vec& lb, const LpSequenceVector& exprs,
                           const arma::vec& ub);
  void addConstraints(const LpConstraintVector& rows);
  void addNamedConstraints(const LpConstraintVector& rows, const std::string& name);

  void minimize(const LpSequencePtr& objective);
  void maximize(const LpSequencePtr& objective);

  const LpConstraintPtr& getConstraint(std::size_t position) const;  // std::out_of_range
  std::uint64_t getNnz() const { return nnz_; }
  // Identity text -> position (first occurrence wins).
  std::map<std::string, std::int32_t> getVarIndexMap() const;
  // The same map keyed by the identity itself, for the solver drivers.
  LpVarColumnMap getVarColumnMap() const;

  const std::string& getName() const { return name_; }
  LpSense getSense() const { return sense_; }
  const LpVarVector& getVars() const { return vars_; }
  LpSequencePtr& getObjective() { return objective_; }
  const LpSequencePtr& getObjective() const { return objective_; }
  const LpConstraintVector& getConstraints() const { return constraints_; }
  const LpRangeMap& getVarRanges() const { return var_ranges_; }
  const LpRangeMap& getConstraintRanges() const { return constraint_ranges_; }

  // An independent copy: same variables and objective, deep copies of the rows.
  LpModel clone() const;
  // One relaxation variable per reported row, in the row with the sign of its slack and in the
  // objective against the sense (the objective expression itself changes).
  void relaxConstraints(const InfeasibilityReport& report);
  // Every row gains +pos_i - neg_i; the objective becomes the sum of all of them, minimised.
  void makeSlackModel();

 private:
  void appendRow(const LpConstraintPtr& row);
  void registerRange(LpRangeMap& ranges, const std::string& name, std::uint64_t first,
                     std::uint64_t last);
  void linearise(const LpConstraintPtr& row);

  std::string name_;
  LpSense sense_;
  LpVarVector vars_;
  UuidStream var_ids_;  // the identifiers of this model's variables
  LpSequencePtr objective_;
  LpConstraintVector constraints_;
  LpRangeMap var_ranges_;
  LpRangeMap constraint_ranges_;
  std::uint64_t nnz_ = 0;
};

}  // namespace tarvik
