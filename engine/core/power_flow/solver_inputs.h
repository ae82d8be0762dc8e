#pragma once

#include <armadillo>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "numeric/q_limits.h"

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

// The inputs of the Newton-type solvers: Ybus, V0, Sbus, I0 and Y0 over nbus buses, pv and pq
// within them, and the reactive limits when they are controlled.
void requireNewtonInputs(std::size_t nbus, const arma::sp_cx_mat& Ybus, const arma::cx_vec& V0,
                         const arma::cx_vec& Sbus, const arma::cx_vec& I0, const arma::cx_vec& Y0,
                         const arma::uvec& pv, const arma::uvec& pq, const QLimits& q_limits,
                         bool control_q);

}  // namespace tarvik
