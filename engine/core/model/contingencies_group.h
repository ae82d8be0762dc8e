#pragma once

#include "model/record_device.h"

namespace tarvik {

// A set of contingencies studied together.
class ContingenciesGroup : public GroupDevice<DeviceType::DeviceTypeContingenciesGroup> {
 public:
  using GroupDevice::GroupDevice;
};

}  // namespace tarvik
