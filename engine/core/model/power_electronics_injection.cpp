/*
 * Adds a scalar current range to a load and appends it to the load's property list.
 */
#include "model/power_electronics_injection.h"

#include <utility>

namespace tarvik {

// Imin precedes Imax in the parameters but follows it in the members; both are doubles, so swapped
// arguments would compile unnoticed.
PowerElectronicsInjection::PowerElectronicsInjection(InjectionArgs args, double P, double Q,
                                                     double IP, double IQ, double YP, double YQ,
                                                     double Imin, double Imax)
    : Load(std::move(args), P, Q, IP, IQ, YP, YQ),
      Imax(Imax),
      Imin(Imin) {}

PowerElectronicsInjection::PowerElectronicsInjection(uint64_t time_steps)
    : PowerElectronicsInjection(InjectionArgs{.time_steps = time_steps}, 0.0, 0.0, 0.0, 0.0, 0.0,
                                0.0, 0.0, 0.0) {}

std::vector<PropertyDescriptor> PowerElectronicsInjection::getProperties() {
  auto list = Load::getProperties();
  // The descriptor points into this object, so the list must not outlive it.
  list.emplace_back(&Imin, "Imin", "Imin", "kA", "Minimum current");
  list.emplace_back(&Imax, "Imax", "Imax", "kA", "Maximum current");
  return list;
}

}  // namespace tarvik
