#pragma once

#include <armadillo>
#include <cstdint>

namespace tarvik {

// The empirical distribution of one variable: its samples sorted, with the cumulative
// probabilities i / (n - 1). The inverse CDF interpolates linearly between them.
class EmpiricalDistribution {
 public:
  EmpiricalDistribution(const arma::vec& samples, std::uint64_t variable);

  // The inverse CDF at each u: NaN for u outside [0, 1] (or NaN); with a single sample, NaN for
  // every u above 0.
  arma::vec sample(const arma::vec& u) const;

  std::uint64_t getCount() const { return count; }
  const arma::vec& getValues() const { return values; }
  const arma::vec& getCdf() const { return cdf; }
  std::uint64_t getVariable() const { return variable; }

 private:
  std::uint64_t count = 0;
  arma::vec values;
  arma::vec cdf;
  std::uint64_t variable = 0;
};

}  // namespace tarvik
