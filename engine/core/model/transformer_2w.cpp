/*
 * Models a two-winding transformer as a series impedance with a shunt admittance and two winding
 * voltages. The shorter constructors lead to the first one, which sets the voltages and sequence
 * values. The methods share V_high and V_low: the node-based setters write them, getVirtualTapsFor
 * compares them with node voltages, and fillDesignProperties uses them as base voltages. That
 * method also reads the rate at step 0, so set the rate and both voltages before calling it.
 */
#include "model/transformer_2w.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>

#include "model/calculation_node.h"

namespace tarvik {

namespace {

// 1 / (re + j im) by Smith's method (no overflow for large parts); 0 for 0, NaN for NaN.
std::pair<double, double> reciprocal(double re, double im) {
  if (std::isnan(re) || std::isnan(im)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  // Zero has to be caught before the division, where 0 / 0 would give NaN. fillDesignProperties
  // relies on this result when it has no shunt to convert.
  if (re == 0.0 && im == 0.0) return {0.0, 0.0};
  if (std::abs(re) >= std::abs(im)) {
    const double ratio = im / re;
    const double den = re + im * ratio;
    return {1.0 / den, -ratio / den};
  }
  // Dividing by the larger part keeps the ratio between -1 and 1. For 3 + j 4 the ratio is 0.75
  // and den is 6.25, which gives 0.12 and -0.16.
  const double ratio = re / im;
  const double den = re * ratio + im;
  return {ratio / den, -1.0 / den};
}

}  // namespace

Transformer2W::Transformer2W(BranchArgs args, const Voltages& voltages,
                             const SeriesImpedances& impedances,
                             const ShuntAdmittances& admittances)
    : SeriesReactance(std::move(args), impedances),
      ShuntAdmittances(admittances),
      V_high(voltages.V_high),
      V_low(voltages.V_low) {}

Transformer2W::Transformer2W(std::string uuid, std::string secondary_id, std::string name,
                             uint64_t time_steps)
    : Transformer2W(BranchArgs{.uuid = std::move(uuid),
                               .secondary_id = std::move(secondary_id),
                               .name = std::move(name),
                               .time_steps = time_steps},
                    Voltages{}, SeriesImpedances::uniform(kTinyImpedance),
                    ShuntAdmittances::uniform(kTinyImpedance)) {}

Transformer2W::Transformer2W(uint64_t time_steps) : Transformer2W("", "", "", time_steps) {}

std::vector<PropertyDescriptor> Transformer2W::getProperties() {
  auto list = SeriesReactance::getProperties();
  list.emplace_back(&g, "g", "g", "p.u.", "total conductance");
  list.emplace_back(&b, "b", "b", "p.u.", "total susceptance");
  list.emplace_back(&g0, "g0", "g0", "p.u.", "total conductance");
  list.emplace_back(&b0, "b0", "b0", "p.u.", "total susceptance");
  list.emplace_back(&g2, "g2", "g2", "p.u.", "total conductance");
  list.emplace_back(&b2, "b2", "b2", "p.u.", "total susceptance");
  list.emplace_back(&V_high, "Vhigh", "Vhigh", "kV", "Higher nominal voltage");
  list.emplace_back(&V_low, "Vlow", "Vlow", "kV", "Lower nominal voltage");
  list.emplace_back(&magnetizing_g, "magnetizing_g", "magnetizing_g", "p.u.",
                    "magnetising conductance at the from node");
  list.emplace_back(&magnetizing_b, "magnetizing_b", "magnetizing_b", "p.u.",
                    "magnetising susceptance at the from node");
  return list;
}

// The limits are not fields of this class, so a derived class passes the addresses of its own.
void Transformer2W::appendPhaseLimitRows(std::vector<PropertyDescriptor>& list, double* min,
                                         double* max) {
  list.emplace_back(min, "phase_min", "phase_min", "rad.", "Minimum phase shifter angle");
  list.emplace_back(max, "phase_max", "phase_max", "rad.", "Maximum phase shifter angle");
}

void Transformer2W::appendTapModuleLimitRows(std::vector<PropertyDescriptor>& list, double* min,
                                             double* max) {
  list.emplace_back(min, "tap_min", "tap_min", "p.u.", "Tap minimum value");
  list.emplace_back(max, "tap_max", "tap_max", "p.u.", "Tap maximum value");
}

std::pair<double, double> Transformer2W::getVirtualTapsFor(double vf, double vt) const {
  // With V_high 132, V_low 33, vf 132 and vt 30, the distance to V_high is 0 at the from end and
  // 102 at the to end. The high winding is then at the from end and the taps are 1.0 and 1.1.
  const bool high_at_from = std::abs(V_high - vt) > std::abs(V_high - vf);
  const double winding_from = high_at_from ? V_high : V_low;
  const double winding_to = high_at_from ? V_low : V_high;
  const auto tap = [](double winding, double node) {
    // A node voltage that is negative or NaN also fails this test and gives a tap of 1.
    const double value = node > 0.0 ? winding / node : 1.0;
    return value == 0.0 ? 1.0 : value;
  };
  return {tap(winding_from, vf), tap(winding_to, vt)};
}

void Transformer2W::setVHighFromNodes() {
  const auto [from, to] = requireNodesAt(0);
  V_high = std::max(from.getNominalVoltage(), to.getNominalVoltage());
}

void Transformer2W::setVLowFromNodes() {
  const auto [from, to] = requireNodesAt(0);
  V_low = std::min(from.getNominalVoltage(), to.getNominalVoltage());
}

void Transformer2W::fillDesignProperties(double Pcu, double Pfe, double I0, double Vsc,
                                         double Sbase, double GR_hv1) {
  const double Sn = rates.getAt(0);
  const auto refuse = [this](const std::string& why) {
    throw std::invalid_argument("Transformer " + getName() + " (" + getUuid() +
                                "): fill_design_properties " + why);
  };
  for (const double value : {Pcu, Pfe, I0, Vsc, Sbase, GR_hv1})
    if (!std::isfinite(value)) refuse("takes finite values only");
  // Written as !(Sn > 0.0) so that NaN is refused too. The checks all run before the first write,
  // so a refused call leaves r, x, g and b unchanged.
  if (!(Sn > 0.0) || !std::isfinite(Sn)) refuse("needs a positive rate, not " + std::to_string(Sn));
  if (!(Sbase > 0.0)) refuse("needs a positive Sbase, not " + std::to_string(Sbase));
  if (!(V_low > 0.0) || !(V_high > 0.0) || !std::isfinite(V_low) || !std::isfinite(V_high))
    refuse("needs positive winding voltages, not " + std::to_string(V_high) + " and " +
           std::to_string(V_low));

  const double zsc = Vsc / 100.0;
  const double rsc = Pcu / 1000.0 / Sn;
  // With Vsc 10, Pcu 3000 and Sn 50, zsc is 0.1 and rsc is 0.06, so xsc is 0.08. The guard gives 0
  // when rsc exceeds zsc, where the root could be NaN.
  const double xsc = zsc > rsc ? std::sqrt(zsc * zsc - rsc * rsc) : 0.0;

  double rm = 0.0;
  double xm = 0.0;
  // Unless both no-load values and q are positive, rm and xm stay 0, and reciprocal turns them
  // into g = 0 and b = 0.
  if (Pfe > 0.0 && I0 > 0.0) {
    const double rfe = Sn / (Pfe / 1000.0);
    const double zm = 1.0 / (I0 / 100.0);
    const double q = 1.0 / (zm * zm) - 1.0 / (rfe * rfe);
    if (q > 0.0) {
      xm = 1.0 / std::sqrt(q);
      rm = std::sqrt(xm * xm - zm * zm);
    }
  }

  // Each winding's share of a value is moved from the machine base to the system base.
  const double zl = V_low * V_low / Sn;
  const double zl_base = V_low * V_low / Sbase;
  const double zh = V_high * V_high / Sn;
  const double zh_base = V_high * V_high / Sbase;
  // Both zl / zl_base and zh / zh_base come to Sbase / Sn. With Sn 50 and Sbase 100 a value
  // doubles, so an rsc of 0.06 ends as r = 0.12.
  const auto toSystemBase = [&](double z) {
    return (1.0 - GR_hv1) * z * zl / zl_base + GR_hv1 * z * zh / zh_base;
  };

  // Only the positive sequence is written; the zero and negative sequence values stay as they
  // were.
  r = toSystemBase(rsc);
  x = toSystemBase(xsc);
  std::tie(g, b) = reciprocal(toSystemBase(rm), toSystemBase(xm));
}

}  // namespace tarvik
