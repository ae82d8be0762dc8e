/*
 * Fills both shunt profiles with one value per step, sized by the inherited time_steps because
 * args has already been moved from.
 */
#include "model/capacitor.h"

#include <utility>

namespace tarvik {

Capacitor::Capacitor(InjectionArgs args, double G, double B, double Bmin, double Bmax)
    : InjectionDevice(std::move(args), 0.0, 0.0, 0.0),
      G(time_steps, G),
      B(time_steps, B),
      Bmin(Bmin),
      Bmax(Bmax) {}

Capacitor::Capacitor(uint64_t time_steps)
    : Capacitor(InjectionArgs{.time_steps = time_steps}, 0.0, 0.0, -9999.0, 9999.0) {}

}  // namespace tarvik
