#pragma once

#include <utility>

#include "model/device.h"

namespace tarvik {

// A device that can be built or retired: every injection and branch device derives from it.
class InstallableDevice : public Device {
 public:
  InstallableDevice(std::string uuid, std::string secondary_id, std::string name,
                    uint64_t time_steps)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps) {}

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeInstallableDevice; }

  BuildStatus getBuildStatus() const { return build_status; }
  void setBuildStatus(BuildStatus value) { build_status = value; }
  double getCapex() const { return capex; }
  void setCapex(double value) { capex = value; }
  double getOpex() const { return opex; }
  void setOpex(double value) { opex = value; }

 protected:
  BuildStatus build_status = BuildStatus::BuildStatusCommissioned;
  double capex = 0.0;
  double opex = 0.0;
};

}  // namespace tarvik
