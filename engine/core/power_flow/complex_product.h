#pragma once

#include <armadillo>

namespace tarvik {

// The complex product as the compiler's inline form computes it before its recovery of
// infinities, which runs only when both parts come out NaN: the same bits otherwise, without the
// check after every product.
inline arma::cx_double times(arma::cx_double a, arma::cx_double b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace tarvik
