/*
 * Turns input that does not fit an island into an exception before it is used for indexing. Two
 * basic checks, one of a length and one of a list of bus indices, do the work; the others apply
 * them item by item, so the first mismatch ends the check and is the one named.
 */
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
  // max() needs at least one element, so an empty list passes first. The indices are unsigned, so
  // the largest decides: for nbus = 3, {0, 2} passes and {1, 3} throws.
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

void requireNewtonInputs(const NewtonIsland& island, const arma::uvec& pv, const arma::uvec& pq, bool control_q) {
  const std::size_t nbus = island.nbus;
  requireSquare(island.Ybus.n_rows, island.Ybus.n_cols, nbus, "Ybus");
  requireBusColumns(nbus, {{island.V0.n_elem, "V0"}, {island.Sbus.n_elem, "Sbus"}, {island.I0.n_elem, "I0"},
                           {island.Y0.n_elem, "Y0"}});
  requireBusLists(nbus, {{&pv, "pv"}, {&pq, "pq"}});
  if (island.pinned != nullptr) requireSize(island.pinned->size(), nbus, "pinned");
  // Without reactive-limit control the limit vectors are not looked at, so they may have any
  // length.
  if (control_q) {
    const QLimits& q = island.q_limits;
    requireBusColumns(nbus, {{q.qmin_bus.n_elem, "qmin_bus"}, {q.qmax_bus.n_elem, "qmax_bus"}});
  }
}

}  // namespace tarvik
