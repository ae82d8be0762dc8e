/*
 * Prices a change to one device with two scalar costs, naming the device by uuid text and an
 * optional group by shared pointer.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/device.h"

namespace tarvik {

class InvestmentsGroup;

// The priced building or retirement of one device, named by uuid.
class Investment : public Device {
 public:
  Investment(std::string uuid, std::string secondary_id, std::string name, uint64_t time_steps,
             std::string device_uuid, std::shared_ptr<InvestmentsGroup> group, double capex,
             double opex)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps),
        device_uuid(std::move(device_uuid)),
        group(std::move(group)),
        capex(capex),
        opex(opex) {}
  // Delegates with empty texts, no group and zero costs, so only the step count is given.
  explicit Investment(uint64_t time_steps) : Investment("", "", "", time_steps, "", {}, 0.0, 0.0) {}
  ~Investment() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeInvestment; }

  const std::string& getDeviceUuid() const { return device_uuid; }
  void setDeviceUuid(const std::string& text) { device_uuid = text; }
  const std::shared_ptr<InvestmentsGroup>& getGroup() const { return group; }
  void setGroup(const std::shared_ptr<InvestmentsGroup>& link) { group = link; }
  double getCapex() const { return capex; }
  void setCapex(double number) { capex = number; }
  double getOpex() const { return opex; }
  void setOpex(double number) { opex = number; }

 private:
  // A key, not a pointer: it does not keep the device alive, and nothing here checks that it
  // matches one.
  std::string device_uuid;
  std::shared_ptr<InvestmentsGroup> group;
  // Separate from the capex of an InstallableDevice, since this class derives from Device
  // directly; setting one leaves the other unchanged.
  double capex = 0.0;
  double opex = 0.0;
};

}  // namespace tarvik
