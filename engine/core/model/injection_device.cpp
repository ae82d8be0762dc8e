/*
 * Builds the per-step profiles of an injection at one common length, links single steps to
 * calculation nodes by uuid, and resamples or resizes the profiles together before the step count
 * follows.
 */
#include "model/injection_device.h"

#include <stdexcept>
#include <utility>

#include "common/missing_key.h"
#include "model/calculation_node.h"
#include "model/connectivity_node.h"
#include "model/device_technology.h"

namespace tarvik {

InjectionDevice::InjectionDevice(InjectionArgs args, double cost_2, double cost_1, double cost_0)
    : InstallableDevice(std::move(args.uuid), std::move(args.secondary_id), std::move(args.name),
                        args.time_steps),
      cn(std::move(args.cn)),
      calc_node(args.time_steps, args.calc_node),
      active(args.time_steps, args.active_default),
      cost_2(args.time_steps, cost_2),
      cost_1(args.time_steps, cost_1),
      cost_0(args.time_steps, cost_0) {}

void InjectionDevice::assignCalculationNodeAt(uint64_t t, const NodeMap& nodes) {
  if (!cn) return;
  auto it = nodes.find(cn->getUuid());
  if (it == nodes.end()) throw MissingKeyError("connectivity node", cn->getUuid());
  // A failed lookup has thrown by now, leaving step t with its earlier node; t must be below the
  // profile's length.
  calc_node.setAt(t, it->second);
}

void InjectionDevice::resample(const arma::uvec& indices) {
  resampleProfiles(indices, calc_node, active, cost_2, cost_1, cost_0);
  // Reached only once each profile has accepted the indices, so a rejected index leaves the step
  // count unchanged.
  setTimeSteps(indices.n_elem);
}

void InjectionDevice::resize(uint64_t n) {
  resizeProfiles(n, calc_node, active, cost_2, cost_1, cost_0);
  setTimeSteps(n);
}

}  // namespace tarvik
