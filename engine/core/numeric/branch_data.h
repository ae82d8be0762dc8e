#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/enums.h"
#include "numeric/sparse_helpers.h"

namespace tarvik {

// Branch-bus incidence: Cf(i, F[i]) = 1 and Ct(i, T[i]) = 1, branches by buses.
struct ConnectivityMatrices {
  UwordSpMat Cf;
  UwordSpMat Ct;
  arma::uvec F;
  arma::uvec T;

  ConnectivityMatrices(uint64_t nbus, uint64_t nbr);

  // The same matrices with every row scaled by its branch's active value, so rows of inactive
  // branches are empty; F and T are kept.
  ConnectivityMatrices getActiveCopy(const arma::uvec& active) const;

  // The given branches between the given buses; F and T become positions within the bus subset.
  ConnectivityMatrices slice(const arma::uvec& branch_positions, const arma::uvec& bus_positions) const;
};

// The branch block of a numeric circuit: every two-ended element of the admittance model (HVDC
// links have their own block). Ratings in MW; impedances in p.u.; Pfset, Qfset, Qtset, Vmfset and Vmtset in p.u.
struct BranchData {
  uint64_t nelm = 0;
  arma::uvec original_indices;
  std::vector<std::string> names;
  std::vector<std::string> uuids;
  arma::uvec active;
  arma::uvec monitored;
  arma::uvec contingency_enabled;
  arma::vec rates;
  arma::vec contingency_rates;
  arma::vec r, r0, r2;
  arma::vec x, x0, x2;
  arma::vec g, g0, g2;
  arma::vec b, b0, b2;
  arma::vec gm, bm;  // magnetising admittance at the from bus, outside the taps (positive and negative sequence)
  arma::vec vtap_f, vtap_t;
  arma::vec tap_module, tap_module_min, tap_module_max;
  arma::vec tap_angle, tap_angle_min, tap_angle_max;  // rad
  arma::vec k;
  arma::vec beq, beq_min, beq_max;
  arma::vec G0sw;
  arma::vec alpha1, alpha2, alpha3;
  arma::vec k_droop;
  arma::vec Pfset;
  arma::vec Qfset;
  arma::vec Qtset;
  arma::vec Vmfset;
  arma::vec Vmtset;  // to-side voltage set point of a tap-module control (k_vt_m); 0: none
  arma::vec overload_cost;
  ConnectivityMatrices connectivity;
  std::vector<DeviceType> device_types;
  std::vector<BranchControlModes> control_modes;
  std::vector<PhasesConnection> connection_from;
  std::vector<PhasesConnection> connection_to;

  BranchData(uint64_t nbr, uint64_t nbus);
  BranchData(uint64_t nbr, uint64_t nbus, const arma::uvec& original_indices);

  uint64_t busCount() const { return connectivity.Cf.n_cols; }
  UwordSpMat& getCf() { return connectivity.Cf; }
  UwordSpMat& getCt() { return connectivity.Ct; }
  arma::uvec& getF() { return connectivity.F; }
  arma::uvec& getT() { return connectivity.T; }
  const UwordSpMat& getCf() const { return connectivity.Cf; }
  const UwordSpMat& getCt() const { return connectivity.Ct; }
  const arma::uvec& getF() const { return connectivity.F; }
  const arma::uvec& getT() const { return connectivity.T; }

  // Per-branch writes; a branch position at or beyond nelm (or a bus position at or beyond the bus
  // count) throws std::out_of_range.
  void setNameAt(uint64_t index, const std::string& branch_name);
  void setActiveAt(uint64_t index, uint64_t branch_active);
  void setRAt(uint64_t index, double val);
  void setXAt(uint64_t index, double val);
  void setGAt(uint64_t index, double val);
  void setBAt(uint64_t index, double val);
  void setVirtualTapFAt(uint64_t index, double val);
  void setVirtualTapTAt(uint64_t index, double val);
  void setTapModuleAt(uint64_t index, double val);
  void setTapAngleAt(uint64_t index, double val);
  void setRateAt(uint64_t index, double val);
  void setContingencyRateAt(uint64_t index, double val);
  // F and T only; the matrices are not touched.
  void setFAt(uint64_t index, uint64_t val);
  void setTAt(uint64_t index, uint64_t val);
  // Cf(row, col) = value and F[row] = col (Ct and T likewise); 0 removes the entry; a negative
  // value throws std::invalid_argument.
  void setCfValue(uint64_t row, uint64_t col, int32_t branch_bus_f);
  void setCtValue(uint64_t row, uint64_t col, int32_t branch_bus_t);
  uint64_t getFAt(uint64_t index) const;
  uint64_t getTAt(uint64_t index) const;

  // Replaces the whole active column; it must have nelm entries.
  void setActive(const arma::uvec& value);

  // (positions with contingency_enabled set, ascending; per branch its place in that list, 0 for
  // branches not in it).
  std::pair<std::vector<uint64_t>, std::vector<uint64_t>> getContingencyIndices() const;
  arma::uvec getMonitoredIndices() const;
  // 1 / (r + jx) per branch.
  arma::cx_vec getSeriesAdmittance() const;
  // tap_module * exp(j tap_angle) per branch.
  arma::cx_vec getComplexTap() const;
  ConnectivityMatrices getActiveConnectivity() const;
  arma::uvec getIslandIndices(const arma::uvec& bus_positions) const;
  BranchData slice(const arma::uvec& branch_positions, const arma::uvec& bus_positions) const;
};

}  // namespace tarvik
