#include "power_flow/solver_inputs.h"

#include <stdexcept>
#include <string>

namespace tarvik {

void requireSize(arma::uword actual, std::size_t expected, const char* what) {
  if (actual != expected) {
    throw std::invalid_argument(std::string("Power flow: ") + what + " has " +
                                std::to_string(actual) + " entries, expected " +
                                std::to_string(expected));
  }
}

void requireBusIndices(const arma::uvec& indices, std::size_t nbus, const char* what) {
  if (!indices.is_empty() && indices.max() >= nbus) {
    throw std::out_of_range(std::string("Power flow: ") + what + " holds a bus index out of range");
  }
}

void requireSquare(arma::uword rows, arma::uword cols, std::size_t n, const char* what) {
  requireSize(rows, n, what);
  requireSize(cols, n, what);
}

void requireBusColumns(std::size_t nbus,
                       std::initializer_list<std::pair<arma::uword, const char*>> columns) {
  for (const auto& [size, what] : columns) requireSize(size, nbus, what);
}

void requireBusLists(std::size_t nbus,
                     std::initializer_list<std::pair<const arma::uvec*, const char*>> lists) {
  for (const auto& [list, what] : lists) requireBusIndices(*list, nbus, what);
}

void requireNewtonInputs(std::size_t nbus, const arma::sp_cx_mat& Ybus, const arma::cx_vec& V0,
                         const arma::cx_vec& Sbus, const arma::cx_vec& I0, const arma::cx_vec& Y0,
                         const arma::uvec& pv, const arma::uvec& pq, const QLimits& q_limits,
                         bool control_q) {
  requireSquare(Ybus.n_rows, Ybus.n_cols, nbus, "Ybus");
  requireBusColumns(nbus, {{V0.n_elem, "V0"}, {Sbus.n_elem, "Sbus"}, {I0.n_elem, "I0"}, {Y0.n_elem, "Y0"}});
  requireBusLists(nbus, {{&pv, "pv"}, {&pq, "pq"}});
  if (control_q) {
    requireBusColumns(nbus, {{q_limits.qmin_bus.n_elem, "qmin_bus"}, {q_limits.qmax_bus.n_elem, "qmax_bus"}});
  }
}

}  // namespace tarvik
