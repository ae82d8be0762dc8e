#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

class Region;

// The smallest administrative unit, inside a region.
class Municipality : public Device {
 public:
  Municipality(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}
  explicit Municipality(uint64_t time_steps) : Municipality("", "", "", time_steps) {}
  ~Municipality() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeMunicipality; }

  const std::shared_ptr<Region>& getRegion() const { return region; }
  void setRegion(const std::shared_ptr<Region>& value) { region = value; }

 private:
  std::shared_ptr<Region> region;  // may stay empty
};

}  // namespace tarvik
