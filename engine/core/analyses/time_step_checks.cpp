/*
 * Compares each requested time index with the circuit's step count and throws at the first one too
 * large; an empty list passes.
 */
#include "analyses/time_step_checks.h"

#include <stdexcept>
#include <string>

namespace tarvik {

void requireTimeIndices(const std::vector<uint64_t>& time_indices, uint64_t time_steps) {
  for (const uint64_t t : time_indices) {
    if (t >= time_steps) {
      throw std::out_of_range("time index " + std::to_string(t) + " out of range for a circuit of " +
                              std::to_string(time_steps) + " time steps");
    }
  }
}

}  // namespace tarvik
