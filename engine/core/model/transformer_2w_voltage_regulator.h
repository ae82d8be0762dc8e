#pragma once

#include "model/controlled_transformer_2w.h"

namespace tarvik {

// A two-winding transformer that controls its tap module, with a from-side voltage set point and
// a control mode per time step.
class Transformer2WVoltageRegulator : public ControlledTransformer2W<ControlledTap::Module> {
 public:
  // (..., tap_module, tap_module_min, tap_module_max, control_mode, Vfset, phase connections)
  using ControlledTransformer2W::ControlledTransformer2W;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeTransformer2WVoltageRegulator; }

  TARVIK_SERIES_MEMBER_NAMED(double, tap, kTapName, getTapModuleProfile, setTapModule,
                             getTapModuleAt, setTapModuleAt, setAllTapModule, getTapModule,
                             setTapModuleValues)
  TARVIK_SERIES_MEMBER_NAMED(double, set_point, kSetPointName, getVmfsetProfile, setVmfset,
                             getVmfsetAt, setVmfsetAt, setAllVmfset, getVmfset, setVmfsetValues)
  TARVIK_PROFILE_MEMBER(BranchControlModes, control_mode, getControlModeProfile, setControlMode,
                        getControlModeAt, setControlModeAt, setAllControlMode)
  double getTapModuleMin() const { return tap_min; }
  void setTapModuleMin(double value) { tap_min = value; }
  double getTapModuleMax() const { return tap_max; }
  void setTapModuleMax(double value) { tap_max = value; }
};

}  // namespace tarvik
