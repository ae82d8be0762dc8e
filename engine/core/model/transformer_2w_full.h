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
  // Both taps and set points at every step and the control mode; by default those of the model
  // readers. The tap module starts at 1: a module of 0 would put 1/m^2 into the admittances.
  struct Values {
    double tap_phase = 0.0;   // rad
    double tap_module = 1.0;  // p.u.
    BranchControlModes control_mode = BranchControlModes::Fixed;
    double Pfset = 0.0;  // MW
    double Vfset = 1.0;  // p.u.
  };

  Transformer2WFull(BranchArgs args, const Voltages& voltages, const SeriesImpedances& impedances,
                    const ShuntAdmittances& admittances, const TapLimits& limits,
                    const Values& values);
  // Model readers: no phase shift, tap module 1, limits +-6.28, Vfset 1, Pfset 0, Fixed, the
  // Transformer2W defaults.
  explicit Transformer2WFull(uint64_t time_steps);
  ~Transformer2WFull() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeTransformer2WFull; }
  std::vector<PropertyDescriptor> getProperties() override;
  TARVIK_TIME_AXIS(Transformer2W, tap_phase, tap_module, Vfset, Pfset, control_mode)

  TARVIK_SERIES_MEMBER(double, tap_phase, getTapPhaseProfile, setTapPhase, getTapPhaseAt,
                       setTapPhaseAt, setAllTapPhase, getTapPhase, setTapPhaseValues)
  TARVIK_SERIES_MEMBER(double, tap_module, getTapModuleProfile, setTapModule, getTapModuleAt,
                       setTapModuleAt, setAllTapModule, getTapModule, setTapModuleValues)
  TARVIK_SERIES_MEMBER(double, Vfset, getVfsetProfile, setVfset, getVfsetAt, setVfsetAt,
                       setAllVfset, getVfset, setVfsetValues)
  TARVIK_SERIES_MEMBER(double, Pfset, getPfsetProfile, setPfset, getPfsetAt, setPfsetAt,
                       setAllPfset, getPfset, setPfsetValues)
  TARVIK_PROFILE_MEMBER(BranchControlModes, control_mode, getControlModeProfile, setControlMode,
                        getControlModeAt, setControlModeAt, setAllControlMode)

 private:
  Profile<double> tap_phase;   // rad
  Profile<double> tap_module;  // p.u.
  Profile<double> Vfset;       // p.u.
  Profile<double> Pfset;       // MW
  Profile<BranchControlModes> control_mode;
};

}  // namespace tarvik
