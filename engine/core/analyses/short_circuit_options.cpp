/*
 * Rejects fault settings by exception, both when options are built and again when runShortCircuit
 * and the island solve call the same two checks.
 */
#include "analyses/short_circuit_options.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tarvik {

// Tests only the two ends, so a kind numbered outside them is refused here.
void requireShortCircuitType(int32_t tpe) {
  if (tpe < static_cast<int32_t>(ShortCircuitType::ThreePhase) || tpe > static_cast<int32_t>(ShortCircuitType::LineLineGround)) {
    throw std::invalid_argument("Unknown short-circuit type " + std::to_string(tpe));
  }
}

void requireFiniteFaultImpedance(std::complex<double> fault_impedance) {
  if (!std::isfinite(fault_impedance.real()) || !std::isfinite(fault_impedance.imag())) {
    std::ostringstream text;
    // Sign and magnitude are written apart, so 1 with imaginary part -inf reads 1-infj.
    text << "The fault impedance must be a finite number, not " << fault_impedance.real()
         << (std::signbit(fault_impedance.imag()) ? "-" : "+") << std::abs(fault_impedance.imag()) << "j";
    throw std::invalid_argument(text.str());
  }
}

ShortCircuitOptions::ShortCircuitOptions(int32_t tpe, uint64_t bus_idx, std::complex<double> fault_impedance)
    : tpe(tpe), bus_idx(bus_idx), fault_impedance(fault_impedance) {
  // bus_idx stays unchecked here: its bound depends on the circuit, and runShortCircuit tests it.
  requireShortCircuitType(tpe);
  requireFiniteFaultImpedance(fault_impedance);
}

}  // namespace tarvik
