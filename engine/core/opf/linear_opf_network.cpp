// The DC network of one step of the linear optimal power flow (per unit, radians):
//   flow_k = b_k (theta_f - theta_t - tau_k),   b_k = 1 / (|m| x)   (the DC power flow's rule),
// tau_k a variable for a branch controlling its active power, else the branch's fixed phase shift.
// The nodal balance sees the flows through Bbus theta, so the phase shifts enter it as injections
// +b tau at the from bus and -b tau at the to bus; an HVDC link takes its flow out of its from bus
// and puts it into its to bus:
//   sum(P_gen) + sum(P_batt) - sum(Pload - shed) + extra_b - (Bbus theta)_b = 0.
// An angle-droop link carries Pset + droop (MW/deg) * (theta_f - theta_t) in degrees, as the power
// flow computes it.
#include "opf/linear_opf_network.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "analyses/linear_analysis.h"
#include "common/matrix_rows.h"
#include "common/missing_key.h"
#include "model/area.h"
#include "model/contingencies_group.h"
#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "opf/linear_opf_model.h"
#include "run/compilation_maps.h"

namespace tarvik {

namespace {

// Sparsity threshold of the PTDF and LODF behind the post-contingency rows.
constexpr double kFactorThreshold = 1e-5;

// Equal lb and ub make the row an equality, and an infinite bound leaves that side open. The model
// and the caller share the returned row, so a caller can keep it in the problem after the build.
LpConstraintPtr addRow(LpModel& model, double lb, const LpSequencePtr& body, double ub, const std::string& name) {
  auto row = std::make_shared<LpConstraint>(lb, body, ub);
  model.addNamedConstraint(row, name);
  return row;
}

// Limit rows -rate <= expression + pos - neg <= rate with their two slacks, each costing
// `cost` per unit.
struct LimitRows {
  // The members are references, and the calls in this file bind the names to temporaries, so a
  // LimitRows must not be kept beyond the addLimitRows call it is built for.
  const LpSequence& expression;
  const LpVarPtr& pos;
  const LpVarPtr& neg;
  // Per unit, like the expression: callers divide the MW rating by Sbase, so 150 MW on a 100 MVA
  // base gives 1.5.
  double rate;
  double cost;
  const std::string& upper_name;
  const std::string& lower_name;
};

// Returns (upper, lower).
std::pair<LpConstraintPtr, LpConstraintPtr> addLimitRows(LpModel& model, LpSequence& objective,
                                                         const LimitRows& limit) {
  // The slacks go into a new sequence, not into the caller's expression: the contingency block
  // also stores that expression as the post-contingency flow, which must stay free of slack terms.
  auto upper = std::make_shared<LpSequence>(limit.expression);
  // neg relieves a flow above +rate and pos one below -rate. With rate 1.0 and an expression of
  // 1.3, neg = 0.3 brings the row back to 1.0; at -1.3, pos = 0.3 does the same for the lower row.
  upper->merge(1.0, limit.pos);
  upper->merge(-1.0, limit.neg);
  auto lower = std::make_shared<LpSequence>(*upper);
  // Both slacks appear in the two rows but are charged once. With a positive cost, raising both
  // together only costs more, so at the optimum at least one is zero; with a zero cost the limit
  // no longer binds.
  objective.merge(limit.cost, limit.pos);
  objective.merge(limit.cost, limit.neg);
  auto up = addRow(model, -kLpInfinity, upper, limit.rate, limit.upper_name);
  auto low = addRow(model, -limit.rate, lower, kLpInfinity, limit.lower_name);
  return {up, low};
}

}  // namespace

double linearOpfSusceptance(const BranchData& branches, uint64_t k) {
  const double m = std::fabs(branches.tap_module[k]);
  // The product is tested, not x alone, so a zero tap module also falls through both cases to
  // 1e-20 and never divides by zero. The sign of x is kept: a negative reactance gives a negative
  // susceptance. With m = -0.5 and x = 0.2 the result is 10.
  if (m * branches.x[k] != 0.0) return 1.0 / (m * branches.x[k]);
  if (m * branches.r[k] != 0.0) return 1.0 / (m * branches.r[k]);
  return 1e-20;
}

arma::sp_mat linearOpfBbus(const ConnectivityMatrices& connectivity, const BranchData& branches) {
  const uint64_t nbus = branches.busCount();
  std::vector<arma::uword> rows, cols;
  std::vector<double> values;
  rows.reserve(4 * branches.nelm);
  cols.reserve(4 * branches.nelm);
  values.reserve(4 * branches.nelm);
  for (uint64_t k = 0; k < branches.nelm; ++k) {
    // The skipped branches and the susceptance must match those of addLinearOpfBranchFlows;
    // otherwise the nodal balance would count power that no flow variable carries.
    if (branches.active[k] == 0) continue;
    const arma::uword f = connectivity.F[k], t = connectivity.T[k];
    const double b = linearOpfSusceptance(branches, k);
    // A branch from bus 0 to bus 1 with b = 10 adds +10 at (0,0) and (1,1) and -10 at (0,1) and
    // (1,0). Row 0 times theta is then 10 (theta_0 - theta_1), the flow leaving bus 0 before any
    // phase shift.
    for (const auto& [r, c, v] : {std::tuple{f, f, b}, {t, t, b}, {f, t, -b}, {t, f, -b}}) {
      rows.push_back(r);
      cols.push_back(c);
      values.push_back(v);
    }
  }
  arma::umat locations(2, rows.size());
  for (std::size_t n = 0; n < rows.size(); ++n) {
    locations(0, n) = rows[n];
    locations(1, n) = cols[n];
  }
  // Entries at one location add up (parallel branches).
  const bool add_values = true, sort_locations = true, check_for_zeros = false;
  // The size is passed explicitly, so a bus without active branches still keeps its row and
  // column. Sorting is needed because the entries arrive in branch order, not column order.
  return arma::sp_mat(add_values, locations, arma::vec(values), nbus, nbus, sort_locations, check_for_zeros);
}

void addLinearOpfBranchFlows(uint64_t i, const ConnectivityMatrices& connectivity, const BranchData& branches,
                             double Sbase, LinearOpfProblem& problem, LpSequenceVector& extra) {
  LpModel& model = problem.model;
  for (uint64_t k = 0; k < branches.nelm; ++k) {
    // The cells of a branch out of service stay unset in the flow, tap angle, slack and limit
    // tables, so readers of these tables must expect empty cells.
    if (branches.active[k] == 0) continue;
    const arma::uword f = connectivity.F[k], t = connectivity.T[k];
    const double b = linearOpfSusceptance(branches, k);
    // The variable itself is unbounded: a rating acts through the soft rows below, so an overload
    // costs money instead of making the problem infeasible.
    const LpVarPtr flow = model.addVar(indexedName("flow_", i, k), -kLpInfinity, kLpInfinity, kContinuous);
    problem.branch_flows.at(i, k) = flow;

    auto body = makeLpSequence();
    body->merge(b, problem.theta.at(i, f));
    body->merge(-b, problem.theta.at(i, t));
    body->merge(-1.0, flow);
    if (branches.control_modes[k] == BranchControlModes::BranchPt) {
      // Here the phase shift is a decision variable held within the branch's angle range, so it
      // stays on the left of the flow row, whose right side is 0.
      const LpVarPtr tau = model.addVar(indexedName("Tap angle_", i, k), branches.tap_angle_min[k],
                                        branches.tap_angle_max[k], kContinuous);
      problem.branch_tap_angles.at(i, k) = tau;
      body->merge(-b, tau);
      addRow(model, 0.0, body, 0.0, indexedName("Branch_flow_set_with_ps_", i, k));
      // The flow leaving the from bus is b (theta_f - theta_t) - b tau, while Bbus theta counts
      // just the first term. Adding b tau at the from bus and taking it from the to bus makes up
      // the difference.
      extra[f]->merge(b, tau);
      extra[t]->merge(-b, tau);
    } else {
      problem.branch_fixed_tap_angles(i, k) = branches.tap_angle[k];
      // With b = 10, a shift of 0.1 rad and an angle difference of 0.3 rad, shift is 1: the row 10
      // * 0.3 - flow = 1 gives a flow of 2. Bbus theta sees 3 leaving the from bus, and the
      // constant +1 there restores the balance.
      const double shift = b * branches.tap_angle[k];
      addRow(model, shift, body, shift, indexedName("Branch_flow_set_", i, k));
      if (shift != 0.0) {
        extra[f]->setConstant(extra[f]->getConstant() + shift);
        extra[t]->setConstant(extra[t]->getConstant() - shift);
      }
    }

    // An unmonitored branch keeps its flow variable and flow equation, which the area exchange and
    // the contingency rows may still use; it just has no base-case limit.
    if (branches.monitored[k] == 0) continue;
    const LpVarPtr pos = model.addVar(indexedName("flow_slack_pos_", i, k), 0.0, kLpInfinity, kContinuous);
    const LpVarPtr neg = model.addVar(indexedName("flow_slack_neg_", i, k), 0.0, kLpInfinity, kContinuous);
    problem.flow_slack_pos.at(i, k) = pos;
    problem.flow_slack_neg.at(i, k) = neg;
    LpSequence flow_only;
    flow_only.merge(1.0, flow);
    const auto [upper, lower] = addLimitRows(model, *problem.objective,
                                             {.expression = flow_only,
                                              .pos = pos,
                                              .neg = neg,
                                              .rate = branches.rates[k] / Sbase,
                                              .cost = branches.overload_cost[k],
                                              .upper_name = indexedName("br_flow_upper_lim_", i, k),
                                              .lower_name = indexedName("br_flow_lower_lim_", i, k)});
    problem.branch_flow_constraints.at(i, k) = upper;
    problem.branch_flow_lower_constraints.at(i, k) = lower;
  }
}

void addLinearOpfHvdc(uint64_t i, const HvdcData& links, double Sbase, LinearOpfProblem& problem,
                      LpSequenceVector& extra) {
  LpModel& model = problem.model;
  for (uint64_t h = 0; h < links.nelm; ++h) {
    if (links.active[h] == 0) continue;
    const arma::uword f = links.F[h], t = links.T[h];
    const double c = links.rates[h];
    // The link's rating is a hard bound with no slack, unlike that of a branch.
    const LpVarPtr flow = model.addVar(indexedName("hvdc_flow_", i, h), -c / Sbase, c / Sbase, kContinuous);
    problem.hvdc_flows.at(i, h) = flow;
    if (links.control_mode[h] == HvdcControlMode::HvdcControlAngleDroop) {
      // For 2 MW/deg on a 100 MVA base this is 2 * 57.296 / 100 = 1.146 per unit per radian.
      const double droop = links.angle_droop[h] * (180.0 / std::numbers::pi) / Sbase;  // per unit per radian
      auto body = makeLpSequence();
      body->merge(droop, problem.theta.at(i, f));
      body->merge(-droop, problem.theta.at(i, t));
      body->merge(-1.0, flow);
      // The row reads droop (theta_f - theta_t) - flow = -Pset, hence the minus sign: with Pset =
      // 50 MW, Sbase = 100 and equal angles the flow is 0.5. As the flow is also bounded by the
      // rating, the droop law is not clipped; the angle difference is restricted instead.
      const double rhs = -links.Pset[h] / Sbase;
      problem.hvdc_flow_constraints.at(i, h) = addRow(model, rhs, body, rhs, indexedName("hvdc_flow_cst_", i, h));
    } else if (links.control_mode[h] == HvdcControlMode::HvdcControlPfix) {
      // A dispatchable link stays free within its rating. Otherwise the set point is clamped first
      // so that the fixed value respects the variable's bounds: 120 MW on a 100 MW link with Sbase
      // = 100 is fixed at 1.0.
      if (links.dispatchable[h] == 0) flow->fix(std::clamp(links.Pset[h], -std::fabs(c), std::fabs(c)) / Sbase);
    } else {
      throw std::runtime_error("Unsupported HVDC control");
    }
    // One variable serves both ends, so the link is lossless in this model.
    extra[f]->merge(-1.0, flow);
    extra[t]->merge(1.0, flow);
  }
}

void addLinearOpfKirchhoff(uint64_t i, const arma::sp_mat& Bbus, const arma::uvec& slack_buses,
                           LinearOpfProblem& problem, const GeneratorData& generators, const BatteryData& batteries,
                           const LoadData& loads, const LpSequenceVector& extra) {
  const uint64_t nbus = Bbus.n_rows;
  LpSequenceVector balance(nbus);
  // Works on copies, leaving extra as the branch and HVDC blocks filled it. Those blocks must have
  // run before this one, or their injections would be absent from the balance.
  for (uint64_t b = 0; b < nbus; ++b) balance[b] = std::make_shared<LpSequence>(*extra[b]);

  const arma::uvec gen_bus = generators.get_calc_node_indices();
  for (uint64_t g = 0; g < generators.nelm; ++g) balance[gen_bus[g]]->merge(1.0, problem.gen_power.at(i, g));
  const arma::uvec batt_bus = batteries.get_calc_node_indices();
  for (uint64_t b = 0; b < batteries.nelm; ++b) balance[batt_bus[b]]->merge(1.0, problem.batt_power.at(i, b));
  const arma::uvec load_bus = loads.get_calc_node_indices();
  for (uint64_t l = 0; l < loads.nelm; ++l) {
    LpSequence& row = *balance[load_bus[l]];
    // Shedding counts as an injection and the load as a negative constant: a load of 0.8 with 0.1
    // shed contributes -0.7 to its bus.
    row.merge(1.0, problem.load_shedding.at(i, l));
    row.setConstant(row.getConstant() - problem.load_p(i, l));
  }

  // Each entry is a linear expression in the angles, not a number. It is kept in Pcalc as well as
  // being subtracted from the balance.
  const LpSequenceVector Pc = Bbus * problem.theta.getRow(i);
  problem.Pcalc.setRow(i, Pc);
  for (uint64_t b = 0; b < nbus; ++b) {
    balance[b]->mergeScaled(*Pc[b], -1.0);
    problem.kirchoff.at(i, b) = addRow(problem.model, 0.0, balance[b], 0.0, indexedName("kirch_", i, b));
  }
  // The branch and droop rows depend on angle differences alone, so adding one constant to all
  // angles would change none of them. Fixing the slack buses at zero removes that freedom; several
  // slack buses are all held at the same angle.
  for (const arma::uword s : slack_buses) problem.theta.at(i, s)->fix(0.0);
}

void addLinearOpfContingencyFlows(uint64_t i, const BranchData& branches, double Sbase, LinearOpfProblem& problem,
                                  const std::vector<ContingencyGroupFactors>& factors,
                                  const std::vector<std::string>& group_names) {
  LpModel& model = problem.model;
  const uint64_t nbr = branches.nelm;
  // Row i must already hold the branch flow variables and the generator powers: the
  // post-contingency flows are expressions in these, with no second set of angles per contingency.
  const LpVarVector flows = problem.branch_flows.getRow(i);
  const uint64_t ngen = problem.gen_power.getNumCols();
  LpSequenceVector power = makeLpSequenceVector(ngen);
  for (uint64_t g = 0; g < ngen; ++g) power[g]->merge(1.0, problem.gen_power.at(i, g));

  for (uint64_t c = 0; c < factors.size(); ++c) {
    if (factors[c].islanding) {
      LogLine(problem.logger, "Contingency group ")
          << group_names[c] << " splits an island: its post-contingency limits are left out";
      // The cells of this group stay unset in the three contingency tables.
      continue;
    }
    const LpSequenceVector post = factors[c].getContingencyFlowExpressions(flows, power);
    for (uint64_t k = 0; k < nbr; ++k) {
      // Selection here follows contingency_enabled, not monitored, so a branch can have
      // post-contingency limits without a base-case one. Each selected branch adds two variables
      // and two rows per group: 200 branches and 3 groups make 1200 of each.
      if (branches.active[k] == 0 || branches.contingency_enabled[k] == 0) continue;
      const LpVarPtr pos = model.addVar(indexedName("br_cst_flow_pos_sl_", i, k, c), 0.0, kLpInfinity, kContinuous);
      const LpVarPtr neg = model.addVar(indexedName("br_cst_flow_neg_sl_", i, k, c), 0.0, kLpInfinity, kContinuous);
      // c is the position in factors, which must be in the same order as group_names for the log
      // line and the stored results to refer to the same group.
      problem.branch_contingency_flows.set(i, k, c, post[k]);
      problem.branch_contingency_flow_slack_pos.set(i, k, c, pos);
      problem.branch_contingency_flow_slack_neg.set(i, k, c, neg);
      addLimitRows(model, *problem.objective,
                   {.expression = *post[k],
                    .pos = pos,
                    .neg = neg,
                    .rate = branches.contingency_rates[k] / Sbase,
                    .cost = branches.overload_cost[k],
                    .upper_name = indexedName("br_cst_flow_upper_lim_", i, k, c),
                    .lower_name = indexedName("br_cst_flow_lower_lim_", i, k, c)});
    }
  }
}

void addLinearOpfDemand(uint64_t i, LinearOpfProblem& problem) {
  // Generation and batteries cannot exceed the load left after shedding: the sum of the nodal
  // balances, so its price adds to every bus's.
  auto body = problem.gen_power.rowSum(i);
  body->mergeScaled(*problem.batt_power.rowSum(i), 1.0);
  body->mergeScaled(*problem.load_shedding.rowSum(i), 1.0);
  const double load = arma::accu(problem.load_p.row(i));
  // Shedding sits on the left, so with a load of 1.0 and 0.1 shed, generation plus battery power
  // may reach 0.9. The lower side is open because this row only caps supply.
  problem.demand.at(i, 0) = addRow(problem.model, -kLpInfinity, body, load, indexedName("satisfy_demand_at_", i));
}

void addLinearOpfAreaExchange(uint64_t i, const CrossingElements& branches, const CrossingElements& hvdc_links,
                              LinearOpfProblem& problem) {
  // sense is the factor by which an element's flow enters the sum. The branch and HVDC blocks of
  // the step must have run first, since their variables are read here. The result is stored as an
  // expression; no row or cost is added.
  auto exchange = makeLpSequence();
  // A null cell (a branch or link out of service) adds nothing.
  for (const auto& [sense, k] : branches) exchange->merge(sense, problem.branch_flows.at(i, k));
  for (const auto& [sense, h] : hvdc_links) exchange->merge(sense, problem.hvdc_flows.at(i, h));
  problem.inter_area_flows.at(i, 0) = exchange;
}

std::vector<uint64_t> getAreaIndices(const std::vector<std::shared_ptr<Area>>& areas, const UuidIndexMap& area_map) {
  std::vector<uint64_t> out;
  out.reserve(areas.size());
  for (const auto& area : areas) {
    // A null area is treated like an unknown one and raises the same error, with an empty key. The
    // output keeps the order of the input, and duplicates too.
    const auto it = area ? area_map.find(area->getUuid()) : area_map.end();
    if (it == area_map.end()) throw MissingKeyError("area", area ? area->getUuid() : "");
    out.push_back(it->second);
  }
  return out;
}

// Does the lookups that depend on the circuit and not on a step, so that addStep can reuse them
// for the steps of the group.
LinearOpfNetworkContext::LinearOpfNetworkContext(const HybridCircuit& circuit, const CompilationMaps& maps,
                                                 const LinearOpfOptions& options, uint64_t linear_threads)
    : options_(options), linear_threads_(linear_threads) {
  if (options.maximize_area_exchange) {
    areas_from_ = getAreaIndices(options.areas_from, maps.areas);
    areas_to_ = getAreaIndices(options.areas_to, maps.areas);
  }
  // Post-contingency flows are built from branch flow variables, so without compute_flows the
  // contingencies are not loaded.
  if (options.add_contingencies && options.compute_flows) {
    contingencies_ = buildContingencyGroupIndex(circuit);
    for (const auto& group : contingencies_.groups) group_names_.push_back(group->getName());
  }
}

// The order matters: branches and HVDC links create the flow variables and fill extra, which the
// exchange and the nodal balance then read. The injection blocks of step i and its angle variables
// must already be in the problem.
void LinearOpfNetworkContext::addStep(uint64_t i, NumericCircuit& nc, LinearOpfProblem& problem) const {
  const double Sbase = nc.Sbase;
  const ConnectivityMatrices connectivity = nc.getConnectivity();
  const arma::sp_mat Bbus = linearOpfBbus(connectivity, nc.branch_data);
  const bool verbose = false, pv2pq = false;
  const SimulationIndices indices = nc.getSimulationIndices(nc.getInjections().S0, verbose, pv2pq);
  LpSequenceVector extra = makeLpSequenceVector(nc.getBusCount());

  addLinearOpfBranchFlows(i, connectivity, nc.branch_data, Sbase, problem, extra);
  // Ratings are stored per unit to compare directly with the flow variables; the overload cost is
  // stored unscaled, as it enters the objective.
  setRow(problem.branch_rates, i, nc.branch_data.rates / Sbase);
  setRow(problem.branch_contingency_rates, i, nc.branch_data.contingency_rates / Sbase);
  setRow(problem.branch_overload_cost, i, nc.branch_data.overload_cost);

  addLinearOpfHvdc(i, nc.hvdc_data, Sbase, problem, extra);
  setRow(problem.hvdc_rates, i, nc.hvdc_data.rates / Sbase);

  if (options_.maximize_area_exchange) {
    addLinearOpfAreaExchange(i, nc.getExchangeBranches(areas_from_, areas_to_),
                             nc.getExchangeHvdcLines(areas_from_, areas_to_), problem);
  }

  addLinearOpfKirchhoff(i, Bbus, indices.vd, problem, nc.generator_data, nc.battery_data, nc.load_data, extra);

  // Without contingency entries the linear analysis is skipped altogether. Otherwise it is run on
  // this step's own circuit, so the factors follow that step's network.
  if (options_.add_contingencies && !contingencies_.entries.empty()) {
    LinearAnalysisOptions factors_options;
    factors_options.distribute_slack = true;
    factors_options.correct_values = true;
    factors_options.verbose = false;
    factors_options.ptdf_threshold = kFactorThreshold;
    factors_options.lodf_threshold = kFactorThreshold;
    const LinearAnalysisResults linear = runLinearAnalysis(nc, factors_options, linear_threads_);
    // Two thresholds act in turn: the fixed one on the PTDF and LODF of the analysis, then the
    // caller's lodf_threshold when the group factors are formed.
    const std::vector<ContingencyGroupFactors> factors =
        buildContingencyGroupFactors(contingencies_.entries, linear, options_.lodf_threshold);
    addLinearOpfContingencyFlows(i, nc.branch_data, Sbase, problem, factors, group_names_);
  }

  addLinearOpfDemand(i, problem);
}

}  // namespace tarvik
