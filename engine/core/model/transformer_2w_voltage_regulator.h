#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/transformer_2w.h"

namespace tarvik {

// A two-winding transformer that controls its tap module, with a from-side voltage set point and
// a control mode per time step.
class Transformer2WVoltageRegulator : public Transformer2W {
 public:
  Transformer2WVoltageRegulator(std::string uuid, std::string secondary_id, std::string name,
                                const NodePtr& calc_node_from, const NodePtr& calc_node_to,
                                std::shared_ptr<ConnectivityNode> cn_from,
                                std::shared_ptr<ConnectivityNode> cn_to, uint64_t time_steps,
                                arma::uword active_default, double rate, double contingency_rate,
                                arma::uword monitor_loading_default,
                                arma::uword monitor_contingency_default, double V_high,
                                double V_low, double r, double x, double g, double b, double r0,
                                double x0, double g0, double b0, double r2, double x2, double g2,
                                double b2, double tap_module, double tap_module_min,
                                double tap_module_max, BranchControlModes control_mode,
                                double Vfset, PhasesConnection phase_connection_from,
                                PhasesConnection phase_connection_to);
  // Model readers: tap module 1 within +-6.28, Vfset 1, Fixed, the Transformer2W defaults.
  explicit Transformer2WVoltageRegulator(uint64_t time_steps);
  ~Transformer2WVoltageRegulator() override = default;

  static DeviceType getDeviceType() { return DeviceTypeTransformer2WVoltageRegulator; }
  std::vector<PropertyDescriptor> getProperties() override;
  void resample(const arma::uvec& indices) override;
  void resize(uint64_t n) override;

  TARVIK_SERIES_MEMBER(double, tap_module, TapModule)
  TARVIK_SERIES_MEMBER(double, Vfset, Vmfset)
  TARVIK_PROFILE_MEMBER(BranchControlModes, control_mode, ControlMode)

  double getTapModuleMin() const { return tap_module_min; }
  void setTapModuleMin(double value) { tap_module_min = value; }
  double getTapModuleMax() const { return tap_module_max; }
  void setTapModuleMax(double value) { tap_module_max = value; }

 private:
  Profile<double> tap_module;  // p.u.
  double tap_module_min;       // p.u.
  double tap_module_max;       // p.u.
  Profile<double> Vfset;       // p.u.
  Profile<BranchControlModes> control_mode;
};

}  // namespace tarvik
