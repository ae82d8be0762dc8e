#include "numeric/injections.h"

#include <complex>

#include "numeric/generator_data.h"
#include "numeric/load_data.h"

namespace tarvik {

Injections computeInjections(const LoadData& loads, const GeneratorData& generators, const BatteryData& batteries,
                             double Sbase) {
  const std::complex<double> base(Sbase, 0.0);
  Injections out;
  // Sbus(true) and friends return the loads already as injections: negated and masked.
  out.S0 = (loads.Sbus(true) + generators.Sbus() + batteries.Sbus()) / base;
  out.I0 = loads.getIbus(true) / base;
  out.Y0 = loads.getYbus(true) / base;
  return out;
}

}  // namespace tarvik
