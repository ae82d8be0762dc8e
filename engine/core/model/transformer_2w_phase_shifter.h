#pragma once

#include "model/controlled_transformer_2w.h"

namespace tarvik {

// A two-winding transformer that controls its phase shift, with a from-side active-power set
// point and a control mode per time step.
class Transformer2WPhaseShifter : public ControlledTransformer2W<ControlledTap::Phase> {
 public:
  // (..., tap_phase, tap_phase_min, tap_phase_max, control_mode, Pfset, phase connections)
  using ControlledTransformer2W::ControlledTransformer2W;

  static DeviceType getDeviceType() { return DeviceTypeTransformer2WPhaseShifter; }

  TARVIK_CONTROLLED_TAP_MEMBERS(TapPhase, Pfset)
};

}  // namespace tarvik
