#pragma once

#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

// A set of investments priced together.
class InvestmentsGroup : public Device {
 public:
  InvestmentsGroup(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps,
       std::string category)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps),
        category(std::move(category)) {}
  explicit InvestmentsGroup(uint64_t time_steps) : InvestmentsGroup("", "", "", time_steps, "") {}
  ~InvestmentsGroup() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeInvestmentGroup; }

  const std::string& getCategory() const { return category; }
  void setCategory(const std::string& value) { category = value; }

 private:
  std::string category;
};

}  // namespace tarvik
