#pragma once

// Special protection by generation re-dispatch: could reducing a few generators relieve a
// post-contingency overload of branch u?
//
// The sensitivity of u's flow to an injection at bus k after the group's outages is
//   row(k) = PTDF(u, k) + sum_j F(u, j) PTDF(b_j, k)
// (F, b the group's branch factors and opened branches). Reducing generation P_k at a bus with
// row(k) of the flow's sign moves the flow towards zero by P_k row(k). The check takes the
// buses of largest such sensitivity with generation, at most top_n, and at most max_power of
// generation in total; the overload |flow| - rating is relieved when that relief covers it.
// Nothing is re-dispatched: the check only measures.

#include <armadillo>
#include <cstdint>

#include "analyses/contingency_results.h"

namespace tarvik {

struct ContingencyGroupFactors;

// The buses whose sensitivity magnitude is strictly above a threshold, ascending.
struct SparseSensitivity {
  uint64_t branch = 0;
  arma::uvec buses;
  arma::vec values;
};

// The sensitivity row of branch u (one entry per bus) after the group's branch outages.
arma::vec computePostContingencySensitivity(const ContingencyGroupFactors& factors, const arma::mat& PTDF, uint64_t u);

SparseSensitivity makeSparseSensitivity(uint64_t u, const arma::vec& row, double threshold);

// flow is the signed post-contingency flow of the branch, rating its contingency rating, genP the
// active generation per bus (MW, like flow and max_power). The relief carries the flow's sign.
SrapResult computeSrapRelief(const SparseSensitivity& sensitivity, double flow, double rating, double max_power,
                             const arma::vec& genP, uint64_t top_n);

}  // namespace tarvik
