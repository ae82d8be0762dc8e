#include "numeric/column_helpers.h"

namespace tarvik {

arma::uvec indexColumn(uint64_t n) {
  arma::uvec out(n);
  for (uint64_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

void setRealParts(arma::cx_vec& S, const arma::vec& val) {
  assertTrue(val.n_elem == S.n_elem);
  for (arma::uword i = 0; i < S.n_elem; ++i) S[i].real(val[i]);
}

void setImagParts(arma::cx_vec& S, const arma::vec& val) {
  assertTrue(val.n_elem == S.n_elem);
  for (arma::uword i = 0; i < S.n_elem; ++i) S[i].imag(val[i]);
}

void checkPositions(const arma::uvec& positions, uint64_t n) {
  for (arma::uword p : positions)
    if (p >= n)
      throw std::out_of_range("position " + std::to_string(p) + " out of range for " + std::to_string(n) +
                              " elements");
}

}  // namespace tarvik
