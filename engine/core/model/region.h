#pragma once

#include <memory>

#include "model/record_device.h"

namespace tarvik {

class Community;

// An administrative unit inside a community.
class Region : public RecordDevice<DeviceType::DeviceTypeRegion> {
 public:
  using RecordDevice::RecordDevice;
  TARVIK_LINK_MEMBER(Community, community, getCommunity, setCommunity)

 private:
  std::shared_ptr<Community> community;  // may stay empty
};

}  // namespace tarvik
