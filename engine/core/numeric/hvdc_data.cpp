// The HVDC block and the flows of its links. A link in service carries, in MW,
//   P = Pset                                           (fixed power)
//   P = clamp(Pset + k (theta_f - theta_t) in deg, -rate, rate)   (angle droop, k in MW/deg)
// from the from bus towards the to bus; the current is taken at the sending end,
// I = |P| / (vset_s Vn_s) with the set point (p.u.) and nominal voltage (kV) of that end, and
// the losses I^2 r are borne by the receiving end. As bus injections: Pf = -P and
// Pt = P - losses for P > 0, Pf = -P - losses and Pt = P for P < 0; divided by Sbase.
#include "numeric/hvdc_data.h"

#include <algorithm>
#include <array>

#include "common/assert.h"
#include "common/utils.h"
#include "numeric/column_helpers.h"
#include "numeric/element_selection.h"

namespace tarvik {

namespace {

// Every per-link real column, for the construction defaults and for slicing.
constexpr std::array<arma::vec HvdcData::*, 9> kHvdcZeroColumns{
    &HvdcData::rates,  &HvdcData::contingency_rates, &HvdcData::r,      &HvdcData::angle_droop,
    &HvdcData::Pset,   &HvdcData::Qmin_f,            &HvdcData::Qmax_f, &HvdcData::Qmin_t,
    &HvdcData::Qmax_t};

constexpr std::array<arma::vec HvdcData::*, 4> kHvdcUnitColumns{&HvdcData::vset_f, &HvdcData::vset_t,
                                                                &HvdcData::Vnf, &HvdcData::Vnt};

}  // namespace

HvdcFlows::HvdcFlows(uint64_t nbus, uint64_t nhvdc)
    : Pbus(nbus, arma::fill::zeros),
      losses(nhvdc, arma::fill::zeros),
      loading(nhvdc, arma::fill::zeros),
      Pf(nhvdc, arma::fill::zeros),
      Pt(nhvdc, arma::fill::zeros) {}

HvdcData::HvdcData(uint64_t nhvdc, uint64_t nbus_) : HvdcData(nhvdc, nbus_, makeIndexColumn(nhvdc)) {}

HvdcData::HvdcData(uint64_t nhvdc, uint64_t nbus_, const arma::uvec& original_indices_)
    : nbus(nbus_),
      nelm(nhvdc),
      original_indices(original_indices_),
      names(nhvdc),
      uuids(nhvdc),
      active(nhvdc, arma::fill::ones),
      control_mode(nhvdc, static_cast<HvdcControlMode>(0)),
      dispatchable(nhvdc, arma::fill::ones),
      F(nhvdc, arma::fill::zeros),
      T(nhvdc, arma::fill::zeros),
      Cf(nhvdc, nbus_),
      Ct(nhvdc, nbus_) {
  checkOriginalIndices("HvdcData", original_indices, nhvdc);
  for (auto column : kHvdcZeroColumns) (this->*column).zeros(nhvdc);
  for (auto column : kHvdcUnitColumns) (this->*column).ones(nhvdc);
}

void HvdcData::setNameAt(uint64_t index, const std::string& val) { elementAt(names, index) = val; }
void HvdcData::setActiveAt(uint64_t index, uint64_t val) { elementAt(active, index) = val; }
void HvdcData::setRateAt(uint64_t index, double val) { elementAt(rates, index) = val; }
void HvdcData::setVsetFAt(uint64_t index, double val) { elementAt(vset_f, index) = val; }
void HvdcData::setVsetTAt(uint64_t index, double val) { elementAt(vset_t, index) = val; }
void HvdcData::setQminFAt(uint64_t index, double val) { elementAt(Qmin_f, index) = val; }
void HvdcData::setQmaxFAt(uint64_t index, double val) { elementAt(Qmax_f, index) = val; }
void HvdcData::setQminTAt(uint64_t index, double val) { elementAt(Qmin_t, index) = val; }
void HvdcData::setQmaxTAt(uint64_t index, double val) { elementAt(Qmax_t, index) = val; }
void HvdcData::setCfValue(uint64_t row, uint64_t col, arma::uword val) { setSparseValue(Cf, row, col, val); }
void HvdcData::setCtValue(uint64_t row, uint64_t col, int32_t val) {
  setSparseValue(Ct, row, col, connectionValue(val));
}
uint64_t HvdcData::getFAt(uint64_t index) const { return elementAt(F, index); }
uint64_t HvdcData::getTAt(uint64_t index) const { return elementAt(T, index); }

HvdcFlows HvdcData::computeFlows(double Sbase, const arma::vec& angles) const {
  HvdcFlows flows(nbus, nelm);
  for (arma::uword i = 0; i < nelm; ++i) {
    if (active[i] == 0) continue;
    const arma::uword f = F[i], t = T[i];
    if (f >= nbus || t >= nbus || f >= angles.n_elem || t >= angles.n_elem)
      throw std::out_of_range("HVDC link " + std::to_string(i) + " refers to a bus outside the angle column");

    double P = 0.0;  // MW
    if (control_mode[i] == HvdcControlMode::HvdcControlPfix) {
      P = Pset[i];
    } else if (control_mode[i] == HvdcControlMode::HvdcControlAngleDroop) {
      P = Pset[i] + angle_droop[i] * radToDeg(angles[f] - angles[t]);
      P = std::max(std::min(P, rates[i]), -rates[i]);
      flows.recompute = 1;
    }

    // The current is taken at the sending end; the receiving end bears the losses.
    double losses = 0.0, Pf = 0.0, Pt = 0.0;
    if (P > 0.0) {
      const double I = P / (vset_f[i] * Vnf[i]);
      losses = I * r[i] * I;
      Pf = -P;
      Pt = P - losses;
    } else if (P < 0.0) {
      const double I = P / (Vnt[i] * vset_t[i]);
      losses = I * r[i] * I;
      Pf = -P - losses;
      Pt = P;
    }
    flows.loading[i] = Pf / rates[i];
    flows.Pbus[f] += Pf / Sbase;
    flows.Pbus[t] += Pt / Sbase;
    flows.Pf[i] = Pf / Sbase;
    flows.Pt[i] = Pt / Sbase;
    flows.losses[i] = losses / Sbase;
  }
  return flows;
}

arma::cx_vec HvdcData::Pbus(double Sbase, const arma::vec& angles) const {
  const arma::vec p = computeFlows(Sbase, angles).Pbus;
  return arma::cx_vec(p, arma::vec(p.n_elem, arma::fill::zeros));
}

arma::vec HvdcData::Qmax_bus_f() const { return multiplyTransposed(Cf, masked(Qmax_f, active)); }
arma::vec HvdcData::Qmax_bus_t() const { return multiplyTransposed(Ct, masked(Qmax_t, active)); }
arma::vec HvdcData::Qmin_bus_f() const { return multiplyTransposed(Cf, masked(Qmin_f, active)); }
arma::vec HvdcData::Qmin_bus_t() const { return multiplyTransposed(Ct, masked(Qmin_t, active)); }

arma::uvec HvdcData::getIslandIndices(const arma::uvec& bus_positions) const {
  return selectBranchIndices(Cf, Ct, bus_positions, active);
}

HvdcData HvdcData::slice(const arma::uvec& link_positions, const arma::uvec& bus_positions) const {
  checkPositions(link_positions, nelm);
  HvdcData out(link_positions.n_elem, bus_positions.n_elem, link_positions);
  out.names = pick(names, link_positions);
  out.active = pick(active, link_positions);
  out.dispatchable = pick(dispatchable, link_positions);
  out.control_mode = pick(control_mode, link_positions);
  for (auto column : kHvdcZeroColumns) out.*column = pick(this->*column, link_positions);
  for (auto column : kHvdcUnitColumns) out.*column = pick(this->*column, link_positions);
  out.Cf = subMatrix(Cf, link_positions, bus_positions);
  out.Ct = subMatrix(Ct, link_positions, bus_positions);
  out.F = rowColumnPositions(out.Cf);
  out.T = rowColumnPositions(out.Ct);
  return out;
}

}  // namespace tarvik
