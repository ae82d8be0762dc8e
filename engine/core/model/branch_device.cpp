/*
 * Keeps the per-step state of a branch and the calculation nodes at its two ends along one time
 * axis. The constructor spreads single values over the steps, and resample and resize carry the
 * same set of profiles to a new axis. setCalcNodesAt fills both ends for a step from their
 * connectivity nodes. Nodes must be in place before getVirtualTaps or getMaxNominalVoltage, which
 * throw through requireNodesAt when an end is empty, whereas needsTransformer just answers false.
 */
#include "model/branch_device.h"

#include <algorithm>
#include <stdexcept>

#include "common/missing_key.h"
#include "model/calculation_node.h"
#include "model/connectivity_node.h"
#include "model/grid_change.h"

namespace tarvik {

// Each default fills its whole profile. The overload cost has no argument and starts at 0, and the
// location trace starts empty.
BranchDevice::BranchDevice(BranchArgs args)
    : InstallableDevice(std::move(args.uuid), std::move(args.secondary_id), std::move(args.name),
                        args.time_steps),
      cn_from(std::move(args.cn_from)),
      cn_to(std::move(args.cn_to)),
      calc_node_from(args.time_steps, args.calc_node_from),
      calc_node_to(args.time_steps, args.calc_node_to),
      active(args.time_steps, args.active_default),
      rates(args.time_steps, args.rate),
      contingency_rates(args.time_steps, args.contingency_rate),
      monitor_loading(args.time_steps, args.monitor_loading_default),
      contingency_enabled(args.time_steps, args.monitor_contingency_default),
      phase_connection_from(args.phase_connection_from),
      phase_connection_to(args.phase_connection_to),
      overload_cost(args.time_steps, 0.0) {}

std::vector<PropertyDescriptor> BranchDevice::getProperties() {
  auto list = Device::getProperties();
  list.emplace_back(&phase_connection_from, "connection_from", "connection_from", "",
                    "phase connection scheme at the 'from' side");
  list.emplace_back(&phase_connection_to, "connection_to", "connection_to", "",
                    "phase connection scheme at the 'to' side");
  return list;
}

bool BranchDevice::applyChange(const GridChange& change) {
  if (change.uuid != uuid) return false;
  // Read before the span is looked at, so a value that cannot be converted fails even when the
  // span turns out empty.
  const arma::uword value = change.value.getUword();
  if (change.interval_type == IntervalType::TypeAll) {
    active.fill(value);
    return true;
  }
  // The span is half-open. With 24 steps, Custom with t0 = 5 and t1 = 8 writes steps 5, 6 and 7;
  // UntilT1 with t1 = 8 writes 0 to 7; FromT0 with t0 = 20 writes 20 to 23.
  const uint64_t n = active.size();
  uint64_t first = 0;
  uint64_t end = n;  // FromT0 runs to the end of the profile
  if (change.interval_type == IntervalType::Custom || change.interval_type == IntervalType::FromT0) first = change.t0;
  if (change.interval_type == IntervalType::Custom || change.interval_type == IntervalType::UntilT1) end = change.t1;
  // An empty span (t0 >= t1, or t0 past the end for FromT0) is accepted and changes nothing; a
  // span reaching beyond the profile is refused before the first write.
  if (first < end && end > n)
    throw std::out_of_range("the change of " + uuid + " ends at step " + std::to_string(end) +
                            ", beyond the " + std::to_string(n) + " time steps of the device");
  for (uint64_t t = first; t < end; ++t) active.setAt(t, value);
  return true;
}

std::pair<double, double> BranchDevice::getVirtualTaps(uint64_t t) const {
  const auto [from, to] = requireNodesAt(t);
  // The call is virtual, so a derived class that overrides getVirtualTapsFor changes this result
  // too.
  return getVirtualTapsFor(from.getNominalVoltage(), to.getNominalVoltage());
}

std::pair<double, double> BranchDevice::getVirtualTapsFor(double vf, double vt) const {
  // The whole ratio goes to the 'to' side: 132 kV to 66 kV gives (1, 2), and the reverse gives (1,
  // 0.5). The positive test also keeps a zero voltage out of the division.
  if (vf != vt && vf > 0.0 && vt > 0.0) return {1.0, vf / vt};
  return {1.0, 1.0};
}

void BranchDevice::resample(const arma::uvec& indices) {
  // A profile added to this class must be listed here and in resize, or its length will no longer
  // match time_steps.
  resampleProfiles(indices, calc_node_from, calc_node_to, active, rates,
                   contingency_rates, monitor_loading, contingency_enabled, overload_cost);
  setTimeSteps(indices.n_elem);
}

void BranchDevice::resize(uint64_t n) {
  resizeProfiles(n, calc_node_from, calc_node_to, active, rates, contingency_rates,
                 monitor_loading, contingency_enabled, overload_cost);
  setTimeSteps(n);
}

void BranchDevice::setCalcNodesAt(uint64_t t, const NodeMap& nodes) {
  if (!cn_from || !cn_to) return;
  // Returns a reference into the map, so the shared pointers are copied only when they are stored
  // in the profiles.
  const auto lookUp = [&nodes](const ConnectivityNode& cn) -> const NodePtr& {
    const auto it = nodes.find(cn.getUuid());
    if (it == nodes.end()) throw MissingKeyError("connectivity node", cn.getUuid());
    return it->second;
  };
  const NodePtr& from = lookUp(*cn_from);
  const NodePtr& to = lookUp(*cn_to);
  calc_node_from.setAt(t, from);
  calc_node_to.setAt(t, to);
}

bool BranchDevice::isBusBranchReadyAt(uint64_t t) const {
  return calc_node_from.getAt(t) && calc_node_to.getAt(t);
}

void BranchDevice::setContingencyRatesFromFactor(double factor) {
  // Replaces the whole profile with a snapshot; later edits to the rates do not carry over until
  // this is called again.
  contingency_rates = Profile<double>::fromVec(factor * rates.toVec());
}

double BranchDevice::getMaxNominalVoltage() const {
  const auto [from, to] = requireNodesAt(0);
  return std::max(from.getNominalVoltage(), to.getNominalVoltage());
}

bool BranchDevice::needsTransformer(double tolerance) const {
  // The size test comes first because a branch with no time steps has no step 0 to read.
  if (calc_node_from.size() == 0 || !isBusBranchReadyAt(0)) return false;
  const double vf = calc_node_from.getAt(0)->getNominalVoltage();
  const double vt = calc_node_to.getAt(0)->getNominalVoltage();
  // Without a positive voltage at both ends there are no winding voltages to give a transformer.
  if (std::min(vf, vt) <= 0.0) return false;
  // Lower over higher makes the result independent of direction. With tolerance 0.1, 95 kV and 100
  // kV give 0.95, not below 0.9, so false; 66 kV and 132 kV give 0.5, so true.
  return std::min(vf, vt) / std::max(vf, vt) < 1.0 - tolerance;
}

std::pair<const CalculationNode&, const CalculationNode&> BranchDevice::requireNodesAt(
    uint64_t t) const {
  const NodePtr& from = calc_node_from.getAt(t);
  const NodePtr& to = calc_node_to.getAt(t);
  // When both ends are missing, the message names the 'from' side, since that one is tested first.
  if (!from || !to)
    throw std::invalid_argument("branch '" + name + "' (" + uuid +
                                ") has no calculation node at its " + (from ? "to" : "from") +
                                " side at time step " + std::to_string(t));
  // The references own nothing; they hold only while something, such as these profiles, keeps the
  // nodes alive.
  return {*from, *to};
}

}  // namespace tarvik
