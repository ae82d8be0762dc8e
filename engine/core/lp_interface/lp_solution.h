#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <armadillo>

#include "lp_interface/lp_model.h"

namespace tarvik {

// What a solver found for one model: objective, values and duals of columns and rows, the solved
// and optimal flags, and copies of the model's named ranges so results are read by name.
class LpSolution {
 public:
  LpSolution() : LpSolution(0, 0) {}
  LpSolution(std::size_t n_vars, std::size_t n_rows);

  void setObjective(double x) { objective_ = x; }
  double getObjective() const { return objective_; }
  void setColValue(std::size_t i, double x) { col_values_.at(i) = x; }
  void setColDual(std::size_t i, double x) { col_duals_.at(i) = x; }
  void setRowValue(std::size_t i, double x) { row_values_.at(i) = x; }
  void setRowDual(std::size_t i, double x) { row_duals_.at(i) = x; }
  arma::vec& getRowDuals() { return row_duals_; }
  const arma::vec& getRowDuals() const { return row_duals_; }
  arma::vec& getRowValues() { return row_values_; }
  const arma::vec& getRowValues() const { return row_values_; }
  arma::vec& getColValues() { return col_values_; }
  const arma::vec& getColValues() const { return col_values_; }
  arma::vec& getColDuals() { return col_duals_; }
  const arma::vec& getColDuals() const { return col_duals_; }
  double getColDual(std::size_t i) const { return col_duals_.at(i); }
  // The value of the variable's column; std::out_of_range beyond the solution.
  double getValue(const LpVar& var) const;

  void setVarRanges(const LpRangeMap& ranges) { var_ranges_ = ranges; }
  void setRowRanges(const LpRangeMap& ranges) { row_ranges_ = ranges; }
  const LpRangeMap& getVarRanges() const { return var_ranges_; }
  const LpRangeMap& getRowRanges() const { return row_ranges_; }

  // The simplex basis of the answer, one status per column and per row (HiGHS codes: 0 at lower
  // bound, 1 basic, 2 at upper bound, 3 free at zero, 4 nonbasic), empty when the solver gave
  // none. Given back as a warm start, a basis of the model's shape starts the simplex there.
  std::vector<std::int32_t>& getColBasis() { return col_basis_; }
  const std::vector<std::int32_t>& getColBasis() const { return col_basis_; }
  std::vector<std::int32_t>& getRowBasis() { return row_basis_; }
  const std::vector<std::int32_t>& getRowBasis() const { return row_basis_; }

  void setSolved(bool x) { solved_ = x; }
  bool isSolved() const { return solved_; }
  void setOptimal(bool x) { optimal_ = x; }
  bool isOptimal() const { return optimal_; }

  // The values of a named variable range and the duals of a named row range ("Range <name> not
  // found :(" when the name is unknown).
  arma::vec getVarRange(const std::string& name) const;
  arma::vec getRowRangeDuals(const std::string& name) const;

 private:
  double objective_ = 0.0;
  arma::vec col_values_;
  arma::vec col_duals_;
  arma::vec row_values_;
  arma::vec row_duals_;
  LpRangeMap var_ranges_;
  LpRangeMap row_ranges_;
  std::vector<std::int32_t> col_basis_;
  std::vector<std::int32_t> row_basis_;
  bool solved_ = false;
  bool optimal_ = false;
};

}  // namespace tarvik
