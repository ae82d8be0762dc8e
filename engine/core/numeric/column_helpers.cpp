/*
 * Checks sizes and positions before column data is touched; checkPositions must run ahead of pick,
 * which does no range check of its own.
 */
#include "numeric/column_helpers.h"

namespace tarvik {

void setRealParts(arma::cx_vec& S, const arma::vec& val) {
  assertTrue(val.n_elem == S.n_elem);
  for (arma::uword i = 0; i < S.n_elem; ++i) S[i].real(val[i]);
}

void setImagParts(arma::cx_vec& S, const arma::vec& val) {
  assertTrue(val.n_elem == S.n_elem);
  for (arma::uword i = 0; i < S.n_elem; ++i) S[i].imag(val[i]);
}

void checkOriginalIndices(const char* block, const arma::uvec& original_indices, uint64_t nelm) {
  // Matching counts return at once, so the message is only put together for a failure.
  if (original_indices.n_elem == nelm) return;
  assertTrue(false, std::string(block) + ": " + std::to_string(original_indices.n_elem) + " original indices for " +
                        std::to_string(nelm) + " elements");
}

void checkPositions(const arma::uvec& positions, uint64_t n) {
  // For n = 4, positions {0, 3} pass and {4} throws; an empty list passes even when n is 0.
  for (arma::uword p : positions)
    if (p >= n)
      throw std::out_of_range("position " + std::to_string(p) + " out of range for " + std::to_string(n) +
                              " elements");
}

}  // namespace tarvik
