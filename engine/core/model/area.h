#pragma once

#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

// A group of calculation nodes; zones may lie in an area.
class Area : public Device {
 public:
  Area(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}
  explicit Area(uint64_t time_steps) : Area("", "", "", time_steps) {}
  ~Area() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeArea; }
};

}  // namespace tarvik
