#pragma once

#include <armadillo>
#include <cstdint>

#include "numeric/injection_data.h"

namespace tarvik {

// The load block of a numeric circuit: loads, external grids and power-electronic injections, each
// as the three parts of the ZIP model in MW and MVAr. Loads are consumption: summed as bus
// injections they enter with a negative sign.
struct LoadData : InjectionData {
  // Whether a row takes its device's cost (loads) or keeps the block's (external grids and
  // power-electronic injections).
  enum class Cost { FromDevice, None };

  arma::uvec original_indices;
  arma::cx_vec S;  // constant power
  arma::cx_vec I;  // constant current
  arma::cx_vec Y;  // constant admittance
  arma::vec cost;

  LoadData(uint64_t nload, uint64_t nbus);
  LoadData(uint64_t nload, uint64_t nbus, const arma::uvec& original_indices);

  void setPAt(uint64_t index, double load_p);
  void setQAt(uint64_t index, double load_q);
  // Whole real (imaginary) parts of S; val must have nelm entries.
  void setP(const arma::vec& val);
  void setQ(const arma::vec& val);
  arma::vec getP() const;
  arma::vec getQ() const;

  // Per bus. as_injection true: -C * (S o active), the loads as bus injections (the form every
  // injection sum uses); false: C * S, the consumption of every entry whether active or not.
  arma::cx_vec Sbus(bool as_injection) const;
  arma::cx_vec getIbus(bool as_injection) const;
  arma::cx_vec getYbus(bool as_injection) const;

  LoadData slice(const arma::uvec& entry_positions, const arma::uvec& bus_positions) const;
};

}  // namespace tarvik
