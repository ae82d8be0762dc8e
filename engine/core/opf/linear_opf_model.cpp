// The build of one group's problem, minimised over every step i of the group (per unit, radians):
//   angles:     va_min <= theta(i, b) <= va_max
//   loads:      0 <= shed <= Pload                                   cost  c_l shed
//   units:      s - d = u(i) - u(i-1),  s + d <= 1 (u, s, d binary),  Pmin u <= P <= Pmax u
//               P = Pmin u + sum_k x_k,  0 <= x_k <= h_k              cost  C(Pmin) u + sum_k slope_k x_k
//               -ramp_down dt <= P(i) - P(i-1) <= ramp_up dt
//   fixed unit: P + sh = Pset (P - sh for Pset <= 0), 0 <= sh <= |Pset|  cost  cost_b (P + sh) + cost_c
//   batteries:  as units, with P = dis - ch and E(i) = E(i-1) + dt (eta_c ch - dis / eta_d)
// and, with compute_flows, the network of linear_opf_network.cpp. linear_opf_problem.h lists every
// row with its signs.
#include "opf/linear_opf_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/matrix_rows.h"
#include "model/hybrid_circuit.h"
#include "numeric/circuit_compiler.h"
#include "opf/cost_curve.h"
#include "opf/linear_opf_network.h"
#include "opf/opf_input_check.h"
#include "run/compilation_maps.h"

