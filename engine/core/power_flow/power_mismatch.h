#pragma once

#include <armadillo>
#include <cmath>

namespace tarvik {

// The bus powers and the mismatch of an iterative solver, computed into columns sized once per
// solve so that its iterations do not allocate. Same definitions as calcPower, calcZipModel,
// calcFx and calcFxError.
class PowerMismatch {
 public:
  explicit PowerMismatch(arma::uword nbus);

  // Scalc = V .* conj(Ybus V); Sspec = S0 + conj(I0) .* Vm + conj(Y0) .* Vm^2.
  void computePowers(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm,
                     const arma::cx_vec& S0, const arma::cx_vec& I0, const arma::cx_vec& Y0);

  // Sspec alone, after the constant-power part changed.
  void computeSpecified(const arma::cx_vec& S0, const arma::cx_vec& I0, const arma::cx_vec& Y0,
                        const arma::vec& Vm);

  // f = [Re(Scalc - Sspec) at pvpq; Im(Scalc - Sspec) at pq]; returns its infinity norm (0 for an
  // empty f, not a number when an entry is not).
  double mismatch(const arma::uvec& pvpq, const arma::uvec& pq);

  arma::cx_vec Scalc;
  arma::cx_vec Sspec;
  arma::vec f;
};

// magnitude * e^(j angle), for any sign of the magnitude (std::polar wants it non-negative).
inline arma::cx_double phasor(double magnitude, double angle) {
  return {magnitude * std::cos(angle), magnitude * std::sin(angle)};
}

// Infinity norm that keeps a NaN (0 for an empty column).
double infinityNorm(const double* values, arma::uword n);

}  // namespace tarvik
