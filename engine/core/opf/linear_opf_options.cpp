/*
 * Puts range checks in front of the solver, time grouping and cost segment count. Each setter
 * assigns only after its check has passed, so a refused value leaves the previous one in place.
 */
#include "opf/linear_opf_options.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "opf/opf_option_checks.h"

namespace tarvik {

LinearOpfOptions::LinearOpfOptions(LpSolvers solver, TimeGrouping grouping, bool unit_commitment,
                                   bool compute_flows, bool check_with_power_flow, PowerFlowOptions pf_options)
    : unit_commitment(unit_commitment),
      compute_flows(compute_flows),
      check_with_power_flow(check_with_power_flow),
      pf_options(std::move(pf_options)) {
  // Set in the body so that construction applies the setters' checks; a throw here leaves no
  // object behind.
  setSolver(solver);
  setGrouping(grouping);
}

void LinearOpfOptions::setSolver(LpSolvers value) { solver = checkedLpSolver(value); }

void LinearOpfOptions::setGrouping(TimeGrouping value) {
  // A cast integer can lie outside the enumeration, so both ends are tested.
  if (value < TimeGrouping::NoGrouping || value > TimeGrouping::MAX) {
    throw std::invalid_argument("Unknown time grouping " + std::to_string(static_cast<int>(value)));
  }
  grouping = value;
}

void LinearOpfOptions::setCostSegments(int value) { cost_segments = checkedCostSegments(value); }

}  // namespace tarvik
