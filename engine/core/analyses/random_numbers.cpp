// Uniform numbers u = floor(r / 2^11) 2^-53 in [0, 1) from the 64-bit draws r of one Mersenne
// Twister; permutations by Fisher-Yates with draws in [0, i) rejected above the largest multiple of
// i (no modulo bias). A Latin hypercube sample of n rows puts one value in each stratum
// [s/n, (s+1)/n) of every column: u_s drawn in stratum s, the strata then permuted.
#include "analyses/random_numbers.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <utility>

#include "common/allocation.h"

namespace tarvik {

namespace {

// The bits of a double's significand, and the draw bits dropped to keep them.
constexpr int kSignificandBits = 53;
constexpr int kDroppedBits = 64 - kSignificandBits;

// 53 random bits scaled to [0, 1): the same on every standard library, unlike the distributions.
double unitDraw(std::mt19937_64& engine) {
  return std::ldexp(static_cast<double>(engine() >> kDroppedBits), -kSignificandBits);
}

// A draw in [0, bound) without modulo bias.
std::uint64_t boundedDraw(std::mt19937_64& engine, std::uint64_t bound) {
  const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % bound);
  std::uint64_t x;
  do x = engine();
  while (x >= limit);
  return x % bound;
}

arma::vec uniformDraws(std::mt19937_64& engine, arma::uword n) {
  requireAllocatable({n}, sizeof(double), "A draw of random numbers");
  arma::vec values(n);
  for (double& v : values) v = unitDraw(engine);
  return values;
}

arma::uvec permutationDraw(std::mt19937_64& engine, arma::uword n) {
  requireAllocatable({n}, sizeof(arma::uword), "A random permutation");
  arma::uvec order = arma::regspace<arma::uvec>(0, 1, n == 0 ? 0 : n - 1);
  if (n == 0) order.reset();
  for (arma::uword i = n; i > 1; --i) std::swap(order[i - 1], order[boundedDraw(engine, i)]);
  return order;
}

}  // namespace

arma::vec RandomStream::uniform(arma::uword n) { return uniformDraws(engine_, n); }

arma::uvec RandomStream::permutation(arma::uword n) { return permutationDraw(engine_, n); }

std::uint64_t RandomNumbers::seed() {
  static std::mutex lock;
  static std::mt19937_64 seeds(kSeed);
  const std::lock_guard<std::mutex> guard(lock);
  return seeds();
}

arma::mat latinHypercubeSample(arma::uword n, arma::uword d, RandomStream& random) {
  requireAllocatable({n, d}, sizeof(double), "A Latin hypercube sample");
  arma::mat sample(n, d);
  if (n == 0) return sample;
  const arma::vec edges = arma::linspace(0.0, 1.0, n + 1);
  for (arma::uword j = 0; j < d; ++j) {
    const arma::vec u = random.uniform(n);
    const arma::uvec order = random.permutation(n);
    for (arma::uword i = 0; i < n; ++i) {
      const arma::uword s = order[i];
      // The upper edge is never reached: a draw that would round onto it stays below.
      sample(i, j) = std::min(edges[s] + (edges[s + 1] - edges[s]) * u[s], std::nextafter(edges[s + 1], 0.0));
    }
  }
  return sample;
}

}  // namespace tarvik
