/*
 * Adds tap, set-point and control-mode series to the two-winding transformer, each started with
 * one value for all steps, and appends the limits of both taps to the property list.
 */
#include "model/transformer_2w_full.h"

#include <utility>

namespace tarvik {

// The base is built first and args is moved into it, so the profiles take their length from the
// inherited time_steps and not from args.
Transformer2WFull::Transformer2WFull(BranchArgs args, const Voltages& voltages,
                                     const SeriesImpedances& impedances,
                                     const ShuntAdmittances& admittances, const TapLimits& limits,
                                     const Values& values)
    : Transformer2W(std::move(args), voltages, impedances, admittances),
      TapLimits(limits),
      tap_phase(time_steps, values.tap_phase),
      tap_module(time_steps, values.tap_module),
      Vfset(time_steps, values.Vfset),
      Pfset(time_steps, values.Pfset),
      control_mode(time_steps, values.control_mode) {}

Transformer2WFull::Transformer2WFull(uint64_t time_steps)
    : Transformer2WFull(BranchArgs{.time_steps = time_steps}, Voltages{},
                        SeriesImpedances::uniform(kTinyImpedance),
                        ShuntAdmittances::uniform(kTinyImpedance),
                        TapLimits::symmetric(kTapLimit), Values{}) {}

std::vector<PropertyDescriptor> Transformer2WFull::getProperties() {
  auto list = Transformer2W::getProperties();
  appendPhaseLimitRows(list, &tap_phase_min, &tap_phase_max);
  appendTapModuleLimitRows(list, &tap_module_min, &tap_module_max);
  return list;
}

}  // namespace tarvik
