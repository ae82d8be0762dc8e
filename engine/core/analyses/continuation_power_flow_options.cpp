/*
 * Holds the checks on the settings of a continuation power flow, in two stages. The constructor
 * stores what it is given and refuses only enum values out of range; validate() repeats that test
 * and then goes through the numbers. Numbers passed to the constructor or set directly are
 * therefore tested only once validate() is called. The first failure throws std::invalid_argument,
 * so later ones are not reported.
 */
#include "analyses/continuation_power_flow_options.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tarvik {

ContinuationPowerFlowOptions::ContinuationPowerFlowOptions(double step, CpfParametrization approximation_order,
                                                           bool adapt_step, double step_min, double step_max,
                                                           double error_tol, double tol, uint32_t max_it,
                                                           CpfStopAt stop_at, bool verbose)
    : step(step),
      approximation_order(approximation_order),
      adapt_step(adapt_step),
      step_min(step_min),
      step_max(step_max),
      error_tol(error_tol),
      tol(tol),
      max_it(max_it),
      stop_at(stop_at),
      verbose(verbose) {
  // An enum with a fixed underlying type can hold any int32_t, so a value cast from 3 arrives here
  // intact; the bound has to follow the enum when members are added.
  const auto parametrization = static_cast<int32_t>(approximation_order);
  if (parametrization < 0 || parametrization > 2) {
    throw std::invalid_argument("Unknown continuation parametrization " + std::to_string(parametrization));
  }
  const auto stop = static_cast<int32_t>(stop_at);
  if (stop < 0 || stop > 2) throw std::invalid_argument("Unknown continuation stop rule " + std::to_string(stop));
}

void ContinuationPowerFlowOptions::validate() const {
  // The constructor's enum checks, for records filled member by member.
  ContinuationPowerFlowOptions(step, approximation_order, adapt_step, step_min, step_max, error_tol, tol, max_it,
                               stop_at, verbose);
  // Negated because comparisons with NaN are false: a NaN step is thus refused too.
  if (!(step > 0.0 && std::isfinite(step))) {
    throw std::invalid_argument("The continuation step must be positive and finite");
  }
  if (!(step_min > 0.0)) throw std::invalid_argument("The smallest continuation step must be positive");
  // Equal bounds pass; a NaN step_max throws, since the comparison is false.
  if (!(step_min <= step_max)) {
    throw std::invalid_argument("The smallest continuation step must not exceed the largest");
  }
  // Both tolerances end the corrector and drive the step size: NaN would stop neither.
  if (!(tol >= 0.0 && std::isfinite(tol))) {
    throw std::invalid_argument("The continuation tolerance tol must be finite and not negative, not " +
                                std::to_string(tol));
  }
  if (!(error_tol >= 0.0 && std::isfinite(error_tol))) {
    throw std::invalid_argument("The continuation error_tol must be finite and not negative, not " +
                                std::to_string(error_tol));
  }
}

}  // namespace tarvik
