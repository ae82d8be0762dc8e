#pragma once

#include <memory>

#include "model/record_device.h"

namespace tarvik {

class Country;

// An administrative unit inside a country.
class Community : public RecordDevice<DeviceType::DeviceTypeCommunity> {
 public:
  using RecordDevice::RecordDevice;
  TARVIK_LINK_MEMBER(Country, country, getCountry, setCountry)

 private:
  std::shared_ptr<Country> country;  // may stay empty
};

}  // namespace tarvik
