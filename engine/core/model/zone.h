#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

class Area;

// A group of calculation nodes, optionally inside an area.
class Zone : public Device {
 public:
  Zone(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}
  explicit Zone(uint64_t time_steps) : Zone("", "", "", time_steps) {}
  ~Zone() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeZone; }

  const std::shared_ptr<Area>& getArea() const { return area; }
  void setArea(const std::shared_ptr<Area>& value) { area = value; }

 private:
  std::shared_ptr<Area> area;  // may stay empty
};

}  // namespace tarvik
