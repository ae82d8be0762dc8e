#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

class ContingenciesGroup;

// One property change of one device, named by uuid, that the contingency analysis applies. Neither
// the uuid nor the property name is checked here: the analysis resolves them.
class Contingency : public Device {
 public:
  Contingency(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps,
              std::string device_uuid, std::string prop, double value,
              std::shared_ptr<ContingenciesGroup> group)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps),
        device_uuid(std::move(device_uuid)),
        prop(std::move(prop)),
        value(value),
        group(std::move(group)) {}
  explicit Contingency(uint64_t time_steps) : Contingency("", "", "", time_steps, "", "", 0.0, {}) {}
  ~Contingency() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeContingency; }

  const std::string& getDeviceUuid() const { return device_uuid; }
  void setDeviceUuid(const std::string& text) { device_uuid = text; }
  const std::string& getProp() const { return prop; }
  void setProp(const std::string& text) { prop = text; }
  double getValue() const { return value; }
  void setValue(double number) { value = number; }
  const std::shared_ptr<ContingenciesGroup>& getGroup() const { return group; }
  void setGroup(const std::shared_ptr<ContingenciesGroup>& link) { group = link; }

 private:
  std::string device_uuid;
  std::string prop;
  double value = 0.0;
  std::shared_ptr<ContingenciesGroup> group;
};

}  // namespace tarvik
