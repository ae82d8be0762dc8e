/*
 * Computes the bus powers and the mismatch vector that an iterative solver drives to zero.
 * computePowers fills Scalc and Sspec, computeSpecified refreshes Sspec alone, and mismatch reads
 * both, so it must run after them.
 */
#include "power_flow/power_mismatch.h"

#include <cmath>
#include <limits>

namespace tarvik {

PowerMismatch::PowerMismatch(arma::uword nbus) : Scalc(nbus), Sspec(nbus) {}

void PowerMismatch::computePowers(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V,
                                  const arma::vec& Vm, const arma::cx_vec& S0,
                                  const arma::cx_vec& I0, const arma::cx_vec& Y0) {
  // The loop below reads the raw column arrays, which lack element writes still held in
  // Armadillo's cache until synced.
  Ybus.sync();
  // Scalc first holds the bus currents Ybus V.
  Scalc.zeros();
  for (arma::uword c = 0; c < Ybus.n_cols; ++c) {
    const arma::cx_double v = V[c];
    for (arma::uword k = Ybus.col_ptrs[c]; k < Ybus.col_ptrs[c + 1]; ++k) {
      Scalc[Ybus.row_indices[k]] += Ybus.values[k] * v;
    }
  }
  // Overwriting in place works because entry i needs only its own current.
  for (arma::uword i = 0; i < Scalc.n_elem; ++i) Scalc[i] = V[i] * std::conj(Scalc[i]);
  computeSpecified(S0, I0, Y0, Vm);
}

void PowerMismatch::computeSpecified(const arma::cx_vec& S0, const arma::cx_vec& I0,
                                     const arma::cx_vec& Y0, const arma::vec& Vm) {
  for (arma::uword i = 0; i < Sspec.n_elem; ++i) {
    // With S0 = -1, I0 = 0, Y0 = 0.1j and Vm = 2 this gives -1 - 0.4j.
    Sspec[i] = S0[i] + std::conj(I0[i] + Y0[i] * Vm[i]) * Vm[i];
  }
}

double PowerMismatch::mismatch(const arma::uvec& pvpq, const arma::uvec& pq) {
  const arma::uword npvpq = pvpq.n_elem;
  f.set_size(npvpq + pq.n_elem);
  for (arma::uword k = 0; k < npvpq; ++k) f[k] = (Scalc[pvpq[k]] - Sspec[pvpq[k]]).real();
  for (arma::uword k = 0; k < pq.n_elem; ++k) f[npvpq + k] = (Scalc[pq[k]] - Sspec[pq[k]]).imag();
  return infinityNorm(f.memptr(), f.n_elem);
}

double infinityNorm(const double* values, arma::uword n) {
  double norm = 0.0;
  for (arma::uword i = 0; i < n; ++i) {
    const double a = std::abs(values[i]);
    // A NaN fails the comparison below, so without this exit it would be skipped and the norm
    // could look converged.
    if (std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    if (a > norm) norm = a;
  }
  return norm;
}

}  // namespace tarvik
