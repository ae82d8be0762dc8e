// Special protection by re-dispatch. After the outage of the group's branches b_j, an injection at
// bus k moves the flow of branch u by
//   s_k = PTDF(u, k) + sum_j F(u, j) PTDF(b_j, k)      (per MW injected)
// Reducing the generation P_k of buses with sign(s_k) = sign(flow), strongest first, at most top_n
// buses and max_power MW in all, relieves relief = sum_k dP_k s_k, carrying the flow's sign; the
// overload is relieved when |flow| - rating <= |relief|.
#include "analyses/srap.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyses/contingency_groups.h"
#include "common/assert.h"

namespace tarvik {

arma::vec computePostContingencySensitivity(const ContingencyGroupFactors& factors, const arma::mat& PTDF, uint64_t u) {
  arma::rowvec row = PTDF.row(u);
  const arma::uvec& b = factors.branch_indices;
  for (arma::uword j = 0; j < b.n_elem; ++j) {
    const double f = factors.branch_factors(u, j);
    if (f != 0.0) row += f * PTDF.row(b[j]);
  }
  return row.t();
}

SparseSensitivity makeSparseSensitivity(uint64_t u, const arma::vec& row, double threshold) {
  SparseSensitivity sparse;
  sparse.branch = u;
  sparse.buses = arma::find(arma::abs(row) > threshold);
  sparse.values = row.elem(sparse.buses);
  return sparse;
}

SrapResult computeSrapRelief(const SparseSensitivity& sensitivity, double flow, double rating, double max_power,
                             const arma::vec& genP, uint64_t top_n) {
  const arma::vec P = genP.elem(sensitivity.buses);
  const arma::vec& s = sensitivity.values;
  assertTrue(P.n_elem == s.n_elem);

  // Buses whose reduction moves the flow towards zero, strongest first (ties by bus order).
  const double sign = flow > 0.0 ? 1.0 : -1.0;
  std::vector<arma::uword> candidates;
  for (arma::uword i = 0; i < s.n_elem; ++i) {
    if (sign * s[i] > 0.0 && P[i] > 0.0) candidates.push_back(i);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](arma::uword a, arma::uword b) { return sign * s[a] > sign * s[b]; });
  if (candidates.size() > top_n) candidates.resize(top_n);

  SrapResult result;
  if (candidates.empty()) return result;
  double moved = 0.0;
  for (const arma::uword c : candidates) {
    if (moved + P[c] <= max_power) {
      result.relief += P[c] * s[c];
      moved += P[c];
    } else {
      result.relief += (max_power - moved) * s[c];
      break;
    }
  }
  result.relieved = std::abs(flow) - rating <= std::abs(result.relief);
  return result;
}

}  // namespace tarvik
