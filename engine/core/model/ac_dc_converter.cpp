#include "model/ac_dc_converter.h"

#include <stdexcept>
#include <utility>

#include "model/calculation_node.h"
#include "model/connectivity_node.h"

namespace tarvik {

AcDcConverter::AcDcConverter(
    std::string uuid, std::string secondary_id, std::string name, const NodePtr& calc_node_from,
    const NodePtr& calc_node_to, std::shared_ptr<ConnectivityNode> cn_from,
    std::shared_ptr<ConnectivityNode> cn_to, uint64_t time_steps, arma::uword active_default,
    double rate, double contingency_rate, arma::uword monitor_loading_default,
    arma::uword monitor_contingency_default, double r, double x, double g, double b, double r0,
    double x0, double g0, double b0, double r2, double x2, double g2, double b2,
    double tap_phase, double tap_phase_min, double tap_phase_max, double tap_module,
    double tap_module_min, double tap_module_max, double beq, double beq_min, double beq_max,
    double alpha1, double alpha2, double alpha3, double k, double k_droop, double Pdc_set,
    double Qac_set, double Vac_set, double Vdc_set, BranchControlModes control_mode, double g0sw,
    PhasesConnection phase_connection_from, PhasesConnection phase_connection_to)
    : BranchDevice(std::move(uuid), std::move(secondary_id), std::move(name), calc_node_from,
                   calc_node_to, std::move(cn_from), std::move(cn_to), time_steps,
                   active_default, rate, contingency_rate, monitor_loading_default,
                   monitor_contingency_default, phase_connection_from, phase_connection_to),
      SeriesImpedances(r, x, r0, x0, r2, x2),
      ShuntAdmittances(g, b, g0, b0, g2, b2),
      TapLimits(tap_phase_min, tap_phase_max, tap_module_min, tap_module_max),
      beq(time_steps, beq),
      beq_min(beq_min),
      beq_max(beq_max),
      alpha1(alpha1),
      alpha2(alpha2),
      alpha3(alpha3),
      g0sw(g0sw),
      k(k),
      k_droop(k_droop),
      Pdc_set(time_steps, Pdc_set),
      Qac_set(time_steps, Qac_set),
      Vac_set(time_steps, Vac_set),
      Vdc_set(time_steps, Vdc_set),
      tap_phase(time_steps, tap_phase),
      tap_module(time_steps, tap_module),
      control_mode(time_steps, control_mode) {
  orient();
}

// The tap module starts at 1: a module of 0 would put 1/m^2 into the admittances.
AcDcConverter::AcDcConverter(uint64_t time_steps)
    : AcDcConverter("", "", "", nullptr, nullptr, nullptr, nullptr, time_steps, 1, kDefaultRate,
                    kDefaultRate, 1, 1, kTinyImpedance, kTinyImpedance, kTinyImpedance,
                    kTinyImpedance, kTinyImpedance, kTinyImpedance, kTinyImpedance,
                    kTinyImpedance, kTinyImpedance, kTinyImpedance, kTinyImpedance,
                    kTinyImpedance, 0.0, -kTapLimit, kTapLimit, 1.0, -kTapLimit, kTapLimit, 0.0,
                    -kTapLimit, kTapLimit, 0.0, 0.0, 0.0, 0.866, 1.0, 0.0, 0.0, 1.0, 1.0, Fixed,
                    1e-5, GroundedStar, GroundedStar) {}

void AcDcConverter::orient() {
  if (cn_from && cn_to) {
    if (cn_from->getDc() == cn_to->getDc())
      throw std::runtime_error(
          "AcDcConverters must be connected between a DC and AC connectivity nodes");
    if (!cn_from->getDc()) std::swap(cn_from, cn_to);
  }
  for (uint64_t t = 0; t < time_steps; ++t) {
    const NodePtr from = calc_node_from.getAt(t);
    const NodePtr to = calc_node_to.getAt(t);
    if (!from || !to) continue;
    if (from->getDc() == to->getDc())
      throw std::runtime_error("AcDcConverters must be connected between a DC and AC nodes");
    if (!from->getDc()) {
      calc_node_from.setAt(t, to);
      calc_node_to.setAt(t, from);
    }
  }
}

void AcDcConverter::setAllControlModeFromCode(uint64_t code) {
  control_mode.fill(branchControlModeFromCode(code));
}

std::vector<PropertyDescriptor> AcDcConverter::getProperties() {
  auto list = BranchDevice::getProperties();
  list.emplace_back(&beq_min, "beq_min", "beq_min", "p.u.", "Minimum equivalent susceptance");
  list.emplace_back(&beq_max, "beq_max", "beq_max", "p.u.", "Maximum equivalent susceptance");
  list.emplace_back(&alpha1, "alpha1", "alpha1", "MW/MW^2", "Quadratic loss factor");
  list.emplace_back(&alpha2, "alpha2", "alpha2", "MW/MW", "Linear loss factor");
  list.emplace_back(&alpha3, "alpha3", "alpha3", "MW", "Constant loss factor");
  list.emplace_back(&g0sw, "g0sw", "g0sw", "p.u.", "base switching conductance");
  list.emplace_back(&k, "k", "k", "p.u.", "Converter factor (p.u./p.u.), typically 0.866.");
  list.emplace_back(&k_droop, "k_droop", "k_droop", "p.u.",
                    "Droop Power/Voltage slope (p.u./p.u.)");
  return list;
}

void AcDcConverter::resample(const arma::uvec& indices) {
  BranchDevice::resample(indices);
  resampleEach(indices, beq, Pdc_set, Qac_set, Vac_set, Vdc_set, tap_phase, tap_module,
               control_mode);
}

void AcDcConverter::resize(uint64_t n) {
  BranchDevice::resize(n);
  resizeEach(n, beq, Pdc_set, Qac_set, Vac_set, Vdc_set, tap_phase, tap_module, control_mode);
}

}  // namespace tarvik
