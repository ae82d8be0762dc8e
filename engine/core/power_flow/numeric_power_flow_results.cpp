/*
 * Sizes the result vectors of a solver run and times it: tic() stores a steady-clock reading,
 * which toc() turns into elapsed seconds, so tic() must come first.
 */
#include "power_flow/numeric_power_flow_results.h"

#include <chrono>

namespace tarvik {

// Entries a solver leaves unwritten read as zero; limited_buses and held_buses start empty.
NumericPowerFlowResults::NumericPowerFlowResults(arma::uword nbus, arma::uword nbr)
    : V(nbus, arma::fill::zeros),
      Scalc(nbus, arma::fill::zeros),
      bus_types(nbus, static_cast<BusType>(0)),
      Sf(nbr, arma::fill::zeros),
      St(nbr, arma::fill::zeros),
      Losses(nbr, arma::fill::zeros),
      Loading(nbr, arma::fill::zeros),
      tap_module(nbr, arma::fill::zeros),
      tap_angle(nbr, arma::fill::zeros),
      Beq(nbr, arma::fill::zeros) {}

int64_t steadyClockNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double secondsSince(int64_t start_nanoseconds) {
  // The integer division drops the remainder before the conversion to double: 1234567 ns becomes
  // 1234, then 0.001234 s.
  return static_cast<double>((steadyClockNanoseconds() - start_nanoseconds) / 1000) * 1e-6;
}

void NumericPowerFlowResults::tic() { start_time = steadyClockNanoseconds(); }

void NumericPowerFlowResults::toc() { elapsed = secondsSince(start_time); }

}  // namespace tarvik
