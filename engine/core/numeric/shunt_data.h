#pragma once

#include <armadillo>
#include <complex>
#include <cstdint>

#include "numeric/injection_data.h"

namespace tarvik {

// The shunt block of a numeric circuit: capacitors, then capacitor banks, each a shunt admittance
// G + jB as the device gives it at the compiled step.
struct ShuntData : InjectionData {
  arma::uvec original_indices;
  arma::cx_vec S;   // G + jB
  arma::vec Bmin;   // susceptance limits
  arma::vec Bmax;
  arma::uvec controllable;  // 1 when the optimal power flow may move the shunt's reactive power

  ShuntData(uint64_t nshunt, uint64_t nbus);
  ShuntData(uint64_t nshunt, uint64_t nbus, const arma::uvec& original_indices);

  void setYshAt(uint64_t index, std::complex<double> admittance);
  // Whole real (imaginary) parts of S; val must have nelm entries.
  void setP(const arma::vec& val);
  void setQ(const arma::vec& val);

  // Per bus: C * (S o active).
  arma::cx_vec getYbus() const;

  ShuntData slice(const arma::uvec& entry_positions, const arma::uvec& bus_positions) const;
};

}  // namespace tarvik
