/*
 * Builds generating units by spreading single values over the time steps, extends the base
 * device's property list with limits, nominal power and impedances, and derives reactive power
 * from power factors. The derivation reads the P profile as it stands at the call and overwrites
 * Q, so P has to hold the wanted schedule first.
 */
#include "model/generator.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvik {

// The base consumes args before the profiles are built, so these take their length from the
// inherited time_steps. Availability has no entry in Values and starts at 1.
Generator::Generator(InjectionArgs args, const Values& values,
                     const SeriesImpedances& impedances)
    : InjectionDevice(std::move(args), values.cost_2, values.cost_1, values.cost_0),
      SeriesImpedances(impedances),
      P(time_steps, values.P),
      Vset(time_steps, values.Vset),
      Pmin(values.Pmin),
      Pmax(values.Pmax),
      Qmin(values.Qmin),
      Qmax(values.Qmax),
      controllable(time_steps, values.controllable_default),
      dispatchable(time_steps, values.dispatchable_default),
      Q(time_steps, values.Q),
      availability(time_steps, 1.0) {}

// The model files and importers set every member afterwards; Qmin starts at 0 here.
Generator::Generator(uint64_t time_steps)
    : Generator(InjectionArgs{.time_steps = time_steps}, Values{},
                SeriesImpedances::uniform(1e-20)) {}

std::vector<PropertyDescriptor> Generator::getProperties() {
  auto list = InjectionDevice::getProperties();
  // Hands over the member's address rather than its value, with one text serving as both name
  // arguments.
  const auto add = [&list](double* target, const char* name, const char* unit,
                           const char* description) {
    list.emplace_back(target, name, name, unit, description);
  };
  add(&Pmin, "Pmin", "MW", "Minimum active power");
  add(&Pmax, "Pmax", "MW", "Maximum active power");
  add(&Qmin, "Qmin", "MVAr", "Minimum reactive power");
  add(&Qmax, "Qmax", "MVAr", "Maximum reactive power");
  add(&nominal_power, "nominal_power", "", "Device nominal power");
  add(&r, "r", "p.u.", "total positive sequence resistance");
  add(&x, "x", "p.u.", "total positive sequence reactance");
  add(&r0, "r0", "p.u.", "total zero sequence resistance");
  add(&x0, "x0", "p.u.", "total zero sequence reactance");
  add(&r2, "r2", "p.u.", "total negative sequence resistance");
  add(&x2, "x2", "p.u.", "total negative sequence reactance");
  return list;
}

// Both checks come before the first write to Q. The range test is a negated condition so that a
// NaN factor, for which every comparison is false, is refused too.
void Generator::setQFromPowerFactor(const arma::vec& pf) {
  // P is measured as well because the calculation reads pf[t] and p[t] with the same index.
  if (pf.n_elem != getTimeSteps() || P.size() != getTimeSteps())
    throw std::invalid_argument("setQFromPowerFactor: " + std::to_string(pf.n_elem) +
                                " power factors given for a device of " +
                                std::to_string(getTimeSteps()) + " time steps");
  // A factor of 0 has no finite reactive power and one beyond 1 has none at all.
  for (arma::uword t = 0; t < pf.n_elem; ++t)
    if (!(pf[t] != 0.0 && std::abs(pf[t]) <= 1.0))
      throw std::invalid_argument("setQFromPowerFactor: power factor " + std::to_string(pf[t]) +
                                  " at time step " + std::to_string(t) +
                                  " is not in [-1, 0) or (0, 1]");
  // For P = 80 MW and a factor of -0.8 the root is 0.6, giving -1 * 80 * 0.6 / 0.8 = -60 MVAr; a
  // factor of 1 or -1 gives zero.
  const arma::vec p = P.toVec();
  arma::vec q(pf.n_elem);
  for (arma::uword t = 0; t < pf.n_elem; ++t)
    q[t] = std::copysign(1.0, pf[t]) * p[t] * std::sqrt(1.0 - pf[t] * pf[t]) / std::abs(pf[t]);
  setQValues(q);
}

}  // namespace tarvik
