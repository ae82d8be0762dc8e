#pragma once

#include <armadillo>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "numeric/q_limits.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

// Checks of the inputs every solver receives from its caller; a solver never indexes with an
// unchecked value.

// std::invalid_argument "Power flow: <what> has N entries, expected M" when the sizes differ.
void requireSize(arma::uword actual, std::size_t expected, const char* what);

// std::out_of_range when an index is at or beyond nbus.
void requireBusIndices(const arma::uvec& indices, std::size_t nbus, const char* what);

// A rows x cols matrix must be n x n.
void requireSquare(arma::uword rows, arma::uword cols, std::size_t n, const char* what);

// Every (size, name) must be nbus.
void requireBusColumns(std::size_t nbus, std::initializer_list<std::pair<arma::uword, const char*>> columns);

// Every (list, name) must hold bus positions below nbus.
void requireBusLists(std::size_t nbus,
                     std::initializer_list<std::pair<const arma::uvec*, const char*>> lists);

// The equations of one island as a Newton-type solver receives them: the bus admittances, the
// start voltages and the specified injections S0 + conj(I0 + Y0 Vm) Vm, all per unit. Sbus is the
// solver's own: the reactive-limit control adds the fixed reactive power of the buses it switches.
// Pinned buses (pinned[b] != 0) keep their start voltages: their unknowns stay in the Jacobian
// with the identity's rows and columns and a zero mismatch, so the Jacobian's pattern is that of
// the whole island while the step is the one of the other buses alone (a method that cannot pin
// refuses them).
struct NewtonIsland {
  std::size_t nbus;
  std::size_t nbr;
  const arma::sp_cx_mat& Ybus;
  const arma::cx_vec& V0;
  arma::cx_vec Sbus;
  const arma::cx_vec& I0;
  const arma::cx_vec& Y0;
  const QLimits& q_limits;
  const std::vector<char>* pinned = nullptr;  // per bus, or none pinned
  // The solves on this island's workspace start from the same voltages on admittances that change
  // from solve to solve (the outages of a contingency analysis): the start is kept for its
  // voltages once, and neither the start's Jacobian nor its factors are kept for a solve to come
  // that would start on the same admittances again.
  bool changing_admittances = false;
};

// What ends an iteration and what it controls besides the voltages.
struct NewtonSettings {
  double tolerance;
  std::size_t max_iter;
  ReactivePowerControlMode control_q_mode = ReactivePowerControlMode::NoControl;
  bool verbose = false;
};

// The step-length search of the Newton-Raphson methods: the step lengths mu0, mu0 c, mu0 c^2, ...
// (c the correction parameter), at most max_backtracks of them and none at or below the tolerance.
struct StepSearch {
  double mu0;
  double correction_parameter;
  std::size_t max_backtracks;
};

// The inputs of the Newton-type solvers: Ybus, V0, Sbus, I0 and Y0 over nbus buses, pv and pq
// within them, the reactive limits when they are controlled and a pinned flag per bus when given.
void requireNewtonInputs(const NewtonIsland& island, const arma::uvec& pv, const arma::uvec& pq, bool control_q);

}  // namespace tarvik
