#include "model/transformer_2w_full.h"

#include <utility>

namespace tarvik {

Transformer2WFull::Transformer2WFull(
    std::string uuid, std::string secondary_id, std::string name, const NodePtr& calc_node_from,
    const NodePtr& calc_node_to, std::shared_ptr<ConnectivityNode> cn_from,
    std::shared_ptr<ConnectivityNode> cn_to, uint64_t time_steps, arma::uword active_default,
    double rate, double contingency_rate, arma::uword monitor_loading_default,
    arma::uword monitor_contingency_default, double V_high, double V_low, double r, double x,
    double g, double b, double r0, double x0, double g0, double b0, double r2, double x2,
    double g2, double b2, double tap_phase, double tap_phase_min, double tap_phase_max,
    double tap_module, double tap_module_min, double tap_module_max,
    BranchControlModes control_mode, double Pfset, double Vfset,
    PhasesConnection phase_connection_from, PhasesConnection phase_connection_to)
    : Transformer2W(std::move(uuid), std::move(secondary_id), std::move(name), calc_node_from,
                    calc_node_to, std::move(cn_from), std::move(cn_to), time_steps,
                    active_default, rate, contingency_rate, monitor_loading_default,
                    monitor_contingency_default, V_high, V_low, r, x, g, b, r0, x0, g0, b0, r2,
                    x2, g2, b2, phase_connection_from, phase_connection_to),
      TapLimits(tap_phase_min, tap_phase_max, tap_module_min, tap_module_max),
      tap_phase(time_steps, tap_phase),
      tap_module(time_steps, tap_module),
      Vfset(time_steps, Vfset),
      Pfset(time_steps, Pfset),
      control_mode(time_steps, control_mode) {}

// The tap module starts at 1: a module of 0 would put 1/m^2 into the admittances.
Transformer2WFull::Transformer2WFull(uint64_t time_steps)
    : Transformer2W(time_steps),
      TapLimits(-kTapLimit, kTapLimit, -kTapLimit, kTapLimit),
      tap_phase(time_steps, 0.0),
      tap_module(time_steps, 1.0),
      Vfset(time_steps, 1.0),
      Pfset(time_steps, 0.0),
      control_mode(time_steps, Fixed) {}

std::vector<PropertyDescriptor> Transformer2WFull::getProperties() {
  auto list = Transformer2W::getProperties();
  appendPhaseLimitRows(list, &tap_phase_min, &tap_phase_max);
  appendTapModuleLimitRows(list, &tap_module_min, &tap_module_max);
  return list;
}

void Transformer2WFull::resample(const arma::uvec& indices) {
  Transformer2W::resample(indices);
  resampleEach(indices, tap_phase, tap_module, Vfset, Pfset, control_mode);
}

void Transformer2WFull::resize(uint64_t n) {
  Transformer2W::resize(n);
  resizeEach(n, tap_phase, tap_module, Vfset, Pfset, control_mode);
}

}  // namespace tarvik
