#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/transformer_2w.h"

namespace tarvik {

// A two-winding transformer that controls its phase shift, with a from-side active-power set
// point and a control mode per time step.
class Transformer2WPhaseShifter : public Transformer2W {
 public:
  Transformer2WPhaseShifter(std::string uuid, std::string secondary_id, std::string name,
                            const NodePtr& calc_node_from, const NodePtr& calc_node_to,
                            std::shared_ptr<ConnectivityNode> cn_from,
                            std::shared_ptr<ConnectivityNode> cn_to, uint64_t time_steps,
                            arma::uword active_default, double rate, double contingency_rate,
                            arma::uword monitor_loading_default,
                            arma::uword monitor_contingency_default, double V_high, double V_low,
                            double r, double x, double g, double b, double r0, double x0,
                            double g0, double b0, double r2, double x2, double g2, double b2,
                            double tap_phase, double tap_phase_min, double tap_phase_max,
                            BranchControlModes control_mode, double Pfset,
                            PhasesConnection phase_connection_from,
                            PhasesConnection phase_connection_to);
  // Model readers: no phase shift within +-6.28 rad, Pfset 0, Fixed, the Transformer2W defaults.
  explicit Transformer2WPhaseShifter(uint64_t time_steps);
  ~Transformer2WPhaseShifter() override = default;

  static DeviceType getDeviceType() { return DeviceTypeTransformer2WPhaseShifter; }
  std::vector<PropertyDescriptor> getProperties() override;
  void resample(const arma::uvec& indices) override;
  void resize(uint64_t n) override;

  TARVIK_SERIES_MEMBER(double, tap_phase, TapPhase)
  TARVIK_SERIES_MEMBER(double, Pfset, Pfset)
  TARVIK_PROFILE_MEMBER(BranchControlModes, control_mode, ControlMode)

  double getTapPhaseMin() const { return tap_phase_min; }
  void setTapPhaseMin(double value) { tap_phase_min = value; }
  double getTapPhaseMax() const { return tap_phase_max; }
  void setTapPhaseMax(double value) { tap_phase_max = value; }

 private:
  Profile<double> tap_phase;  // rad
  double tap_phase_min;       // rad
  double tap_phase_max;       // rad
  Profile<double> Pfset;      // MW
  Profile<BranchControlModes> control_mode;
};

}  // namespace tarvik
