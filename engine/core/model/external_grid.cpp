/*
 * Builds a load with voltage profiles filled from single values; the short form has zero power,
 * magnitude 1 p.u. and angle 0 at every step.
 */
#include "model/external_grid.h"

#include <utility>

namespace tarvik {

ExternalGrid::ExternalGrid(InjectionArgs args, double P, double Q, double IP, double IQ,
                           double YP, double YQ, double Vm, double Va)
    : Load(std::move(args), P, Q, IP, IQ, YP, YQ),
      Vm(time_steps, Vm),
      Va(time_steps, Va) {}

ExternalGrid::ExternalGrid(uint64_t time_steps)
    : ExternalGrid(InjectionArgs{.time_steps = time_steps}, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0,
                   0.0) {}

}  // namespace tarvik
