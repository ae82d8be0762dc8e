#pragma once

#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

// A set of contingencies studied together.
class ContingenciesGroup : public Device {
 public:
  ContingenciesGroup(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps,
       std::string category)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps),
        category(std::move(category)) {}
  explicit ContingenciesGroup(uint64_t time_steps) : ContingenciesGroup("", "", "", time_steps, "") {}
  ~ContingenciesGroup() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeContingenciesGroup; }

  const std::string& getCategory() const { return category; }
  void setCategory(const std::string& value) { category = value; }

 private:
  std::string category;
};

}  // namespace tarvik
