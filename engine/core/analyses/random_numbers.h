#pragma once

#include <armadillo>
#include <cstdint>
#include <random>

namespace tarvik {

// A 64-bit Mersenne Twister of one caller's own: equal seeds give equal draws on every thread and
// in every process. Not shared between threads.
class RandomStream {
 public:
  explicit RandomStream(std::uint64_t seed) : engine_(seed) {}

  // n uniform numbers in [0, 1), in draw order.
  arma::vec uniform(arma::uword n);
  // A uniformly random permutation of 0 .. n-1 (Fisher-Yates).
  arma::uvec permutation(arma::uword n);
  // One 64-bit draw.
  std::uint64_t next() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// The seeds of the callers given none. Process-wide on purpose: "a new seed on every call" is a
// promise to the caller that no one run can keep. One 64-bit Mersenne Twister from a fixed seed,
// behind a lock, so a fresh process repeats its seeds. Nothing draws random numbers from it.
class RandomNumbers {
 public:
  // Also the start of the streams that are given no seed of their own (a CircuitSampler's).
  static constexpr std::uint64_t kSeed = 5489u;

  // The next seed of the sequence.
  static std::uint64_t seed();
};

// An n by d matrix whose every column holds one value in each of the n strata [i/n, (i+1)/n) of
// [0, 1), in a random order: a draw inside each stratum, then a random permutation, column by
// column, all from random.
arma::mat latinHypercubeSample(arma::uword n, arma::uword d, RandomStream& random);

}  // namespace tarvik
