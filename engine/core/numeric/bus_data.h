#pragma once

#include <armadillo>
#include <complex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/enums.h"

namespace tarvik {

// The bus block of a numeric circuit: one entry per bus, held column-wise, in the model's units.
// A bus's position in the block is its index in every other block of the same circuit.
struct BusData {
  uint64_t nelm = 0;
  arma::uvec original_indices;  // position of each bus in the full, unsliced circuit
  std::vector<std::string> names;
  std::vector<std::string> uuids;
  arma::uvec active;
  arma::cx_vec v0;  // initial voltage, set point of voltage-controlled buses (p.u.)
  arma::vec vm_max;
  arma::vec vm_min;
  arma::vec va_max;  // rad
  arma::vec va_min;  // rad
  arma::vec Vnom;    // kV
  std::vector<BusType> types;
  arma::vec installed_power;  // MVA of the generators and batteries at the bus
  arma::uvec area_indices;    // all bits set: no area
  arma::uvec zone_indices;    // all bits set: no zone

  explicit BusData(uint64_t nbus);
  BusData(uint64_t nbus, const arma::uvec& original_indices);

  // Per-bus access; a position at or beyond nelm throws std::out_of_range.
  uint64_t getOriginalIdxAt(uint64_t t) const;
  void setOriginalIdxAt(uint64_t t, uint64_t val);
  std::string getNamesAt(uint64_t t) const;
  void setNamesAt(uint64_t t, const std::string& val);
  uint64_t getActiveAt(uint64_t t) const;
  void setActiveAt(uint64_t t, uint64_t val);
  std::complex<double> getV0At(uint64_t t) const;
  void setV0At(uint64_t t, std::complex<double> val);
  BusType getTypesAt(uint64_t t) const;
  void setTypesAt(uint64_t t, BusType val);
  double getInstalledPowerAt(uint64_t t) const;
  void setInstalledPowerAt(uint64_t t, double val);

  // Replaces the whole active column; it must have nelm entries.
  void setActive(const arma::uvec& value);

  // (true, position) of the first bus whose original index is `value`; (false, 0) when none.
  std::pair<bool, uint64_t> findOriginalIndex(uint64_t value) const;

  std::vector<std::string> getTypeNames() const;

  // The buses at the given positions; their original_indices are those positions.
  BusData slice(const arma::uvec& positions) const;
};

}  // namespace tarvik
