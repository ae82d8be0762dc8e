/*
 * Extends the property list of the device base with the level's nominal voltage.
 */
#include "model/voltage_level.h"

namespace tarvik {

std::vector<PropertyDescriptor> VoltageLevel::getProperties() {
  auto list = Device::getProperties();
  list.emplace_back(&nominal_voltage, "nominal_voltage", "nominal_voltage", "kV",
                    "Nominal voltage");
  return list;
}

}  // namespace tarvik
