#pragma once

#include "model/record_device.h"

namespace tarvik {

// A set of investments priced together.
class InvestmentsGroup : public GroupDevice<DeviceType::DeviceTypeInvestmentGroup> {
 public:
  using GroupDevice::GroupDevice;
};

}  // namespace tarvik
