#pragma once

#include "model/record_device.h"

namespace tarvik {

// The largest administrative unit; communities lie in a country.
class Country : public RecordDevice<DeviceType::DeviceTypeCountry> {
 public:
  using RecordDevice::RecordDevice;
};

}  // namespace tarvik
