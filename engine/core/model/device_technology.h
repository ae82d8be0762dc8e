#pragma once

#include "model/record_device.h"

namespace tarvik {

// A technology tag that injection devices point to.
class DeviceTechnology : public RecordDevice<DeviceType::DeviceTypeDeviceTechnology> {
 public:
  using RecordDevice::RecordDevice;
};

}  // namespace tarvik
