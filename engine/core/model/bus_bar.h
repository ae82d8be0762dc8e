/*
 * Describes a bus bar as a device with a DC flag and a shared link to its voltage level.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/device.h"

namespace tarvik {

// A forward declaration is enough here, because the class is only held through a shared pointer.
class VoltageLevel;

// A bus bar of a voltage level; connectivity nodes may belong to it.
class BusBar : public Device {
 public:
  BusBar(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps, bool dc)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps), dc(dc) {}
  explicit BusBar(uint64_t time_steps) : BusBar("", "", "", time_steps, /*dc=*/false) {}
  ~BusBar() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeBusBar; }
  std::vector<PropertyDescriptor> getProperties() override;

  const std::shared_ptr<VoltageLevel>& getVoltageLevel() const { return voltage_level; }
  void setVoltageLevel(const std::shared_ptr<VoltageLevel>& value) { voltage_level = value; }
  bool getDc() const { return dc; }
  void setDc(bool value) { dc = value; }

 private:
  // Neither constructor sets this, so it is null until setVoltageLevel is called; callers must
  // check before dereferencing.
  std::shared_ptr<VoltageLevel> voltage_level;
  bool dc = false;
};

}  // namespace tarvik
