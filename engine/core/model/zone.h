#pragma once

#include <memory>

#include "model/record_device.h"

namespace tarvik {

class Area;

// A group of calculation nodes, optionally inside an area.
class Zone : public RecordDevice<DeviceType::DeviceTypeZone> {
 public:
  using RecordDevice::RecordDevice;
  TARVIK_LINK_MEMBER(Area, area, getArea, setArea)

 private:
  std::shared_ptr<Area> area;  // may stay empty
};

}  // namespace tarvik
