#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

class Community;

// An administrative unit inside a community.
class Region : public Device {
 public:
  Region(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}
  explicit Region(uint64_t time_steps) : Region("", "", "", time_steps) {}
  ~Region() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeRegion; }

  const std::shared_ptr<Community>& getCommunity() const { return community; }
  void setCommunity(const std::shared_ptr<Community>& value) { community = value; }

 private:
  std::shared_ptr<Community> community;  // may stay empty
};

}  // namespace tarvik
