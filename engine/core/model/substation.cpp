#include "model/substation.h"

namespace tarvik {

// Extends the Device rows with latitude and longitude in degrees; the links and the address get no
// row here.
std::vector<PropertyDescriptor> Substation::getProperties() {
  auto list = Device::getProperties();
  list.emplace_back(&latitude, "latitude", "latitude", "deg", "latitude");
  list.emplace_back(&longitude, "longitude", "longitude", "deg", "longitude");
  return list;
}

}  // namespace tarvik
