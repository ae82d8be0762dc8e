#pragma once

#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

// A technology tag that injection devices point to.
class DeviceTechnology : public Device {
 public:
  DeviceTechnology(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}
  explicit DeviceTechnology(uint64_t time_steps) : DeviceTechnology("", "", "", time_steps) {}
  ~DeviceTechnology() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeDeviceTechnology; }
};

}  // namespace tarvik
