/*
 * Builds the zeroed state of a solve and times the solve with a monotonic clock, where startClock
 * must run before recordElapsed because the two share only the `start` reading.
 */
#include "opf/ac_opf_state.h"

#include <chrono>

namespace tarvik {

namespace {

// The clock's epoch is arbitrary, so only the difference of two readings means anything; changes
// to the system time do not disturb it.
std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Scalars keep their in-class defaults, so a subproblem without an optimal solution returns zero
// vectors with `error` still 1e20.
AcOpfState::AcOpfState(std::size_t nbus, std::size_t nbr, std::size_t ngen, std::size_t nbatt,
                       std::size_t nload, std::size_t nhvdc, std::size_t nshunt)
    : bus_types(nbus, 0),
      Va(nbus, arma::fill::zeros),
      Vm(nbus, arma::fill::zeros),
      V(nbus, arma::fill::zeros),
      bus_voltage_deviation(nbus, arma::fill::zeros),
      Scalc(nbus, arma::fill::zeros),
      Sbus(nbus, arma::fill::zeros),
      Sf(nbr, arma::fill::zeros),
      St(nbr, arma::fill::zeros),
      losses(nbr, arma::fill::zeros),
      loading(nbr, arma::fill::zeros),
      tap_module(nbr, arma::fill::zeros),
      tap_angle(nbr, arma::fill::zeros),
      Beq(nbr, arma::fill::zeros),
      generator_p(ngen, arma::fill::zeros),
      generator_q(ngen, arma::fill::zeros),
      generator_cost(ngen, arma::fill::zeros),
      generator_shedding(ngen, arma::fill::zeros),
      battery_p(nbatt, arma::fill::zeros),
      battery_q(nbatt, arma::fill::zeros),
      battery_cost(nbatt, arma::fill::zeros),
      load_shedding(nload, arma::fill::zeros),
      load_q_shedding(nload, arma::fill::zeros),
      load_shedding_cost(nload, arma::fill::zeros),
      shunt_q(nshunt, arma::fill::zeros),
      bus_shadow_prices(nbus, arma::fill::zeros),
      branch_shadow_prices(nbr, arma::fill::zeros),
      branch_overload(nbr, arma::fill::zeros),
      rates(nbr, arma::fill::zeros),
      contingency_rates(nbr, arma::fill::zeros),
      hvdc_flows(nhvdc, arma::fill::zeros) {}

void AcOpfState::startClock() { start = steadyNanoseconds(); }

// `start` is left as it is, so a repeated call measures the total since the same start.
void AcOpfState::recordElapsed() {
  // Integer division drops the part below a microsecond: 2,500,999 ns gives 2500, hence 0.0025 s.
  const std::int64_t micro = (steadyNanoseconds() - start) / 1000;
  elapsed = static_cast<float>(micro) * 1e-6F;
}

}  // namespace tarvik