namespace tarvik {

namespace {

// Hours between step i and the step before it; the first step takes the interval of the second,
// and a group of one step one hour. Steps requested out of time order are still that far apart.
double stepHours(const arma::vec& times, uint64_t i) {
  if (i > 0) return std::fabs(times[i] - times[i - 1]) / 3600.0;
  if (times.n_elem > 1) return std::fabs(times[1] - times[0]) / 3600.0;
  return 1.0;
}

// The commitment of one unit at step i: on/off, start-up and shut-down binaries, with
//   s - d = u(i) - u(i-1),  s + d <= 1,
// u(i-1) being the previous step's binary, or the unit's active state before the group (or 0 when
// the unit was out of service at the previous step).
struct Commitment {
  LpVarPtr u, d, s;
};

// Where one family of units (generators or batteries) keeps its commitment binaries: their name
// prefixes, their tables, and whether the two rows of each unit carry names.
struct CommitmentFamily {
  const char* on;
  const char* off;
  const char* start;
  LpMatrix<LpVar>& producing;
  LpMatrix<LpVar>& shutting_down;
  LpMatrix<LpVar>& starting_up;
  bool named_rows = false;
};

Commitment addCommitment(LpModel& model, uint64_t i, uint64_t j, const CommitmentFamily& family,
                         double active_before) {
  Commitment c;
  c.u = model.addBinaryVar(indexedName(family.on, i, j));
  c.d = model.addBinaryVar(indexedName(family.off, i, j));
  c.s = model.addBinaryVar(indexedName(family.start, i, j));
  family.producing.at(i, j) = c.u;
  family.shutting_down.at(i, j) = c.d;
  family.starting_up.at(i, j) = c.s;

  auto change = makeLpSequence();
  change->merge(1.0, c.s);
  change->merge(-1.0, c.d);
  change->merge(-1.0, c.u);
  double rhs = 0.0;
  if (i > 0) {
    if (const LpVarPtr& before = family.producing.at(i - 1, j)) change->merge(1.0, before);
  } else {
    rhs = -active_before;
  }
  auto first = std::make_shared<LpConstraint>(rhs, change, rhs);
  auto both = makeLpSequence();
  both->merge(1.0, c.s);
  both->merge(1.0, c.d);
  auto second = std::make_shared<LpConstraint>(-kLpInfinity, both, 1.0);
  if (family.named_rows) {
    model.addNamedConstraint(first, indexedName("bin_alg1_", i, j));
    model.addNamedConstraint(second, indexedName("bin_alg2_", i, j));
  } else {
    model.addConstraint(first);
    model.addConstraint(second);
  }
  return c;
}

// Pmin u <= P <= Pmax u, as P - Pmin u >= 0 and P - Pmax u <= 0.
void addCommittedLimits(LpModel& model, const LpVarPtr& P, const Commitment& c, double Pmin, double Pmax,
                        const std::string& lower_name, const std::string& upper_name) {
  auto lower = makeLpSequence();
  lower->merge(1.0, P);
  lower->merge(-Pmin, c.u);
  auto upper = makeLpSequence();
  upper->merge(1.0, P);
  upper->merge(-Pmax, c.u);
  auto lower_row = std::make_shared<LpConstraint>(0.0, lower, kLpInfinity);
  auto upper_row = std::make_shared<LpConstraint>(-kLpInfinity, upper, 0.0);
  if (lower_name.empty()) {
    model.addConstraint(lower_row);
    model.addConstraint(upper_row);
  } else {
    model.addNamedConstraint(lower_row, lower_name);
    model.addNamedConstraint(upper_row, upper_name);
  }
}

// The cost of the output P of a dispatchable unit, on the piecewise-linear model of its cost curve
// C (opf/cost_curve.h) over [Pmin, Pmax] (MW), added to the objective per Sbase. With `on` the
// commitment binary u (or the constant 1 without commitment):
//   one segment (a linear curve, or Pmin = Pmax):  slope P + (C(Pmin) - slope Pmin) on
//   n segments:  P = Pmin on + sum_k s_k,  0 <= s_k <= h_k (per unit),  C(Pmin) on + sum_k slope_k s_k
// The slopes rise with k, so a minimum fills the segments in order and the cost of P is the
// model's. Under commitment the limit rows Pmin u <= P <= Pmax u already hold every s_k at 0 when
// u = 0 (P = sum s_k >= 0 and P <= 0), so the segments need no rows of their own. Without limits
// the first and last segments run on without bound, the model extended along its end slopes.
struct UnitCost {
  const char* segment_name;  // prefix of the segment variables
  const LpVarPtr& P;
  const LpVarPtr& u;  // the commitment binary; null without commitment
  const CostCurve& curve;
  double Sbase;
  bool limits;  // the unit keeps its Pmin and Pmax
};

void addUnitCost(LpModel& model, LpSequence& objective, uint64_t i, uint64_t j, const UnitCost& unit) {
  const CostCurve& curve = unit.curve;
  const double Sbase = unit.Sbase;
  const double Pmin = curve.breakpoints.front() / Sbase;
  const auto on = [&](double coefficient) {
    if (unit.u) objective.merge(coefficient, unit.u);
    else objective.setConstant(objective.getConstant() + coefficient);
  };
  if (curve.size() == 1) {
    objective.merge(curve.slopes[0], unit.P);
    on(curve.base_cost / Sbase - curve.slopes[0] * Pmin);
    return;
  }
  on(curve.base_cost / Sbase);
  auto sum = makeLpSequence();
  sum->merge(1.0, unit.P);
  double rhs = 0.0;
  if (unit.u) sum->merge(-Pmin, unit.u);
  else rhs = Pmin;
  const std::size_t n = curve.size();
  for (std::size_t k = 0; k < n; ++k) {
    const double lower = !unit.limits && k == 0 ? -kLpInfinity : 0.0;
    const double upper = !unit.limits && k + 1 == n ? kLpInfinity : curve.width(k) / Sbase;
    const LpVarPtr segment = model.addVar(indexedName(unit.segment_name, i, j, k), lower, upper, kContinuous);
    sum->merge(-1.0, segment);
    objective.merge(curve.slopes[k], segment);
  }
  model.addConstraint(std::make_shared<LpConstraint>(rhs, sum, rhs));
}

// The most one unit can produce at a step whose nodal balances hold (MW). The balances sum to
//   sum P_units + sum P_batteries - sum shed_units + sum shed_loads = sum Pload
// (the branch and HVDC terms cancel), so a unit makes at most what the loads consume plus what
// every other element can take: a unit or battery down to its negative Pmin (or its fixed negative
// output) and a non-dispatchable unit up to |P| through its shedding.
double unitReach(const NumericCircuit& nc) {
  double room = 0.0;
  const LoadData& loads = nc.load_data;
  for (arma::uword l = 0; l < loads.nelm; ++l)
    if (loads.active[l] != 0) room += std::max(loads.S[l].real(), 0.0);
  const auto units = [&room](const GeneratorData& block) {
    for (arma::uword j = 0; j < block.nelm; ++j) {
      if (block.active[j] == 0) continue;
      if (block.dispatchable[j] != 0) room += std::max(-block.Pmin[j] * block.availability[j], 0.0);
      else room += std::fabs(block.P[j]);
    }
  };
  units(nc.generator_data);
  units(nc.battery_data);
  return room;
}

// -ramp_down dt <= P(i) - P(i-1) <= ramp_up dt, only where a ramp is below Pmax.
void addRamp(LpModel& model, uint64_t i, uint64_t j, double Sbase, const arma::vec& times, const GeneratorData& units,
             const LpMatrix<LpVar>& power) {
  if (i == 0 || !(units.Pmax[j] > units.ramp_up[j] && units.Pmax[j] > units.ramp_down[j])) return;
  const LpVarPtr& before = power.at(i - 1, j);
  if (!before) return;
  const double dt = stepHours(times, i);
  auto change = makeLpSequence();
  change->merge(1.0, power.at(i, j));
  change->merge(-1.0, before);
  model.addRangeConstraint(-units.ramp_down[j] * dt / Sbase, change, units.ramp_up[j] * dt / Sbase);
}

}  // namespace

void addLinearOpfLoadShedding(uint64_t i, double Sbase, const LoadData& loads, LinearOpfProblem& problem) {
  for (uint64_t l = 0; l < loads.nelm; ++l) {
    if (loads.active[l] == 0) continue;
    const double p = loads.S[l].real() / Sbase;
    problem.load_p(i, l) = p;
    problem.load_q(i, l) = loads.S[l].imag() / Sbase;
    // A load without a shedding price is served in full: shedding it for free would make it the
    // cheapest source of all.
    if (!(p > 0.0) || !(loads.cost[l] > 0.0)) continue;
    const LpVarPtr shed = problem.model.addVar(indexedName("load_sh", i, l), 0.0, p, kContinuous);
    problem.load_shedding.at(i, l) = shed;
    problem.objective->merge(loads.cost[l], shed);
  }
}

namespace {

// The names and tables of one family of units (generators or batteries) in the problem.
struct UnitFamily {
  const char* power_name;    // prefix of the output variables
  const char* segment_name;  // prefix of the cost segments
  const char* on;            // prefixes of the commitment binaries
  const char* off;
  const char* start;
  bool named_commitment_rows;
  // Prefixes of the names of the committed limit rows; null: the rows carry no names.
  const char* lower_limit_name;
  const char* upper_limit_name;
  // Without commitment the cost curve counts from C(Pmin) (generators) or only above it (batteries).
  bool pays_constant;
  LpMatrix<LpVar> LinearOpfProblem::*power;
  LpMatrix<LpVar> LinearOpfProblem::*producing;
  LpMatrix<LpVar> LinearOpfProblem::*shutting_down;
  LpMatrix<LpVar> LinearOpfProblem::*starting_up;
  arma::mat LinearOpfProblem::*pmin;
  arma::mat LinearOpfProblem::*pmax;
};

using Problem = LinearOpfProblem;
constexpr UnitFamily kGenerators{"gen_p", "gen_segment_", "gen_producing_", "gen_shutting_down_", "gen_starting_up_",
                                 true, "Pmin*bin <= gen_", "Pmax*bin >= gen_", true, &Problem::gen_power,
                                 &Problem::gen_producing, &Problem::gen_shutting_down, &Problem::gen_starting_up,
                                 &Problem::gen_pmin, &Problem::gen_pmax};
constexpr UnitFamily kBatteries{"batt_p_", "batt_segment_", "batt_producing_", "batt_shutting_down_",
                                "batt_starting_up_", false, nullptr, nullptr, false, &Problem::batt_power,
                                &Problem::batt_producing, &Problem::batt_shutting_down, &Problem::batt_starting_up,
                                &Problem::batt_pmin, &Problem::batt_pmax};

// Step i of one family of units in the problem.
struct UnitStep {
  UnitStep(LinearOpfProblem& problem, uint64_t i, double Sbase, const arma::vec& times,
           const LinearOpfBlockOptions& options, const UnitFamily& family)
      : model(problem.model),
        objective(*problem.objective),
        i(i),
        Sbase(Sbase),
        times(times),
        options(options),
        family(family),
        power(problem.*family.power),
        commitment{.on = family.on,
                   .off = family.off,
                   .start = family.start,
                   .producing = problem.*family.producing,
                   .shutting_down = problem.*family.shutting_down,
                   .starting_up = problem.*family.starting_up,
                   .named_rows = family.named_commitment_rows},
        pmin(problem.*family.pmin),
        pmax(problem.*family.pmax) {}

