/*
 * Builds a DC line whose one given resistance fills the profile at every step and also becomes
 * r_base; setRBase later changes r_base alone.
 */
#include "model/dc_line.h"

#include <utility>

namespace tarvik {

DcLine::DcLine(BranchArgs args, const Values& values)
    : BranchDevice(std::move(args)),
      r(time_steps, values.r),
      r_base(values.r),
      alpha(values.alpha),
      length(values.length) {}

DcLine::DcLine(uint64_t time_steps) : DcLine(BranchArgs{.time_steps = time_steps}, Values{}) {}

// The list shows r_base but not r, which is a profile rather than a scalar.
std::vector<PropertyDescriptor> DcLine::getProperties() {
  auto list = BranchDevice::getProperties();
  list.emplace_back(&r_base, "r_base", "r_base", "p.u.", "Base resistance @ 20ºC");
  list.emplace_back(&alpha, "alpha", "alpha", "1/K", "Thermal constant of the line material");
  list.emplace_back(&length, "_length", "_length", "km", "Lone longitude");
  return list;
}

}  // namespace tarvik
