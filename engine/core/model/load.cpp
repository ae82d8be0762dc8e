/*
 * Builds loads whose cost curve is zero and whose power parts start constant over time.
 */
#include "model/load.h"

#include <utility>

namespace tarvik {

// args is moved into the base first, so the profiles take their length from the inherited
// time_steps.
Load::Load(InjectionArgs args, double P, double Q, double IP, double IQ, double YP, double YQ)
    : InjectionDevice(std::move(args), 0.0, 0.0, 0.0),
      P(time_steps, P),
      Q(time_steps, Q),
      IP(time_steps, IP),
      IQ(time_steps, IQ),
      YP(time_steps, YP),
      YQ(time_steps, YQ) {}

Load::Load(uint64_t time_steps)
    : Load(InjectionArgs{.time_steps = time_steps}, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0) {}

}  // namespace tarvik
