#pragma once

#include <memory>

#include "model/record_device.h"

namespace tarvik {

class Region;

// The smallest administrative unit, inside a region.
class Municipality : public RecordDevice<DeviceType::DeviceTypeMunicipality> {
 public:
  using RecordDevice::RecordDevice;
  TARVIK_LINK_MEMBER(Region, region, getRegion, setRegion)

 private:
  std::shared_ptr<Region> region;  // may stay empty
};

}  // namespace tarvik
