#include "model/ac_line.h"

#include <algorithm>
#include <utility>

#include "common/assert.h"
#include "model/calculation_node.h"
#include "model/transformer_2w.h"

namespace tarvik {

AcLine::AcLine(std::string uuid, std::string secondary_id, std::string name,
               const NodePtr& calc_node_from, const NodePtr& calc_node_to,
               std::shared_ptr<ConnectivityNode> cn_from, std::shared_ptr<ConnectivityNode> cn_to,
               uint64_t time_steps, arma::uword active_default, double rate,
               double contingency_rate, arma::uword monitor_loading_default,
               arma::uword monitor_contingency_default, double length, double r, double x,
               double b, double r0, double x0, double b0, double r2, double x2, double b2,
               double alpha)
    : DcLine(std::move(uuid), std::move(secondary_id), std::move(name), calc_node_from,
             calc_node_to, std::move(cn_from), std::move(cn_to), time_steps, active_default, rate,
             contingency_rate, monitor_loading_default, monitor_contingency_default, length, r,
             alpha),
      x(x),
      b(b),
      r0(r0),
      x0(x0),
      b0(b0),
      r2(r2),
      x2(x2),
      b2(b2) {}

AcLine::AcLine(uint64_t time_steps)
    : AcLine("", "", "", nullptr, nullptr, nullptr, nullptr, time_steps, 1, kDefaultRate,
             kDefaultRate, 1, 1, 0.0, kTinyImpedance, kTinyImpedance, kTinyImpedance, 0.0,
             kTinyImpedance, kTinyImpedance, kTinyImpedance, kTinyImpedance, kTinyImpedance, 0.0) {
}

std::vector<PropertyDescriptor> AcLine::getProperties() {
  auto list = DcLine::getProperties();
  list.emplace_back(&x, "x", "x", "p.u.", "total positive sequence reactance");
  list.emplace_back(&b, "b", "b", "p.u.", "total positive sequence susceptance");
  list.emplace_back(&r0, "r0", "r0", "p.u.", "total zero sequence resistance");
  list.emplace_back(&x0, "x0", "x0", "p.u.", "total zero sequence reactance");
  list.emplace_back(&b0, "b0", "b0", "p.u.", "total zero sequence susceptance");
  list.emplace_back(&r2, "r2", "r2", "p.u.", "total negative sequence resistance");
  list.emplace_back(&x2, "x2", "x2", "p.u.", "total negative sequence reactance");
  list.emplace_back(&b2, "b2", "b2", "p.u.", "total negative sequence susceptance");
  list.emplace_back(&per_unit_pi, "per_unit_pi", "per_unit_pi", "",
                    "a per-unit pi without the ratio of its nodes' nominal voltages");
  return list;
}

std::pair<double, double> AcLine::getVirtualTapsFor(double vf, double vt) const {
  if (per_unit_pi) return {1.0, 1.0};
  return BranchDevice::getVirtualTapsFor(vf, vt);
}

std::shared_ptr<Transformer2W> AcLine::toTransformer2W() const {
  assertTrue(calc_node_from.size() > 0, "No calculation nodes!");
  const auto [from, to] = requireNodesAt(0);
  const double vf = from.getNominalVoltage();
  const double vt = to.getNominalVoltage();

  auto transformer = std::make_shared<Transformer2W>(uuid, secondary_id, name, time_steps);
  transformer->setUuid(uuid);  // the line's identity, whatever its length
  transformer->setBuildStatus(build_status);
  transformer->setCapex(capex);
  transformer->setOpex(opex);
  transformer->setCalcNodeFrom(calc_node_from);
  transformer->setCalcNodeTo(calc_node_to);
  transformer->setCnFrom(cn_from);
  transformer->setCnTo(cn_to);
  transformer->setActive(active);
  transformer->setRates(rates);
  transformer->setContingencyrates(contingency_rates);
  transformer->setMonitorloading(monitor_loading);
  transformer->setContingencyenabled(contingency_enabled);
  transformer->setOverloadCost(overload_cost);
  transformer->setPhaseConnectionFrom(phase_connection_from);
  transformer->setPhaseConnectionTo(phase_connection_to);
  for (const auto& point : locations.getPoints()) transformer->AddLocation(*point);
  transformer->setR(r.getAt(0));
  transformer->setX(x);
  transformer->setB(b);
  transformer->setR0(r0);
  transformer->setX0(x0);
  transformer->setB0(b0);
  transformer->setR2(r2);
  transformer->setX2(x2);
  transformer->setB2(b2);
  transformer->setVHigh(std::max(vf, vt));
  transformer->setVLow(std::min(vf, vt));
  return transformer;
}

}  // namespace tarvik
