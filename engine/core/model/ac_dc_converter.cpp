/*
 * Builds a converter and makes sure its DC node is on the from side before the object can be used.
 * The full constructor spreads each single value over all time steps and then calls orient. The
 * short constructor goes through the full one with default values, so both obey the same rule.
 */
#include "model/ac_dc_converter.h"

#include <stdexcept>
#include <utility>

#include "model/calculation_node.h"
#include "model/connectivity_node.h"

namespace tarvik {

AcDcConverter::AcDcConverter(BranchArgs args, const SeriesImpedances& impedances,
                             const ShuntAdmittances& admittances, const TapLimits& limits,
                             const Values& values)
    : BranchDevice(std::move(args)),
      SeriesImpedances(impedances),
      ShuntAdmittances(admittances),
      TapLimits(limits),
      beq(time_steps, values.beq),
      beq_min(values.beq_min),
      beq_max(values.beq_max),
      alpha1(values.alpha1),
      alpha2(values.alpha2),
      alpha3(values.alpha3),
      g0sw(values.g0sw),
      k(values.k),
      k_droop(values.k_droop),
      Pdc_set(time_steps, values.Pdc_set),
      Qac_set(time_steps, values.Qac_set),
      Vac_set(time_steps, values.Vac_set),
      Vdc_set(time_steps, values.Vdc_set),
      tap_phase(time_steps, values.tap_phase),
      tap_module(time_steps, values.tap_module),
      control_mode(time_steps, values.control_mode) {
  // Runs last because it reads the nodes and time_steps that the BranchDevice base has taken from
  // args.
  orient();
}

AcDcConverter::AcDcConverter(uint64_t time_steps)
    : AcDcConverter(BranchArgs{.time_steps = time_steps},
                    SeriesImpedances::uniform(kTinyImpedance),
                    ShuntAdmittances::uniform(kTinyImpedance),
                    TapLimits::symmetric(kTapLimit), Values{}) {}

void AcDcConverter::orient() {
  // With one connectivity node missing there is nothing to compare, so neither the check nor the
  // swap takes place.
  if (cn_from && cn_to) {
    if (cn_from->getDc() == cn_to->getDc())
      throw std::runtime_error(
          "AcDcConverters must be connected between a DC and AC connectivity nodes");
    // The check above leaves exactly one DC node, so a from side that is not DC means the DC node
    // is on the other.
    if (!cn_from->getDc()) std::swap(cn_from, cn_to);
  }
  // Steps are handled one by one, since the nodes may differ between them; a step lacking either
  // node is left as it is.
  for (uint64_t t = 0; t < time_steps; ++t) {
    const NodePtr from = calc_node_from.getAt(t);
    const NodePtr to = calc_node_to.getAt(t);
    if (!from || !to) continue;
    if (from->getDc() == to->getDc())
      throw std::runtime_error("AcDcConverters must be connected between a DC and AC nodes");
    if (!from->getDc()) {
      // Both pointers were read into locals beforehand, so the first write does not lose the node
      // that the second one needs.
      calc_node_from.setAt(t, to);
      calc_node_to.setAt(t, from);
    }
  }
}

void AcDcConverter::setAllControlModeFromCode(uint64_t code) {
  control_mode.fill(branchControlModeFromCode(code));
}

// Extends the base list with the single-valued numbers. Each entry takes the address of a member
// of this object, so the list describes this converter and no other.
std::vector<PropertyDescriptor> AcDcConverter::getProperties() {
  auto list = BranchDevice::getProperties();
  list.emplace_back(&beq_min, "beq_min", "beq_min", "p.u.", "Minimum equivalent susceptance");
  list.emplace_back(&beq_max, "beq_max", "beq_max", "p.u.", "Maximum equivalent susceptance");
  list.emplace_back(&alpha1, "alpha1", "alpha1", "MW/MW^2", "Quadratic loss factor");
  list.emplace_back(&alpha2, "alpha2", "alpha2", "MW/MW", "Linear loss factor");
  list.emplace_back(&alpha3, "alpha3", "alpha3", "MW", "Constant loss factor");
  list.emplace_back(&g0sw, "g0sw", "g0sw", "p.u.", "base switching conductance");
  list.emplace_back(&k, "k", "k", "p.u.", "Converter factor (p.u./p.u.), typically 0.866.");
  list.emplace_back(&k_droop, "k_droop", "k_droop", "p.u.",
                    "Droop Power/Voltage slope (p.u./p.u.)");
  return list;
}

}  // namespace tarvik
