/*
 * Keeps the time axis of a circuit matched to the profiles of its objects. Resampling and resizing
 * change both together, and assigning an axis of another length goes through the resize. Setting
 * the step count alone touches neither, so time_steps can then be lower than the number of stamps.
 */
#include "model/hybrid_circuit.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/allocation.h"
#include "model/time_groups.h"

namespace tarvik {

namespace {

arma::uvec hourlyStamps(uint64_t n) {
  requireAllocatable({n}, sizeof(arma::uword), "A time axis");
  arma::uvec stamps(n);
  for (arma::uword k = 0; k < n; ++k) stamps[k] = k * 3600;
  return stamps;
}

}  // namespace

void requirePositiveSbase(double Sbase) {
  // Infinity would pass the comparison with zero, hence the separate finiteness test.
  if (std::isfinite(Sbase) && Sbase > 0.0) return;
  throw std::invalid_argument("Sbase must be a positive finite power in MVA, not " + std::to_string(Sbase));
}

void HybridCircuit::setSbase(double value) { Sbase = value; }

HybridCircuit::HybridCircuit(std::string uuid, std::string name, uint64_t time_steps,
                             double Sbase, double Fbase)
    : Assets(std::move(uuid), std::move(name), time_steps),
      time_array(hourlyStamps(time_steps)),
      Sbase(Sbase),
      Fbase(Fbase) {}

HybridCircuit::HybridCircuit(std::string uuid, std::string name, const arma::uvec& time_array,
                             double Sbase, double Fbase)
    : Assets(std::move(uuid), std::move(name), time_array.n_elem),
      time_array(time_array),
      Sbase(Sbase),
      Fbase(Fbase) {}

void HybridCircuit::setTimeArray(const arma::uvec& array) {
  // Compares with the step count, not the old axis: after lowering the count from 24 to 10,
  // assigning 24 stamps still resizes the objects. The stamps are stored last because resizing
  // alters time_array.
  if (array.n_elem != time_steps) resize(array.n_elem);
  time_array = array;
}

void HybridCircuit::setTimeStepsWithinAxis(uint64_t value) {
  // The limit is the axis, not the current count, so a lowered count can be raised again.
  if (value > time_array.n_elem) {
    throw std::invalid_argument("HybridCircuit " + name + ": time_steps " + std::to_string(value) +
                                " is more than the " + std::to_string(time_array.n_elem) +
                                " steps of its time_array; assign time_array to resize the circuit");
  }
  setTimeSteps(value);
}

arma::uvec HybridCircuit::getTimesAt(const std::vector<uint64_t>& indices) const {
  return selectByIndices(time_array, indices);
}

void HybridCircuit::resample(const arma::uvec& indices) {
  // Picked before any object changes, so an index beyond the axis throws with the circuit still
  // intact.
  const arma::uvec stamps =
      getTimesAt(arma::conv_to<std::vector<uint64_t>>::from(indices));  // checks every index
  Assets::resample(indices);
  time_array = stamps;
}

void HybridCircuit::resize(uint64_t n) {
  Assets::resize(n);
  time_array.resize(n);  // Armadillo fills new entries with 0
}

}  // namespace tarvik