  LpModel& model;
  LpSequence& objective;
  uint64_t i;
  double Sbase;
  const arma::vec& times;
  const LinearOpfBlockOptions& options;
  const UnitFamily& family;
  LpMatrix<LpVar>& power;
  CommitmentFamily commitment;
  arma::mat& pmin;
  arma::mat& pmax;
};

// The limits of unit j at the step (per unit): Pmin and Pmax times the availability.
struct UnitLimits {
  double Pmin, Pmax;
};

UnitLimits unitLimits(const GeneratorData& units, uint64_t j, double Sbase) {
  return {units.Pmin[j] * units.availability[j] / Sbase, units.Pmax[j] * units.availability[j] / Sbase};
}

// The output P of unit j, free in both directions until its rows bound it.
LpVarPtr addUnitOutput(const UnitStep& step, uint64_t j) {
  const LpVarPtr P =
      step.model.addVar(indexedName(step.family.power_name, step.i, j), -kLpInfinity, kLpInfinity, kContinuous);
  step.power.at(step.i, j) = P;
  return P;
}

// The commitment, limits, cost and ramp of the output P of dispatchable unit j.
void addDispatchableOutput(const UnitStep& step, const GeneratorData& units, uint64_t j, const LpVarPtr& P) {
  const LinearOpfBlockOptions& options = step.options;
  const uint64_t i = step.i;
  const double Sbase = step.Sbase;
  const auto [Pmin, Pmax] = unitLimits(units, j, Sbase);
  CostCurve curve = piecewiseCostCurve(units.cost_c[j], units.cost_b[j], units.cost_a[j], Pmin * Sbase,
                                       Pmax * Sbase, options.cost_segments, options.unit_reach);
  LpVarPtr u;
  if (options.unit_commitment) {
    const Commitment c = addCommitment(step.model, i, j, step.commitment, static_cast<double>(units.active[j]));
    u = c.u;
    step.objective.merge(units.startup_cost[j] / Sbase, c.s);
    if (!options.skip_generation_limits) {
      const UnitFamily& family = step.family;
      const bool named = family.lower_limit_name != nullptr;
      addCommittedLimits(step.model, P, c, Pmin, Pmax, named ? indexedName(family.lower_limit_name, i, j) : "",
                         named ? indexedName(family.upper_limit_name, i, j) : "");
    }
  } else {
    if (!step.family.pays_constant) curve.base_cost -= units.cost_c[j];
    if (!options.skip_generation_limits) P->setBounds(Pmin, Pmax);
  }
  if (!options.skip_generation_limits) {
    step.pmin(i, j) = Pmin;
    step.pmax(i, j) = Pmax;
  }
  addUnitCost(step.model, step.objective, i, j,
              {.segment_name = step.family.segment_name, .P = P, .u = u, .curve = curve, .Sbase = Sbase,
               .limits = !options.skip_generation_limits});
  if (options.use_ramp_constraints) addRamp(step.model, i, j, Sbase, step.times, units, step.power);
}

// The output of every active unit of the block at the step: `fixed(j, P)` adds the rows of a unit
// that is not dispatchable; a dispatchable one gets addDispatchableOutput, then `more(j, P)`.
template <typename Fixed, typename More>
void addUnitOutputs(const UnitStep& step, const GeneratorData& units, const Fixed& fixed, const More& more) {
  for (uint64_t j = 0; j < units.nelm; ++j) {
    if (units.active[j] == 0) continue;
    const LpVarPtr P = addUnitOutput(step, j);
    if (units.dispatchable[j] == 0) {
      fixed(j, P);
      continue;
    }
    addDispatchableOutput(step, units, j, P);
    more(j, P);
  }
}

}  // namespace

void addLinearOpfGenerators(uint64_t i, double Sbase, const arma::vec& times, const GeneratorData& units,
                            LinearOpfProblem& problem, const LinearOpfBlockOptions& options) {
  LpModel& model = problem.model;
  LpSequence& objective = *problem.objective;
  // The scheduled power less what is shed; shedding costs what producing costs.
  const auto fixed = [&](uint64_t g, const LpVarPtr& P) {
    objective.merge(units.cost_b[g], P);
    objective.setConstant(objective.getConstant() + units.cost_c[g] / Sbase);
    const double x = units.P[g] / Sbase;
    const LpVarPtr shed = model.addVar(indexedName("gen_shedding_", i, g), 0.0, std::fabs(x), kContinuous);
    problem.gen_shedding.at(i, g) = shed;
    auto body = makeLpSequence();
    body->merge(1.0, P);
    body->merge(x > 0.0 ? 1.0 : -1.0, shed);
    model.addNamedConstraint(std::make_shared<LpConstraint>(x, body, x),
                             indexedName(x > 0.0 ? "gen==PG-PGslack" : "gen==PG+PGslack", i, g));
    objective.merge(units.cost_b[g], shed);
  };
  addUnitOutputs(UnitStep(problem, i, Sbase, times, options, kGenerators), units, fixed,
                 [](uint64_t, const LpVarPtr&) {});
}

void addLinearOpfBatteries(uint64_t i, double Sbase, const arma::vec& times, const BatteryData& units,
                           LinearOpfProblem& problem, const LinearOpfBlockOptions& options) {
  LpModel& model = problem.model;
  LpSequence& objective = *problem.objective;
  const auto storage = [&](uint64_t b, const LpVarPtr& P) {
    const auto [Pmin, Pmax] = unitLimits(units, b, Sbase);

    // P = discharge - charge; the stored energy follows both through their efficiencies.
    const double max_discharge = options.skip_generation_limits ? kLpInfinity : std::max(Pmax, 0.0);
    const double max_charge = options.skip_generation_limits ? kLpInfinity : std::max(-Pmin, 0.0);
    const double eta_d = units.efficiency[b];
    const LpVarPtr dis =
        model.addVar(indexedName("batt_dis_", i, b), 0.0, eta_d > 0.0 ? max_discharge : 0.0, kContinuous);
    const LpVarPtr ch = model.addVar(indexedName("batt_ch_", i, b), 0.0, max_charge, kContinuous);
    problem.batt_discharge.at(i, b) = dis;
    problem.batt_charge.at(i, b) = ch;
    auto split = makeLpSequence();
    split->merge(1.0, P);
    split->merge(-1.0, dis);
    split->merge(1.0, ch);
    model.addNamedConstraint(std::make_shared<LpConstraint>(0.0, split, 0.0), indexedName("batt_split_", i, b));

    const double Emin = units.Emin[b] / Sbase, Emax = units.Emax[b] / Sbase;
    const LpVarPtr E = model.addVar(indexedName("batt_e_", i, b), Emin, Emax, kContinuous);
    problem.batt_energy.at(i, b) = E;
    LpVarPtr before = i > 0 ? problem.batt_energy.at(i - 1, b) : nullptr;
    if (!before) before = model.addVar(indexedName("batt_e_start_", i, b), Emin, Emax, kContinuous);
    const double dt = stepHours(times, i);
    auto energy = makeLpSequence();
    energy->merge(1.0, E);
    energy->merge(-1.0, before);
    energy->merge(-dt * units.charge_efficiency[b], ch);
    energy->merge(eta_d > 0.0 ? dt / eta_d : 0.0, dis);
    model.addNamedConstraint(std::make_shared<LpConstraint>(0.0, energy, 0.0), indexedName("batt_energy_", i, b));
  };
  // A battery that is not dispatchable keeps its schedule.
  const auto fixed = [&](uint64_t b, const LpVarPtr& P) {
    objective.merge(units.cost_b[b], P);
    auto row = makeLpSequence();
    row->merge(1.0, P);
    model.addConstraint(std::make_shared<LpConstraint>(units.P[b] / Sbase, row, units.P[b] / Sbase));
  };
  addUnitOutputs(UnitStep(problem, i, Sbase, times, options, kBatteries), units, fixed, storage);
}

LinearOpfProblem buildLinearOpfModel(const HybridCircuit& circuit, const std::vector<uint64_t>& steps,
                                     const LinearOpfOptions& options, uint64_t linear_threads) {
  const uint64_t n_t = steps.size();
  const double Sbase = circuit.getSbase();
  const CompilationMaps maps(circuit);
  LinearOpfNetworkContext network(circuit, maps, options, linear_threads);

  LinearOpfProblem problem("linear opf",
                           {.steps = n_t,
                            .buses = circuit.getCalculationNodeNumber(),
                            .branches = circuit.getCalculationBranchNumber(),
                            .generators = circuit.getGeneratorNumber(),
                            .loads = circuit.getCalculationLoadNumber(),
                            .batteries = circuit.getBatteryNumber(),
                            .hvdc_lines = circuit.getHvdcLineNumber()},
                           options.unit_commitment);
  problem.Sbase = Sbase;

  arma::vec times(n_t);
  const arma::uvec& time_array = circuit.getTimeArray();
  for (uint64_t i = 0; i < n_t; ++i) times[i] = static_cast<double>(time_array.at(steps[i]));

  LinearOpfBlockOptions blocks{.unit_commitment = options.unit_commitment,
                               .use_ramp_constraints = options.use_ramp_constraints,
                               .skip_generation_limits = options.skip_generation_limits,
                               .cost_segments = options.cost_segments};
  const OpfInputUse inputs{.contingency_rates = options.compute_flows && options.add_contingencies};
  for (uint64_t i = 0; i < n_t; ++i) {
    NumericCircuit nc = maps.compile(circuit, steps[i]);
    checkOpfInputs(nc, inputs);
    if (i == 0) {
      problem.gen_names = nc.generator_data.names;
      problem.batt_names = nc.battery_data.names;
      problem.branch_names = nc.branch_data.names;
      problem.load_names = nc.load_data.names;
    }
    for (uint64_t b = 0; b < nc.bus_data.nelm; ++b) {
      problem.theta.at(i, b) =
          problem.model.addVar(indexedName("Theta", i, b), nc.bus_data.va_min[b], nc.bus_data.va_max[b], kContinuous);
    }
    addLinearOpfLoadShedding(i, Sbase, nc.load_data, problem);
    setRow(problem.load_cost, i, nc.load_data.cost);
    // Without the balances, or without the units' limits, nothing bounds a unit's output.
    if (options.compute_flows && !options.skip_generation_limits) blocks.unit_reach = unitReach(nc);
    addLinearOpfGenerators(i, Sbase, times, nc.generator_data, problem, blocks);
    setRow(problem.gen_cost_c, i, nc.generator_data.cost_c);
    setRow(problem.gen_cost_b, i, nc.generator_data.cost_b);
    setRow(problem.gen_cost_a, i, nc.generator_data.cost_a);
    addLinearOpfBatteries(i, Sbase, times, nc.battery_data, problem, blocks);
    setRow(problem.batt_cost_c, i, nc.battery_data.cost_c);
    setRow(problem.batt_cost_b, i, nc.battery_data.cost_b);
    setRow(problem.batt_cost_a, i, nc.battery_data.cost_a);
    if (options.compute_flows) network.addStep(i, nc, problem);
  }

  if (options.maximize_area_exchange) problem.objective -= problem.inter_area_flows.sum();
  // HiGHS refuses an objective without terms; a problem of feasibility only gets a zero one.
  if (problem.objective->getNumTerms() == 0 && !problem.model.getVars().empty())
    problem.objective->merge(0.0, problem.model.getVars().front());
  problem.model.minimize(problem.objective);
  return problem;
}

}  // namespace tarvik
