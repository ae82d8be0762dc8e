#pragma once

#include "model/controlled_transformer_2w.h"

namespace tarvik {

// A two-winding transformer that controls its tap module, with a from-side voltage set point and
// a control mode per time step.
class Transformer2WVoltageRegulator : public ControlledTransformer2W<ControlledTap::Module> {
 public:
  // (..., tap_module, tap_module_min, tap_module_max, control_mode, Vfset, phase connections)
  using ControlledTransformer2W::ControlledTransformer2W;

  static DeviceType getDeviceType() { return DeviceTypeTransformer2WVoltageRegulator; }

  TARVIK_CONTROLLED_TAP_MEMBERS(TapModule, Vmfset)
};

}  // namespace tarvik
