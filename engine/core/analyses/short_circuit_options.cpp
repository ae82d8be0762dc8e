#include "analyses/short_circuit_options.h"

#include <stdexcept>
#include <string>

namespace tarvik {

void requireShortCircuitType(int32_t tpe) {
  if (tpe < ThreePhase || tpe > LineLineGround) {
    throw std::invalid_argument("Unknown short-circuit type " + std::to_string(tpe));
  }
}

ShortCircuitOptions::ShortCircuitOptions(int32_t tpe, uint64_t bus_idx, std::complex<double> fault_impedance)
    : tpe(tpe), bus_idx(bus_idx), fault_impedance(fault_impedance) {
  requireShortCircuitType(tpe);
}

}  // namespace tarvik
