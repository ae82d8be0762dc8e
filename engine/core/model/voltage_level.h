/*
 * Holds one nominal voltage and a shared link to a substation on top of the common device
 * identity.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/device.h"

namespace tarvik {

// A forward declaration is enough, since the class only holds a shared pointer to it.
class Substation;

// A voltage level of a substation; bus bars may belong to it.
class VoltageLevel : public Device {
 public:
  VoltageLevel(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps,
               double nominal_voltage)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps),
        nominal_voltage(nominal_voltage) {}
  // Leaves the nominal voltage at 0 kV until setNominalVoltage or a write through the property.
  explicit VoltageLevel(uint64_t time_steps) : VoltageLevel("", "", "", time_steps, 0.0) {}
  ~VoltageLevel() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeVoltageLevel; }
  std::vector<PropertyDescriptor> getProperties() override;

  double getNominalVoltage() const { return nominal_voltage; }
  void setNominalVoltage(double value) { nominal_voltage = value; }
  const std::shared_ptr<Substation>& getSubstation() const { return substation; }
  void setSubstation(const std::shared_ptr<Substation>& value) { substation = value; }

 private:
  double nominal_voltage = 0.0;  // kV
  // Empty after construction; once set, it shares ownership and keeps the substation alive.
  std::shared_ptr<Substation> substation;
};

}  // namespace tarvik
