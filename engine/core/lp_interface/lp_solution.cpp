// A solution read by position: the value of variable x is col_values[index(x)], a named range
// [first, last) of variables or rows is the slice col_values[first..last) or row_duals[first..last).
#include "lp_interface/lp_solution.h"

#include <stdexcept>
#include <string>

namespace tarvik {
namespace {

arma::vec readRange(const LpRangeMap& ranges, const std::string& name, const arma::vec& source) {
  const auto it = ranges.find(name);
  if (it == ranges.end()) throw std::runtime_error("Range " + name + " not found :(");
  const auto [first, last] = it->second;
  if (last < first || last > source.n_elem)
    throw std::out_of_range("Range " + name + " lies outside the solution");
  arma::vec out(last - first, arma::fill::zeros);
  for (std::uint64_t i = first; i < last; ++i) out[i - first] = source[i];
  return out;
}

}  // namespace

LpSolution::LpSolution(std::size_t n_vars, std::size_t n_rows)
    : col_values_(n_vars, arma::fill::zeros),
      col_duals_(n_vars, arma::fill::zeros),
      row_values_(n_rows, arma::fill::zeros),
      row_duals_(n_rows, arma::fill::zeros) {}

double LpSolution::getValue(const LpVar& var) const {
  if (var.getIndex() >= col_values_.n_elem)
    throw std::out_of_range("Variable " + var.getName() + " is beyond the solution");
  return col_values_[var.getIndex()];
}

arma::vec LpSolution::getVarRange(const std::string& name) const {
  return readRange(var_ranges_, name, col_values_);
}

arma::vec LpSolution::getRowRangeDuals(const std::string& name) const {
  return readRange(row_ranges_, name, row_duals_);
}

}  // namespace tarvik
