/*
 * Adds the DC flag to the property rows that every device has.
 */
#include "model/bus_bar.h"

namespace tarvik {

std::vector<PropertyDescriptor> BusBar::getProperties() {
  auto list = Device::getProperties();
  list.emplace_back(&dc, "dc", "dc", "0/1", "is this a DC calculation node?");
  return list;
}

}  // namespace tarvik
