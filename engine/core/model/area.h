#pragma once

#include "model/record_device.h"

namespace tarvik {

// A group of calculation nodes; zones may lie in an area.
class Area : public RecordDevice<DeviceType::DeviceTypeArea> {
 public:
  using RecordDevice::RecordDevice;
};

}  // namespace tarvik
