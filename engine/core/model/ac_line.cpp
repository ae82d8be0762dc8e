/*
 * Adds the AC quantities to a DC line and can turn the result into a transformer. Length,
 * resistance and its alpha are kept by the DcLine base, while the reactance, susceptance and the
 * zero and negative sequence values are held here. The conversion reads both parts and takes its
 * voltage levels from the nodes of the first time step.
 */
#include "model/ac_line.h"

#include <algorithm>
#include <utility>

#include "common/assert.h"
#include "model/calculation_node.h"
#include "model/transformer_2w.h"

namespace tarvik {

AcLine::AcLine(BranchArgs args, const Values& values)
    : DcLine(std::move(args),
             DcLine::Values{.length = values.length, .r = values.r, .alpha = values.alpha}),
      x(values.x),
      b(values.b),
      r0(values.r0),
      x0(values.x0),
      b0(values.b0),
      r2(values.r2),
      x2(values.x2),
      b2(values.b2) {}

AcLine::AcLine(uint64_t time_steps) : AcLine(BranchArgs{.time_steps = time_steps}, Values{}) {}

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

// A line flagged per_unit_pi gets neutral taps whatever the two voltages are. Otherwise the base
// works them out from vf and vt.
std::pair<double, double> AcLine::getVirtualTapsFor(double vf, double vt) const {
  if (per_unit_pi) return {1.0, 1.0};
  return BranchDevice::getVirtualTapsFor(vf, vt);
}

// Makes a new transformer and leaves the line untouched. Nodes and ratings are handed over as they
// are held, while the voltage levels and the resistance come from step 0 alone.
std::shared_ptr<Transformer2W> AcLine::toTransformer2W() const {
  // Step 0 is read next, so a line with no time steps has to stop here.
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
  // The line's resistance is a profile but the transformer is given one number: with 0.01 at step
  // 0 and 0.02 at step 1, it receives 0.01.
  transformer->setR(r.getAt(0));
  transformer->setX(x);
  transformer->setB(b);
  transformer->setR0(r0);
  transformer->setX0(x0);
  transformer->setB0(b0);
  transformer->setR2(r2);
  transformer->setX2(x2);
  transformer->setB2(b2);
  // High and low follow the size of the voltages, not the side. From 132 to 220 gives high 220 and
  // low 132, while the from and to nodes keep their places.
  transformer->setVHigh(std::max(vf, vt));
  transformer->setVLow(std::min(vf, vt));
  return transformer;
}

}  // namespace tarvik
