#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

class Country;

// An administrative unit inside a country.
class Community : public Device {
 public:
  Community(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}
  explicit Community(uint64_t time_steps) : Community("", "", "", time_steps) {}
  ~Community() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeCommunity; }

  const std::shared_ptr<Country>& getCountry() const { return country; }
  void setCountry(const std::shared_ptr<Country>& value) { country = value; }

 private:
  std::shared_ptr<Country> country;  // may stay empty
};

}  // namespace tarvik
