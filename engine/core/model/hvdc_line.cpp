/*
 * Builds an HVDC link in which set points, resistance, droop and control mode are profiles
 * starting from one value, while length and firing-angle limits are single numbers for all steps.
 * Those single numbers are what this class adds to the property list, behind the entries of the
 * base branch.
 */
#include "model/hvdc_line.h"

#include <utility>

namespace tarvik {

// The base takes args first; its time_steps then sizes the profiles. The dispatchable profile has
// no entry in Values and starts at 1 at every step.
HvdcLine::HvdcLine(BranchArgs args, const Values& values)
    : BranchDevice(std::move(args)),
      Pset(time_steps, values.Pset),
      Vf(time_steps, values.Vf),
      Vt(time_steps, values.Vt),
      r(time_steps, values.r),
      angle_droop(time_steps, values.angle_droop),
      length(values.length),
      min_firing_angle_f(values.min_firing_angle_f),
      max_firing_angle_f(values.max_firing_angle_f),
      min_firing_angle_t(values.min_firing_angle_t),
      max_firing_angle_t(values.max_firing_angle_t),
      control_mode(time_steps, values.control_mode),
      dispatchable(time_steps, 1) {}

HvdcLine::HvdcLine(uint64_t time_steps)
    : HvdcLine(BranchArgs{.time_steps = time_steps}, Values{}) {}

std::vector<PropertyDescriptor> HvdcLine::getProperties() {
  auto list = BranchDevice::getProperties();
  list.emplace_back(&length, "_length", "_length", "km", "Line length");
  list.emplace_back(&min_firing_angle_f, "min_firing_angle_f", "min_firing_angle_f", "rad",
                    "Minimum firing angle of the converter at the 'from' side");
  list.emplace_back(&max_firing_angle_f, "max_firing_angle_f", "max_firing_angle_f", "rad",
                    "Maximum firing angle of the converter at the 'from' side");
  list.emplace_back(&min_firing_angle_t, "min_firing_angle_t", "min_firing_angle_t", "rad",
                    "Minimum firing angle of the converter at the 'to' side");
  list.emplace_back(&max_firing_angle_t, "max_firing_angle_t", "max_firing_angle_t", "rad",
                    "Maximum firing angle of the converter at the 'to' side");
  return list;
}

}  // namespace tarvik
