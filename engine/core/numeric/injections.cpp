#include "numeric/injections.h"

#include <complex>

#include "numeric/generator_data.h"
#include "numeric/load_data.h"

namespace tarvik {

Injections computeInjections(const LoadData& loads, const GeneratorData& generators, const BatteryData& batteries,
                             double Sbase) {
  const auto perUnit = [Sbase](arma::cx_vec& values) {
    for (std::complex<double>& value : values) value = dividedByBase(value, Sbase);
  };
  Injections out;
  // Sbus(true) and friends return the loads already as injections: negated and masked.
  out.S0 = loads.Sbus(true) + generators.Sbus() + batteries.Sbus();
  out.I0 = loads.getIbus(true);
  out.Y0 = loads.getYbus(true);
  perUnit(out.S0);
  perUnit(out.I0);
  perUnit(out.Y0);
  return out;
}

}  // namespace tarvik
