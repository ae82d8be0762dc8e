#pragma once

#include <complex>
#include <cstdint>

#include "analyses/short_circuit_type.h"

namespace tarvik {

// One fault: its kind, the bus where it occurs (a position among the calculation nodes of the
// whole circuit) and the fault impedance in per unit.
struct ShortCircuitOptions {
  int32_t tpe = static_cast<int32_t>(ShortCircuitType::ThreePhase);
  uint64_t bus_idx = 0;
  std::complex<double> fault_impedance{0.0, 0.01};

  ShortCircuitOptions() = default;
  // std::invalid_argument "Unknown short-circuit type N" for a type outside 1..4, and for a fault
  // impedance that is not a finite number.
  ShortCircuitOptions(int32_t tpe, uint64_t bus_idx, std::complex<double> fault_impedance);
};

// std::invalid_argument "Unknown short-circuit type N" unless tpe is ThreePhase, LineGround,
// LineLine or LineLineGround.
void requireShortCircuitType(int32_t tpe);

// std::invalid_argument unless both parts of the fault impedance are finite numbers.
void requireFiniteFaultImpedance(std::complex<double> fault_impedance);

}  // namespace tarvik
