/*
 * Builds bus nodes and keeps the active profile as long as time_steps says. Both constructors size
 * the profile from the given step count; later, resample and resize change the profile first and
 * then record the new count through setTimeSteps, which by itself leaves profiles untouched.
 */
#include "model/calculation_node.h"

#include <utility>

namespace tarvik {

CalculationNode::CalculationNode(std::string uuid, std::string secondary_id, std::string name,
                                 uint64_t time_steps, arma::uword active_default,
                                 double nominal_voltage, bool dc, bool slack, double vm_min,
                                 double vm_max, double va_min, double va_max, double latitude,
                                 double longitude, std::shared_ptr<Area> area,
                                 std::shared_ptr<Zone> zone, double va_set)
    : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps),
      active(time_steps, active_default),
      nominal_voltage(nominal_voltage),
      dc(dc),
      slack(slack),
      vm_min(vm_min),
      vm_max(vm_max),
      va_min(va_min),
      va_max(va_max),
      va_set(va_set),
      latitude(latitude),
      longitude(longitude),
      area(std::move(area)),
      zone(std::move(zone)) {}

CalculationNode::CalculationNode(uint64_t time_steps)
    : Device("", "", "", time_steps), active(time_steps, 1) {}

std::vector<PropertyDescriptor> CalculationNode::getProperties() {
  auto list = Device::getProperties();
  list.emplace_back(&nominal_voltage, "nominal_voltage", "nominal_voltage", "kV", "Nominal voltage");
  list.emplace_back(&dc, "dc", "dc", "0/1", "is this a DC calculation node?");
  list.emplace_back(&slack, "slack", "slack", "0/1", "is this a slack calculation node?");
  list.emplace_back(&vm_min, "Vmin", "Vmin", "p.u.", "Minimum voltage");
  list.emplace_back(&vm_max, "Vmax", "Vmax", "p.u.", "Maximum voltage");
  list.emplace_back(&latitude, "latitude", "latitude", "deg", "latitude");
  list.emplace_back(&longitude, "longitude", "longitude", "deg", "longitude");
  return list;
}

// The new step count is the number of indices, so three indices leave three steps.
void CalculationNode::resample(const arma::uvec& indices) {
  active.resample(indices);
  setTimeSteps(indices.n_elem);
}

void CalculationNode::resize(uint64_t n) {
  active.resize(n);
  setTimeSteps(n);
}

}  // namespace tarvik
