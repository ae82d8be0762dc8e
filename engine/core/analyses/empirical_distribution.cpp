// The empirical distribution of n samples sorted ascending, v_0 <= ... <= v_(n-1): the CDF takes the
// value i / (n - 1) at v_i, and the inverse CDF interpolates linearly between those points,
//   F^-1(u) = v_m + f (v_(m+1) - v_m),  u (n - 1) = m + f,  m whole, 0 <= f < 1,
// NaN for u outside [0, 1] (with one sample, for any u but 0).
#include "analyses/empirical_distribution.h"

#include <cmath>

namespace tarvik {

EmpiricalDistribution::EmpiricalDistribution(const arma::vec& samples, std::uint64_t variable)
    : count(samples.n_elem), values(arma::sort(samples)), cdf(samples.n_elem, arma::fill::zeros), variable(variable) {
  if (count > 1) cdf = arma::regspace<arma::vec>(0, static_cast<double>(count - 1)) / static_cast<double>(count - 1);
}

arma::vec EmpiricalDistribution::sample(const arma::vec& u) const {
  arma::vec out(u.n_elem, arma::fill::value(arma::datum::nan));
  if (count == 0) return out;
  const double last = static_cast<double>(count - 1);
  for (arma::uword i = 0; i < u.n_elem; ++i) {
    const double x = u[i];
    if (!(x >= 0.0 && x <= (count > 1 ? 1.0 : 0.0))) continue;
    const double p = x * last;
    const auto m = static_cast<arma::uword>(std::floor(p));
    if (m + 1 >= count) {
      out[i] = values[count - 1];
    } else {
      out[i] = values[m] + (p - static_cast<double>(m)) * (values[m + 1] - values[m]);
    }
  }
  return out;
}

}  // namespace tarvik
