#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "lp_interface/lp_solvers.h"
#include "opf/cost_curve.h"
#include "model/time_groups.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

class Area;

// What the caller of the linear optimal power flow chooses.
struct LinearOpfOptions {
  LpSolvers solver = LpSolvers::Highs;
  TimeGrouping grouping = TimeGrouping::NoGrouping;  // how the requested steps are cut into problems
  bool unit_commitment = true;         // commitment binaries and start-up costs
  bool compute_flows = true;           // the DC network, nodal balances and demand rows
  bool check_with_power_flow = true;   // kept for the caller; the linear OPF does not read it
  bool add_contingencies = false;      // post-contingency flow limits of the contingency groups
  bool skip_generation_limits = false;
  bool use_ramp_constraints = false;
  bool maximize_area_exchange = false;  // reward the flow from areas_from to areas_to
  double lodf_threshold = 0.01;         // sparsification of the contingency group factors
  // Segments of the piecewise-linear model of each quadratic cost curve (see opf/cost_curve.h).
  int cost_segments = kDefaultCostSegments;
  PowerFlowOptions pf_options;          // only its verbose is read: it shows the LP solver's log
  std::vector<std::shared_ptr<Area>> areas_from;
  std::vector<std::shared_ptr<Area>> areas_to;

  LinearOpfOptions() = default;
  // A solver or grouping outside its enumeration is refused with std::invalid_argument.
  LinearOpfOptions(LpSolvers solver, TimeGrouping grouping, bool unit_commitment, bool compute_flows,
                   bool check_with_power_flow, PowerFlowOptions pf_options);

  void setSolver(LpSolvers value);
  void setGrouping(TimeGrouping value);
  // Fewer than one segment is refused with std::invalid_argument.
  void setCostSegments(int value);
};

}  // namespace tarvik
