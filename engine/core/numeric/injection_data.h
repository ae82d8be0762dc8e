#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/sparse_helpers.h"

namespace tarvik {

// What the load, shunt, generator and battery blocks share: one entry per element attached to one
// bus, the active flags and the bus-by-element connection matrix C.
struct InjectionData {
  uint64_t nelm = 0;
  std::vector<std::string> names;
  std::vector<std::string> uuids;
  arma::uvec active;
  UwordSpMat C;  // buses by elements: (bus, element) = 1

  InjectionData(uint64_t nelm, uint64_t nbus);

  uint64_t busCount() const { return C.n_rows; }

  // Per-element writes; positions at or beyond nelm (or the bus count) throw std::out_of_range.
  void setNameAt(uint64_t index, const std::string& name);
  void setActiveAt(uint64_t index, uint64_t active);
  void setConnectivityValue(uint64_t row, uint64_t col, arma::uword value);

  // Replaces the whole active column; it must have nelm entries.
  void setActive(const arma::uvec& value);

  // Per element, the bus row of its entry in C (the last one when several, 0 when none).
  arma::uvec get_calc_node_indices() const;

  // The active elements attached to one of the buses, ascending.
  arma::uvec getIslandIndices(const arma::uvec& bus_positions) const;

 protected:
  // Copies names, active and the cut C of the given elements into `out`, which is sized already.
  void sliceInto(InjectionData& out, const arma::uvec& entry_positions, const arma::uvec& bus_positions) const;
};

}  // namespace tarvik
