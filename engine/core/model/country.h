#pragma once

#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

// The largest administrative unit; communities lie in a country.
class Country : public Device {
 public:
  Country(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}
  explicit Country(uint64_t time_steps) : Country("", "", "", time_steps) {}
  ~Country() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeCountry; }
};

}  // namespace tarvik
