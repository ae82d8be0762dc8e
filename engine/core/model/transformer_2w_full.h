#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/transformer_2w.h"

namespace tarvik {

// A two-winding transformer that controls both its phase shift and its tap module, with from-side
// voltage and active-power set points and a control mode per time step. The windings of the
// three-winding transformer are of this kind.
class Transformer2WFull : public Transformer2W, public TapLimits {
 public:
  Transformer2WFull(std::string uuid, std::string secondary_id, std::string name,
                    const NodePtr& calc_node_from, const NodePtr& calc_node_to,
                    std::shared_ptr<ConnectivityNode> cn_from,
                    std::shared_ptr<ConnectivityNode> cn_to, uint64_t time_steps,
                    arma::uword active_default, double rate, double contingency_rate,
                    arma::uword monitor_loading_default, arma::uword monitor_contingency_default,
                    double V_high, double V_low, double r, double x, double g, double b, double r0,
                    double x0, double g0, double b0, double r2, double x2,
                    double g2 = kTinyImpedance, double b2 = kTinyImpedance, double tap_phase = 0.0,
                    double tap_phase_min = -kTapLimit, double tap_phase_max = kTapLimit,
                    double tap_module = 1.0, double tap_module_min = -kTapLimit,
                    double tap_module_max = kTapLimit, BranchControlModes control_mode = Fixed,
                    double Pfset = 0.0, double Vfset = 1.0,
                    PhasesConnection phase_connection_from = GroundedStar,
                    PhasesConnection phase_connection_to = GroundedStar);
  // Model readers: no phase shift, tap module 1, limits +-6.28, Vfset 1, Pfset 0, Fixed, the
  // Transformer2W defaults.
  explicit Transformer2WFull(uint64_t time_steps);
  ~Transformer2WFull() override = default;

  static DeviceType getDeviceType() { return DeviceTypeTransformer2WFull; }
  std::vector<PropertyDescriptor> getProperties() override;
  void resample(const arma::uvec& indices) override;
  void resize(uint64_t n) override;

  TARVIK_SERIES_MEMBER(double, tap_phase, TapPhase)
  TARVIK_SERIES_MEMBER(double, tap_module, TapModule)
  TARVIK_SERIES_MEMBER(double, Vfset, Vfset)
  TARVIK_SERIES_MEMBER(double, Pfset, Pfset)
  TARVIK_PROFILE_MEMBER(BranchControlModes, control_mode, ControlMode)

 private:
  Profile<double> tap_phase;   // rad
  Profile<double> tap_module;  // p.u.
  Profile<double> Vfset;       // p.u.
  Profile<double> Pfset;       // MW
  Profile<BranchControlModes> control_mode;
};

}  // namespace tarvik
