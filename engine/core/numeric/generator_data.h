#pragma once

#include <armadillo>
#include <cstdint>

#include "numeric/injection_data.h"

namespace tarvik {

// The generator block of a numeric circuit; powers in MW and MVAr, impedances in p.u.
struct GeneratorData : InjectionData {
  arma::uvec original_idx;
  arma::uvec controllable;  // 1 when the unit controls its bus voltage
  arma::uvec dispatchable;  // 1 when the optimal power flow may change its output
  arma::vec availability;
  arma::vec Pmax;
  arma::vec Pmin;
  arma::vec installed_power;  // MVA
  arma::vec P;
  arma::vec Q;
  arma::vec vset;
  arma::vec Qmin;
  arma::vec Qmax;
  arma::vec r, r0, r2;
  arma::vec x, x0, x2;
  arma::vec cost_a;  // quadratic
  arma::vec cost_b;  // linear
  arma::vec cost_c;  // constant
  arma::vec startup_cost, shutdown_cost;
  arma::vec ramp_up, ramp_down;
  arma::vec min_time_on, min_time_off;

  GeneratorData(uint64_t ngen, uint64_t nbus);
  GeneratorData(uint64_t ngen, uint64_t nbus, const arma::uvec& original_idx);

  // Per-element writes; positions at or beyond nelm throw std::out_of_range.
  void setControllableAt(uint64_t index, uint64_t controllable);
  void setPAt(uint64_t index, double p);
  void setQAt(uint64_t index, double pf);
  void setVsetAt(uint64_t index, double value);
  void setPminAt(uint64_t index, double val);
  void setPmaxAt(uint64_t index, double val);
  void setQminAt(uint64_t index, double qmin);
  void setQmaxAt(uint64_t index, double qmax);
  uint64_t getDispatchableAt(uint64_t index) const;

  // Whole columns; each must have nelm entries.
  void setP(const arma::vec& value);
  void setQ(const arma::vec& value);
  void setVset(const arma::vec& value);

  // (P + jQ) o active, per element.
  arma::cx_vec S() const;
  // Per bus: C * S().
  arma::cx_vec Sbus() const;
  // Per bus: C * (P o active).
  arma::vec getPbus() const;
  // Per bus: C * (Qmax o active) and C * (Qmin o active).
  arma::vec Qmax_bus() const;
  arma::vec Qmin_bus() const;

  // active / z per element, z of sequence 0, 1 or 2 (other values throw std::runtime_error).
  arma::cx_vec getSequenceAdmittance(int sequence) const;
  arma::cx_vec getSequenceYbus(int sequence) const;

  // a p^2 + b p + c per element; per unit of power: a p + b, plus c / p where p is not 0.
  arma::vec getCost(const arma::vec& P, bool per_unit_of_power) const;

  GeneratorData slice(const arma::uvec& entry_positions, const arma::uvec& bus_positions) const;

 protected:
  void sliceGeneratorInto(GeneratorData& out, const arma::uvec& entry_positions,
                          const arma::uvec& bus_positions) const;
};

// The battery block: a generator block with the stored-energy columns.
struct BatteryData : GeneratorData {
  arma::vec efficiency;         // discharge efficiency
  arma::vec charge_efficiency;  // energy stored per unit drawn from the grid
  arma::vec Emax;
  arma::vec Emin;

  BatteryData(uint64_t nbatt, uint64_t nbus);
  BatteryData(uint64_t nbatt, uint64_t nbus, const arma::uvec& original_idx);

  BatteryData slice(const arma::uvec& entry_positions, const arma::uvec& bus_positions) const;
};

}  // namespace tarvik
