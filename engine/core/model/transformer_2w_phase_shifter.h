#pragma once

#include "model/controlled_transformer_2w.h"

namespace tarvik {

// A two-winding transformer that controls its phase shift, with a from-side active-power set
// point and a control mode per time step.
class Transformer2WPhaseShifter : public ControlledTransformer2W<ControlledTap::Phase> {
 public:
  // (..., tap_phase, tap_phase_min, tap_phase_max, control_mode, Pfset, phase connections)
  using ControlledTransformer2W::ControlledTransformer2W;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeTransformer2WPhaseShifter; }

  TARVIK_SERIES_MEMBER_NAMED(double, tap, kTapName, getTapPhaseProfile, setTapPhase,
                             getTapPhaseAt, setTapPhaseAt, setAllTapPhase, getTapPhase,
                             setTapPhaseValues)
  TARVIK_SERIES_MEMBER_NAMED(double, set_point, kSetPointName, getPfsetProfile, setPfset,
                             getPfsetAt, setPfsetAt, setAllPfset, getPfset, setPfsetValues)
  TARVIK_PROFILE_MEMBER(BranchControlModes, control_mode, getControlModeProfile, setControlMode,
                        getControlModeAt, setControlModeAt, setAllControlMode)
  double getTapPhaseMin() const { return tap_min; }
  void setTapPhaseMin(double value) { tap_min = value; }
  double getTapPhaseMax() const { return tap_max; }
  void setTapPhaseMax(double value) { tap_max = value; }
};

}  // namespace tarvik
