#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/branch_device.h"
#include "model/branch_values.h"

namespace tarvik {

// A branch made of a series impedance per sequence; the base of the two-winding transformers.
class SeriesReactance : public BranchDevice, public SeriesImpedances {
 public:
  SeriesReactance(BranchArgs args, const SeriesImpedances& impedances);
  // Model readers: no nodes, impedances 1e-20, the branch defaults otherwise.
  explicit SeriesReactance(uint64_t time_steps);
  ~SeriesReactance() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeSeriesReactance; }
  std::vector<PropertyDescriptor> getProperties() override;
};

}  // namespace tarvik
