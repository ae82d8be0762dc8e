#include "model/transformer_3w.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "common/missing_key.h"
#include "model/calculation_node.h"
#include "model/connectivity_node.h"

namespace tarvik {

Transformer3W::Transformer3W(std::string uuid, std::string secondary_id, std::string name,
                             uint64_t time_steps, arma::uword active_default,
                             const NodePtr& calc_node_1, const NodePtr& calc_node_2,
                             const NodePtr& calc_node_3, const CnPtr& cn_1, const CnPtr& cn_2,
                             const CnPtr& cn_3, double V1, double V2, double V3, double Vcenter,
                             double r12, double x12, double r23, double x23, double r31,
                             double x31, double rate12, double rate23, double rate31,
                             double contingency_rate12, double contingency_rate23,
                             double contingency_rate31, arma::uword monitor_loading_default,
                             arma::uword monitor_contingency_default)
    : Device(std::move(uuid), std::move(secondary_id), std::move(name), time_steps),
      active(time_steps, active_default),
      V1(V1),
      V2(V2),
      V3(V3),
      Vcenter(Vcenter),
      r12(r12),
      r23(r23),
      r31(r31),
      x12(x12),
      x23(x23),
      x31(x31),
      rate12(rate12),
      rate23(rate23),
      rate31(rate31),
      contingency_rate12(contingency_rate12),
      contingency_rate23(contingency_rate23),
      contingency_rate31(contingency_rate31),
      central_node(std::make_shared<CalculationNode>(
          "", "", "", time_steps, 1, Vcenter, /*dc=*/false, /*slack=*/false, 0.9, 1.1,
          -BranchDevice::kTapLimit, BranchDevice::kTapLimit, 0.0, 0.0, nullptr, nullptr)),
      central_node_cn(std::make_shared<ConnectivityNode>("", "", "", time_steps, /*dc=*/false)) {
  const auto r = toStar(r12, r23, r31);
  const auto x = toStar(x12, x23, x31);
  const auto rates = toStar(rate12, rate23, rate31);
  const auto contingency_rates = toStar(contingency_rate12, contingency_rate23, contingency_rate31);
  const std::array<NodePtr, 3> terminals{calc_node_1, calc_node_2, calc_node_3};
  const std::array<CnPtr, 3> terminal_cns{cn_1, cn_2, cn_3};
  const std::array<double, 3> voltages{V1, V2, V3};
  // The delta data carry no zero- or negative-sequence values: those impedances are the tiny
  // placeholder, and the shunt admittances of every sequence but the negative one are 0.
  constexpr double tiny = BranchDevice::kTinyImpedance;
  for (std::size_t k = 0; k < 3; ++k)
    windings[k] = std::make_shared<Transformer2WFull>(
        BranchArgs{.calc_node_from = central_node,
                   .calc_node_to = terminals[k],
                   .cn_from = central_node_cn,
                   .cn_to = terminal_cns[k],
                   .time_steps = time_steps,
                   .active_default = active_default,
                   .rate = rates[k],
                   .contingency_rate = contingency_rates[k],
                   .monitor_loading_default = monitor_loading_default,
                   .monitor_contingency_default = monitor_contingency_default},
        Transformer2W::Voltages{.V_high = voltages[k], .V_low = Vcenter},
        SeriesImpedances(r[k], x[k], tiny, tiny, tiny, tiny),
        ShuntAdmittances(0.0, 0.0, 0.0, 0.0, tiny, tiny),
        TapLimits::symmetric(BranchDevice::kTapLimit), Transformer2WFull::Values{});
}

Transformer3W::Transformer3W(uint64_t time_steps)
    : Transformer3W("", "", "", time_steps, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, 10.0, 10.0, 10.0, 1.0, BranchDevice::kTinyImpedance,
                    BranchDevice::kTinyImpedance, BranchDevice::kTinyImpedance,
                    BranchDevice::kTinyImpedance, BranchDevice::kTinyImpedance,
                    BranchDevice::kTinyImpedance, BranchDevice::kDefaultRate,
                    BranchDevice::kDefaultRate, BranchDevice::kDefaultRate,
                    BranchDevice::kDefaultRate, BranchDevice::kDefaultRate,
                    BranchDevice::kDefaultRate, 1, 1) {}

std::array<double, 3> Transformer3W::toStar(double a12, double a23, double a31) {
  const double s = a12 + a23 + a31;
  if (!(s > 0.0)) {  // NaN included
    const double tiny = BranchDevice::kTinyImpedance;
    return {tiny, tiny, tiny};
  }
  return {a12 * a31 / s, a12 * a23 / s, a23 * a31 / s};
}

std::vector<PropertyDescriptor> Transformer3W::getProperties() {
  auto list = Device::getProperties();
  list.emplace_back(&V1, "V1", "V1", "kV", "Voltage at the node side 1");
  list.emplace_back(&V2, "V2", "V2", "kV", "Voltage at the node side 2");
  list.emplace_back(&V3, "V3", "V3", "kV", "Voltage at the node side 3");
  list.emplace_back(&Vcenter, "Vcenter", "Vcenter", "kV", "Voltage at the center node");
  // The delta impedances, node pair by node pair: r12, x12, r23, x23, r31, x31.
  const auto pair = [&list](double* r, double* x, const std::string& i, const std::string& j) {
    const std::string between = " measured from the node " + i + " to the node " + j;
    list.emplace_back(r, "r" + i + j, "r" + i + j, "p.u.", "Resistance" + between);
    list.emplace_back(x, "x" + i + j, "x" + i + j, "p.u.", "Reactance" + between);
  };
  pair(&r12, &x12, "1", "2");
  pair(&r23, &x23, "2", "3");
  pair(&r31, &x31, "3", "1");
  return list;
}

Transformer2WFull& Transformer3W::requireWinding(int k) const {
  if (k < 1 || k > 3 || !windings[k - 1])
    throw std::runtime_error("three-winding transformer '" + name + "' (" + uuid +
                             ") has no winding " + std::to_string(k));
  return *windings[k - 1];
}

void Transformer3W::updateWindings() {
  // Every winding is required before any is changed.
  std::array<Transformer2WFull*, 3> targets{};
  for (int k = 1; k <= 3; ++k) targets[k - 1] = &requireWinding(k);
  const auto r = toStar(r12, r23, r31);
  const auto x = toStar(x12, x23, x31);
  const std::array<double, 3> voltages{V1, V2, V3};
  for (std::size_t k = 0; k < 3; ++k) {
    targets[k]->setR(r[k]);
    targets[k]->setX(x[k]);
    targets[k]->setVHigh(voltages[k]);
  }
}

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
    if (!windings[k] || !windings[k]->getCnTo()) continue;
    const auto it = nodes.find(windings[k]->getCnTo()->getUuid());
    if (it == nodes.end()) throw MissingKeyError("connectivity node", windings[k]->getCnTo()->getUuid());
    found[k] = &it->second;
  }
  for (std::size_t k = 0; k < 3; ++k)
    if (found[k]) windings[k]->setCalcNodeToAt(t, *found[k]);
}

void Transformer3W::resample(const arma::uvec& indices) {
  active.resample(indices);
  for (const auto& winding : windings)
    if (winding) winding->resample(indices);
  setTimeSteps(indices.n_elem);
}

void Transformer3W::resize(uint64_t n) {
  active.resize(n);
  for (const auto& winding : windings)
    if (winding) winding->resize(n);
  setTimeSteps(n);
}

}  // namespace tarvik
