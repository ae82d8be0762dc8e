#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/device.h"

namespace tarvik {

class BusBar;

// A node of the node-breaker view: devices and switches connect to it; it may belong to a bus bar.
class ConnectivityNode : public Device {
 public:
  ConnectivityNode(std::string uuid, std::string secondary_id, std::string name,
                   uint64_t time_steps, bool dc)
      : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps), dc(dc) {}
  explicit ConnectivityNode(uint64_t time_steps)
      : ConnectivityNode("", "", "", time_steps, /*dc=*/false) {}
  ~ConnectivityNode() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeConnectivityNode; }
  std::vector<PropertyDescriptor> getProperties() override;

  bool getDc() const { return dc; }
  void setDc(bool value) { dc = value; }
  const std::shared_ptr<BusBar>& getBusBar() const { return bus_bar; }
  void setBusBar(const std::shared_ptr<BusBar>& value) { bus_bar = value; }

 private:
  bool dc = false;
  std::shared_ptr<BusBar> bus_bar;
};

}  // namespace tarvik
