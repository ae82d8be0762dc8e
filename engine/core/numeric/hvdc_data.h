#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "model/enums.h"
#include "numeric/sparse_helpers.h"

namespace tarvik {

// Bus injections and per-link flows of the HVDC links for given bus angles, per unit.
struct HvdcFlows {
  arma::vec Pbus;     // per bus: injection from all links
  arma::vec losses;   // per link
  arma::vec loading;  // per link: Pf / rate, signed, from the values in MW
  arma::vec Pf;       // per link: injected at the from bus
  arma::vec Pt;       // per link: injected at the to bus
  // Non-zero when the flows depend on the bus angles (an active link in angle droop), so the
  // power flow recomputes them from the solved angles.
  uint64_t recompute = 0;

  HvdcFlows(uint64_t nbus, uint64_t nhvdc);
};

// The HVDC-link block of a numeric circuit. Links act on the grid as active-power injections at
// their two end buses; Pset and rates in MW, nominal voltages in kV.
struct HvdcData {
  uint64_t nbus = 0;
  uint64_t nelm = 0;
  arma::uvec original_indices;
  std::vector<std::string> names;
  std::vector<std::string> uuids;
  arma::uvec active;
  arma::vec rates;
  arma::vec contingency_rates;
  arma::vec r;
  arma::vec angle_droop;  // MW per degree
  arma::vec Pset;         // MW, positive from the F end to the T end
  std::vector<HvdcControlMode> control_mode;  // 0: no mode
  arma::uvec dispatchable;
  arma::uvec F;
  arma::uvec T;
  arma::vec vset_f;
  arma::vec vset_t;
  arma::vec Vnf;
  arma::vec Vnt;
  arma::vec Qmin_f;
  arma::vec Qmax_f;
  arma::vec Qmin_t;
  arma::vec Qmax_t;
  UwordSpMat Cf;  // links by buses
  UwordSpMat Ct;

  HvdcData(uint64_t nhvdc, uint64_t nbus);
  HvdcData(uint64_t nhvdc, uint64_t nbus, const arma::uvec& original_indices);

  // Per-link writes; positions at or beyond nelm (or the bus count) throw std::out_of_range.
  void setNameAt(uint64_t index, const std::string& val);
  void setActiveAt(uint64_t index, uint64_t val);
  void setRateAt(uint64_t index, double val);
  void setVsetFAt(uint64_t index, double val);
  void setVsetTAt(uint64_t index, double val);
  void setQminFAt(uint64_t index, double val);
  void setQmaxFAt(uint64_t index, double val);
  void setQminTAt(uint64_t index, double val);
  void setQmaxTAt(uint64_t index, double val);
  // Matrix entries only: F and T are not changed. A negative Ct value throws std::invalid_argument.
  void setCfValue(uint64_t row, uint64_t col, arma::uword val);
  void setCtValue(uint64_t row, uint64_t col, int32_t val);
  uint64_t getFAt(uint64_t index) const;
  uint64_t getTAt(uint64_t index) const;

  // Flows for the bus angles (rad, one per bus). The bus positions of every active link must lie
  // inside the block and the angle column (std::out_of_range otherwise).
  HvdcFlows computeFlows(double Sbase, const arma::vec& angles) const;
  // computeFlows(...).Pbus as complex values.
  arma::cx_vec Pbus(double Sbase, const arma::vec& angles) const;

  // Per bus, the sum of the limits of the active link ends attached to it.
  arma::vec Qmax_bus_f() const;
  arma::vec Qmax_bus_t() const;
  arma::vec Qmin_bus_f() const;
  arma::vec Qmin_bus_t() const;

  arma::uvec getIslandIndices(const arma::uvec& bus_positions) const;
  HvdcData slice(const arma::uvec& link_positions, const arma::uvec& bus_positions) const;
};

}  // namespace tarvik
