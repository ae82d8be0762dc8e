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

// The one source of random numbers of the analyses: a process-wide 64-bit Mersenne Twister with a
// fixed seed, behind a lock. A fresh process therefore repeats its draws, and each call continues
// the sequence where the previous one (of any thread) left it.
class RandomNumbers {
 public:
  static constexpr std::uint64_t kSeed = 5489u;

  // n uniform numbers in [0, 1), in draw order.
  static arma::vec uniform(arma::uword n);
  // A uniformly random permutation of 0 .. n-1 (Fisher-Yates).
  static arma::uvec permutation(arma::uword n);
  // One 64-bit draw: the seed of a RandomStream for a caller given none.
  static std::uint64_t seed();
  // Restarts the sequence from the seed (tests only: a fresh process starts there).
  static void reset();
};

// An n by d matrix whose every column holds one value in each of the n strata [i/n, (i+1)/n) of
// [0, 1), in a random order: a draw inside each stratum, then a random permutation, column by
// column.
arma::mat latinHypercubeSample(arma::uword n, arma::uword d);

}  // namespace tarvik
