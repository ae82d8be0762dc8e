#include "model/upfc.h"

#include <utility>

namespace tarvik {

Upfc::Upfc(std::string uuid, std::string secondary_id, std::string name,
           const NodePtr& calc_node_from, const NodePtr& calc_node_to,
           std::shared_ptr<ConnectivityNode> cn_from, std::shared_ptr<ConnectivityNode> cn_to,
           uint64_t time_steps, arma::uword active_default, double rate, double contingency_rate,
           arma::uword monitor_loading_default, arma::uword monitor_contingency_default, double r,
           double x, double r0, double x0, double r2, double x2,
           double bridge_max_power_transfer, double Vfset, double vf_min, double vf_max,
           double beq, double beq_min, double beq_max, double tap_phase, double tap_phase_min,
           double tap_phase_max, double tap_module, double tap_module_min, double tap_module_max,
           double Ptset, double Qtset, BranchControlModes control_mode,
           PhasesConnection phase_connection_from, PhasesConnection phase_connection_to)
    : BranchDevice(std::move(uuid), std::move(secondary_id), std::move(name), calc_node_from,
                   calc_node_to, std::move(cn_from), std::move(cn_to), time_steps,
                   active_default, rate, contingency_rate, monitor_loading_default,
                   monitor_contingency_default, phase_connection_from, phase_connection_to),
      SeriesImpedances(r, x, r0, x0, r2, x2),
      ShuntAdmittances(0.0, 0.0, 0.0, 0.0, 0.0, 0.0),
      TapLimits(tap_phase_min, tap_phase_max, tap_module_min, tap_module_max),
      bridge_max_power_transfer(bridge_max_power_transfer),
      Vfset(time_steps, Vfset),
      vf_min(vf_min),
      vf_max(vf_max),
      beq(time_steps, beq),
      beq_min(beq_min),
      beq_max(beq_max),
      tap_phase(time_steps, tap_phase),
      tap_module(time_steps, tap_module),
      Ptset(time_steps, Ptset),
      Qtset(time_steps, Qtset),
      control_mode(time_steps, control_mode) {}

Upfc::Upfc(uint64_t time_steps)
    : Upfc("", "", "", nullptr, nullptr, nullptr, nullptr, time_steps, 1, kDefaultRate,
           kDefaultRate, 1, 1, 10.0, 10.0, kTinyImpedance, kTinyImpedance, kTinyImpedance,
           kTinyImpedance, 999.0) {}

std::vector<PropertyDescriptor> Upfc::getProperties() {
  auto list = BranchDevice::getProperties();
  list.emplace_back(&bridge_max_power_transfer, "bridge_max_power_transfer",
                    "bridge_max_power_transfer", "MW", "Bridge maximum transfer");
  list.emplace_back(&vf_min, "_vf_min", "_vf_min", "p.u.",
                    "Minimum voltage set point at the 'from' side");
  list.emplace_back(&vf_max, "_vf_max", "_vf_max", "p.u.",
                    "Maximum voltage set point at the 'from' side");
  list.emplace_back(&beq_min, "beq_min", "beq_min", "p.u.", "Minimum equivalent susceptance");
  list.emplace_back(&beq_max, "beq_max", "beq_max", "p.u.", "Maximum equivalent susceptance");
  list.emplace_back(&tap_phase_min, "phase_min", "phase_min", "rad.",
                    "Minimum phase shifter angle");
  list.emplace_back(&tap_phase_max, "phase_max", "phase_max", "rad.",
                    "Maximum phase shifter angle");
  list.emplace_back(&tap_module_min, "tap_min", "tap_min", "p.u.", "Tap minimum value");
  list.emplace_back(&tap_module_max, "tap_max", "tap_max", "p.u.", "Tap maximum value");
  return list;
}

void Upfc::resample(const arma::uvec& indices) {
  BranchDevice::resample(indices);
  resampleEach(indices, beq, Ptset, Qtset, Vfset, tap_phase, tap_module, control_mode);
}

void Upfc::resize(uint64_t n) {
  BranchDevice::resize(n);
  resizeEach(n, beq, Ptset, Qtset, Vfset, tap_phase, tap_module, control_mode);
}

}  // namespace tarvik
