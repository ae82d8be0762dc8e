/*
 * Joins the branch data of BranchDevice with the sequence values of SeriesImpedances in one
 * object; the reader constructor delegates to the full one, and getProperties puts the inherited
 * rows ahead of the impedance rows.
 */
#include "model/series_reactance.h"

#include <utility>

namespace tarvik {

SeriesReactance::SeriesReactance(BranchArgs args, const SeriesImpedances& impedances)
    : BranchDevice(std::move(args)), SeriesImpedances(impedances) {}

SeriesReactance::SeriesReactance(uint64_t time_steps)
    : SeriesReactance(BranchArgs{.time_steps = time_steps},
                      SeriesImpedances::uniform(kTinyImpedance)) {}

std::vector<PropertyDescriptor> SeriesReactance::getProperties() {
  // The base list has to come first, because the rows below are appended to it and derived classes
  // extend the result in the same way.
  auto list = BranchDevice::getProperties();
  list.emplace_back(&x, "x", "x", "p.u.", "total positive sequence reactance");
  list.emplace_back(&r, "r", "r", "p.u.", "total positive sequence resistance");
  list.emplace_back(&x0, "x0", "x0", "p.u.", "total zero sequence reactance");
  list.emplace_back(&r0, "r0", "r0", "p.u.", "total zero sequence resistance");
  list.emplace_back(&x2, "x2", "x2", "p.u.", "total negative sequence reactance");
  list.emplace_back(&r2, "r2", "r2", "p.u.", "total negative sequence resistance");
  return list;
}

}  // namespace tarvik
