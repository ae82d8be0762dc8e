/*
 * Builds the controller's state and publishes its scalar settings as properties. Both constructors
 * end in the same initialiser list, which spreads each single start value over a profile with one
 * entry per time step. The property list then extends the one from the branch base; the profiles
 * are not added to it here.
 */
#include "model/upfc.h"

#include <utility>

namespace tarvik {

// The base is built first, so time_steps here is the inherited member already set from args, and
// every profile gets that length: with 24 steps and Vfset 1.0, 24 entries of 1.0.
Upfc::Upfc(BranchArgs args, const SeriesImpedances& impedances, const TapLimits& limits,
           const Values& values)
    : BranchDevice(std::move(args)),
      SeriesImpedances(impedances),
      ShuntAdmittances(ShuntAdmittances::uniform(0.0)),
      TapLimits(limits),
      bridge_max_power_transfer(values.bridge_max_power_transfer),
      Vfset(time_steps, values.Vfset),
      vf_min(values.vf_min),
      vf_max(values.vf_max),
      beq(time_steps, values.beq),
      beq_min(values.beq_min),
      beq_max(values.beq_max),
      tap_phase(time_steps, values.tap_phase),
      tap_module(time_steps, values.tap_module),
      Ptset(time_steps, values.Ptset),
      Qtset(time_steps, values.Qtset),
      control_mode(time_steps, values.control_mode) {}

Upfc::Upfc(uint64_t time_steps)
    : Upfc(BranchArgs{.time_steps = time_steps},
           SeriesImpedances(10.0, 10.0, kTinyImpedance, kTinyImpedance, kTinyImpedance,
                            kTinyImpedance),
           defaultTapLimits(), Values{.bridge_max_power_transfer = 999.0}) {}

std::vector<PropertyDescriptor> Upfc::getProperties() {
  auto list = BranchDevice::getProperties();
  list.emplace_back(&bridge_max_power_transfer, "bridge_max_power_transfer",
                    "bridge_max_power_transfer", "MW", "Bridge maximum transfer");
  // The registered names differ from the members for some limits: vf_min is listed as "_vf_min",
  // and tap_phase_min below as "phase_min".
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

}  // namespace tarvik
