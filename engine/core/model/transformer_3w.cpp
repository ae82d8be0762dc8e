/*
 * Represents a three-winding transformer as a star: three Transformer2WFull windings share one
 * internal node at their from end and have one terminal each at the to end. Impedances are held as
 * delta values per terminal pair, and toStar converts them to one value per winding, in the
 * constructor and again in updateWindings. The property rows point at the delta values and
 * voltages, so after a change there updateWindings must run before the windings show it. Node and
 * time-axis changes are passed on because the windings hold their own links and series.
 */
#include "model/transformer_3w.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "common/missing_key.h"
#include "model/calculation_node.h"
#include "model/connectivity_node.h"

namespace tarvik {

Transformer3W::Transformer3W(Transformer3WArgs args, const Voltages& voltages,
                             const DeltaValues& delta)
    : Device(std::move(args.uuid), std::move(args.secondary_id), std::move(args.name),
             args.time_steps),
      active(args.time_steps, args.active_default),
      voltages(voltages),
      delta(delta),
      central_node(std::make_shared<CalculationNode>(
          "", "", "", args.time_steps, 1, voltages.Vcenter, /*dc=*/false, /*slack=*/false, 0.9,
          1.1, -BranchDevice::kTapLimit, BranchDevice::kTapLimit, 0.0, 0.0, nullptr, nullptr)),
      central_node_cn(
          std::make_shared<ConnectivityNode>("", "", "", args.time_steps, /*dc=*/false)) {
  const auto r = toStar(delta.r);
  const auto x = toStar(delta.x);
  const auto rates = toStar(delta.rate);
  const auto contingency_rates = toStar(delta.contingency_rate);
  const std::array<double, 3> terminal_voltages{voltages.V1, voltages.V2, voltages.V3};
  // The delta data carry no zero- or negative-sequence values: those impedances are the tiny
  // placeholder, and the shunt admittances of every sequence but the negative one are 0.
  constexpr double tiny = BranchDevice::kTinyImpedance;
  // Entry k of each array belongs to the same terminal, so the orders must match. Only the three
  // identity strings were moved out of args above, so the members read here still hold their
  // values.
  for (std::size_t k = 0; k < 3; ++k)
    windings[k] = std::make_shared<Transformer2WFull>(
        BranchArgs{.calc_node_from = central_node,
                   .calc_node_to = args.calc_nodes[k],
                   .cn_from = central_node_cn,
                   .cn_to = args.cns[k],
                   .time_steps = args.time_steps,
                   .active_default = args.active_default,
                   .rate = rates[k],
                   .contingency_rate = contingency_rates[k],
                   .monitor_loading_default = args.monitor_loading_default,
                   .monitor_contingency_default = args.monitor_contingency_default},
        Transformer2W::Voltages{.V_high = terminal_voltages[k], .V_low = voltages.Vcenter},
        SeriesImpedances(r[k], x[k], tiny, tiny, tiny, tiny),
        ShuntAdmittances(0.0, 0.0, 0.0, 0.0, tiny, tiny),
        TapLimits::symmetric(BranchDevice::kTapLimit), Transformer2WFull::Values{});
}

Transformer3W::Transformer3W(uint64_t time_steps)
    : Transformer3W(Transformer3WArgs{.time_steps = time_steps}, Voltages{}, DeltaValues{}) {}

// Each winding gets the product of the two pairs that meet at its terminal, divided by the sum.
// With 0.1, 0.2 and 0.3 the sum is 0.6 and the windings get 0.05, 0.0333 and 0.1.
std::array<double, 3> Transformer3W::toStar(double a12, double a23, double a31) {
  const double s = a12 + a23 + a31;
  // Avoids a division by a sum of 0 and keeps a NaN in the input out of the windings.
  if (!(s > 0.0)) {  // NaN included
    const double tiny = BranchDevice::kTinyImpedance;
    return {tiny, tiny, tiny};
  }
  return {a12 * a31 / s, a12 * a23 / s, a23 * a31 / s};
}

std::vector<PropertyDescriptor> Transformer3W::getProperties() {
  auto list = Device::getProperties();
  list.emplace_back(&voltages.V1, "V1", "V1", "kV", "Voltage at the node side 1");
  list.emplace_back(&voltages.V2, "V2", "V2", "kV", "Voltage at the node side 2");
  list.emplace_back(&voltages.V3, "V3", "V3", "kV", "Voltage at the node side 3");
  list.emplace_back(&voltages.Vcenter, "Vcenter", "Vcenter", "kV", "Voltage at the center node");
  // The delta impedances, node pair by node pair: r12, x12, r23, x23, r31, x31.
  const auto pair = [&list](double* r, double* x, const std::string& i, const std::string& j) {
    const std::string between = " measured from the node " + i + " to the node " + j;
    list.emplace_back(r, "r" + i + j, "r" + i + j, "p.u.", "Resistance" + between);
    list.emplace_back(x, "x" + i + j, "x" + i + j, "p.u.", "Reactance" + between);
  };
  // The pairs run in the order of toStar's arguments; the last goes from 3 to 1, which names its
  // rows r31 and x31.
  pair(&delta.r.v12, &delta.x.v12, "1", "2");
  pair(&delta.r.v23, &delta.x.v23, "2", "3");
  pair(&delta.r.v31, &delta.x.v31, "3", "1");
  return list;
}

Transformer2WFull& Transformer3W::requireWinding(int k) const {
  // k counts from 1 and the array from 0. The range is tested first, so windings[k - 1] is read
  // only for a valid k.
  if (k < 1 || k > 3 || !windings[k - 1])
    throw std::runtime_error("three-winding transformer '" + name + "' (" + uuid +
                             ") has no winding " + std::to_string(k));
  return *windings[k - 1];
}

void Transformer3W::updateWindings() {
  // Every winding is required before any is changed.
  std::array<Transformer2WFull*, 3> targets{};
  for (int k = 1; k <= 3; ++k) targets[k - 1] = &requireWinding(k);
  const auto r = toStar(delta.r);
  const auto x = toStar(delta.x);
  const std::array<double, 3> terminal_voltages{voltages.V1, voltages.V2, voltages.V3};
  for (std::size_t k = 0; k < 3; ++k) {
    targets[k]->setR(r[k]);
    targets[k]->setX(x[k]);
    targets[k]->setVHigh(terminal_voltages[k]);
  }
}

// The field and the windings hold separate pointers, so both change here; otherwise the windings
// would stay on the former node.
void Transformer3W::setCentralNode(const NodePtr& node) {
  central_node = node;
  for (const auto& winding : windings)
    if (winding) winding->setAllCalcNodeFrom(node);
}

void Transformer3W::setCentralNodeCn(const CnPtr& node) {
  central_node_cn = node;
  for (const auto& winding : windings)
    if (winding) winding->setCnFrom(node);
}

void Transformer3W::setCalcNodesAt(uint64_t t, const BranchDevice::NodeMap& nodes) {
  std::array<const NodePtr*, 3> found{};
  for (std::size_t k = 0; k < 3; ++k) {
    // A winding skipped here leaves a null in found, and its node at step t stays as it is.
    if (!windings[k] || !windings[k]->getCnTo()) continue;
    const auto it = nodes.find(windings[k]->getCnTo()->getUuid());
    if (it == nodes.end()) throw MissingKeyError("connectivity node", windings[k]->getCnTo()->getUuid());
    found[k] = &it->second;
  }
  // Assigning in a second pass means that an unknown connectivity node throws before any winding
  // has changed.
  for (std::size_t k = 0; k < 3; ++k)
    if (found[k]) windings[k]->setCalcNodeToAt(t, *found[k]);
}

void Transformer3W::resample(const arma::uvec& indices) {
  active.resample(indices);
  for (const auto& winding : windings)
    if (winding) winding->resample(indices);
  // The new step count is the number of indices, not their largest value: {2, 0} leaves two steps.
  setTimeSteps(indices.n_elem);
}

// Empty winding slots are passed over here, unlike in updateWindings, which throws for them.
void Transformer3W::resize(uint64_t n) {
  active.resize(n);
  for (const auto& winding : windings)
    if (winding) winding->resize(n);
  setTimeSteps(n);
}

}  // namespace tarvik
