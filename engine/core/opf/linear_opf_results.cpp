// A solved group read back into the rows of its steps (per unit until scale(Sbase); costs in
// money from MW):
//   unit cost        cost_c [charged] + cost_b P + cost_a P^2, 0 for a unit out of service
//   shedding cost    shed c_l Sbase
//   branch loading   flow / (rate + kLinearRateGuard);  overload = (-rate - flow)^+ - (flow - rate)^+
//   shadow prices    bus: dual of its balance + dual of the step's demand row;
//                    branch: dual of the lower limit row - dual of the upper one
// Prices are not defined (NaN) for a MIP, a relaxed or a non-optimal group.
#include "opf/linear_opf_results.h"

#include <cmath>
#include <limits>
#include <string>

#include "lp_interface/lp_solve.h"
#include "opf/linear_opf_problem.h"

namespace tarvik {

LinearOpfResults::LinearOpfResults(uint64_t n_time, uint64_t n_bus, uint64_t n_branch, uint64_t n_gen,
                                   uint64_t n_load, uint64_t n_batt, uint64_t n_hvdc)
    : generator_active(n_time, n_gen, arma::fill::zeros),
      generator_starting_up(n_time, n_gen, arma::fill::zeros),
      generator_shutting_down(n_time, n_gen, arma::fill::zeros),
      generator_power(n_time, n_gen, arma::fill::zeros),
      generator_shedding(n_time, n_gen, arma::fill::zeros),
      generator_cost(n_time, n_gen, arma::fill::zeros),
      battery_active(n_time, n_batt, arma::fill::zeros),
      battery_starting_up(n_time, n_batt, arma::fill::zeros),
      battery_shutting_down(n_time, n_batt, arma::fill::zeros),
      battery_power(n_time, n_batt, arma::fill::zeros),
      battery_energy(n_time, n_batt, arma::fill::zeros),
      battery_cost(n_time, n_batt, arma::fill::zeros),
      load_shedding(n_time, n_load, arma::fill::zeros),
      load_shedding_cost(n_time, n_load, arma::fill::zeros),
      voltage_module(n_time, n_bus, arma::fill::ones),
      voltage_angle(n_time, n_bus, arma::fill::zeros),
      nodal_shadow_prices(n_time, n_bus, arma::fill::zeros),
      branch_flows(n_time, n_branch, arma::fill::zeros),
      branch_overloads(n_time, n_branch, arma::fill::zeros),
      branch_loading(n_time, n_branch, arma::fill::zeros),
      branch_tap_angle(n_time, n_branch, arma::fill::zeros),
      branch_shadow_prices(n_time, n_branch, arma::fill::zeros),
      branch_overloads_cost(n_time, n_branch, arma::fill::zeros),
      hvdc_flows(n_time, n_hvdc, arma::fill::zeros),
      hvdc_loading(n_time, n_hvdc, arma::fill::zeros),
      rates(n_time, n_branch, arma::fill::zeros),
      optimal(n_time, arma::fill::zeros),
      relaxed(n_time, arma::fill::zeros) {}

namespace {

// How far (per unit) a value may pass a limit and still count as holding it: the solvers' primal
// feasibility tolerance, with room for the scaling of the model.
constexpr double kLimitTolerance = 1e-6;
// Shedding (MW) below this is the solver's rounding, not worth a line of the log.
constexpr double kLinearShedNoise = 1e-6;
// Added to a rate before dividing by it: a branch or link without a rate gets a finite loading.
constexpr double kLinearRateGuard = 1e-20;

// What the objective charges a unit at P (MW): cost_b P + cost_a P^2, plus cost_c where `fixed`
// says the constant is charged (1) and nothing for a unit out of service (`power` has no variable).
void fillCosts(arma::mat& cost, const arma::mat& power_mw, const arma::mat& a, const arma::mat& b, const arma::mat& c,
               const arma::mat& fixed, const LpMatrix<LpVar>& power, const std::vector<uint64_t>& rows) {
  for (arma::uword j = 0; j < power_mw.n_cols; ++j) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double P = power_mw(i, j);
      cost(rows[i], j) = power.at(i, j) ? c(i, j) * fixed(i, j) + b(i, j) * P + a(i, j) * P * P : 0.0;
    }
  }
}

// Where the constant cost_c of a unit is charged: a committed unit (u rounded to 0 or 1), a unit
// without a commitment variable when `otherwise` (generators: always; batteries: never).
arma::mat chargedConstants(const LpMatrix<LpVar>& producing, const LpSolution& solution, double otherwise) {
  arma::mat out(producing.getNumRows(), producing.getNumCols());
  for (arma::uword i = 0; i < out.n_rows; ++i)
    for (arma::uword j = 0; j < out.n_cols; ++j) {
      const auto& u = producing.at(i, j);
      out(i, j) = u ? std::round(solution.getValue(*u)) : otherwise;
    }
  return out;
}

void copyRows(arma::mat& out, const arma::mat& values, const std::vector<uint64_t>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) out.row(rows[i]) = values.row(i);
}

bool hasIntegers(const LpModel& model) {
  for (const auto& var : model.getVars())
    if (var->getType() != LpVarType::Continuous) return true;
  return false;
}

}  // namespace

void LinearOpfResults::fill(const LinearOpfProblem& problem, const LpSolveResult& answer,
                            const std::vector<uint64_t>& rows) {
  const LpSolution& solution = answer.solution;
  const double Sbase = problem.Sbase;
  for (const uint64_t r : rows) {
    optimal[r] = solution.isOptimal() && !answer.relaxed ? 1 : 0;
    relaxed[r] = answer.relaxed ? 1 : 0;
  }
  const auto values = [&](const LpMatrix<LpVar>& table) { return table.getValues(solution); };

  if (problem.unit_commitment) {
    // A MIP solver's binaries are integral within its tolerance only: read as the 0 or 1 they stand for.
    const auto binaries = [&](const LpMatrix<LpVar>& table) { return arma::mat(arma::round(values(table))); };
    copyRows(generator_active, binaries(problem.gen_producing), rows);
    copyRows(generator_starting_up, binaries(problem.gen_starting_up), rows);
    copyRows(generator_shutting_down, binaries(problem.gen_shutting_down), rows);
    copyRows(battery_active, binaries(problem.batt_producing), rows);
    copyRows(battery_starting_up, binaries(problem.batt_starting_up), rows);
    copyRows(battery_shutting_down, binaries(problem.batt_shutting_down), rows);
  }

  const arma::mat gen_power = values(problem.gen_power);
  copyRows(generator_power, gen_power, rows);
  copyRows(generator_shedding, values(problem.gen_shedding), rows);
  fillCosts(generator_cost, gen_power * Sbase, problem.gen_cost_a, problem.gen_cost_b, problem.gen_cost_c,
            chargedConstants(problem.gen_producing, solution, 1.0), problem.gen_power, rows);

  const arma::mat batt_power = values(problem.batt_power);
  copyRows(battery_power, batt_power, rows);
  copyRows(battery_energy, values(problem.batt_energy), rows);
  fillCosts(battery_cost, batt_power * Sbase, problem.batt_cost_a, problem.batt_cost_b, problem.batt_cost_c,
            chargedConstants(problem.batt_producing, solution, 0.0), problem.batt_power, rows);

  const arma::mat shed = values(problem.load_shedding);
  copyRows(load_shedding, shed, rows);
  copyRows(load_shedding_cost, shed % problem.load_cost * Sbase, rows);

  copyRows(voltage_angle, values(problem.theta), rows);

  const arma::mat flows = values(problem.branch_flows);
  copyRows(branch_flows, flows, rows);
  copyRows(branch_loading, flows / (problem.branch_rates + kLinearRateGuard), rows);
  // The slacks' share beyond the rating, read from the flows: with a zero overload cost the slacks
  // themselves may take any values that cancel out.
  const arma::mat& rates = problem.branch_rates;
  arma::mat monitored(flows.n_rows, flows.n_cols, arma::fill::zeros);
  for (arma::uword k = 0; k < flows.n_cols; ++k)
    for (arma::uword i = 0; i < flows.n_rows; ++i)
      if (problem.flow_slack_pos.at(i, k)) monitored(i, k) = 1.0;
  // What is within the solver's tolerance of the rating is no overload.
  const auto beyond = [](arma::mat excess) {
    excess.transform([](double x) { return x > kLimitTolerance ? x : 0.0; });
    return excess;
  };
  const arma::mat above = beyond((flows - rates) % monitored);  // the negative slack
  const arma::mat below = beyond((-rates - flows) % monitored);  // the positive slack
  copyRows(branch_overloads, below - above, rows);
  copyRows(this->rates, rates, rows);
  copyRows(branch_overloads_cost, (below + above) % problem.branch_overload_cost * Sbase, rows);
  copyRows(branch_tap_angle, values(problem.branch_tap_angles) + problem.branch_fixed_tap_angles, rows);

  const arma::mat hvdc = values(problem.hvdc_flows);
  copyRows(hvdc_flows, hvdc, rows);
  copyRows(hvdc_loading, hvdc / (problem.hvdc_rates + kLinearRateGuard), rows);

  // A row's dual is the change of the objective (money per Sbase) per unit of its bound, so in
  // money per MWh. One more MW of load at bus b raises the bound of its balance and of the demand
  // row; one more MW of rating lowers the cost by the dual of whichever limit row binds.
  if (!solution.isOptimal() || answer.relaxed || hasIntegers(problem.model)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const uint64_t r : rows) {
      nodal_shadow_prices.row(r).fill(nan);
      branch_shadow_prices.row(r).fill(nan);
    }
    return;
  }
  const arma::mat balance = problem.kirchoff.getDuals(solution);
  const arma::mat demand = problem.demand.getDuals(solution);
  copyRows(nodal_shadow_prices, balance.each_col() + demand.col(0), rows);
  const arma::mat upper = problem.branch_flow_constraints.getDuals(solution);
  const arma::mat lower = problem.branch_flow_lower_constraints.getDuals(solution);
  copyRows(branch_shadow_prices, lower - upper, rows);
}

void LinearOpfResults::markViolations(const LinearOpfProblem& problem, const std::vector<uint64_t>& rows,
                                      const std::vector<uint64_t>& steps, Logger& log) {
  const double Sbase = problem.Sbase;
  const auto units = [&](const char* kind, const arma::mat& power, const arma::mat& on, const arma::mat& pmin,
                         const arma::mat& pmax, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (arma::uword j = 0; j < pmin.n_cols; ++j) {
        if (std::isnan(pmin(i, j))) continue;  // no limit imposed
        const double u = problem.unit_commitment ? std::round(on(rows[i], j)) : 1.0;
        const double P = power(rows[i], j);
        if (P >= pmin(i, j) * u - kLimitTolerance && P <= pmax(i, j) * u + kLimitTolerance) continue;
        optimal[rows[i]] = 0;
        LogLine(log, "Time step ") << steps[i] << ": " << kind << " " << (j < names.size() ? names[j] : "")
                                   << " produces " << P * Sbase << " MW, outside [" << pmin(i, j) * u * Sbase
                                   << ", " << pmax(i, j) * u * Sbase << "] MW";
      }
    }
  };
  units("generator", generator_power, generator_active, problem.gen_pmin, problem.gen_pmax, problem.gen_names);
  units("battery", battery_power, battery_active, problem.batt_pmin, problem.batt_pmax, problem.batt_names);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (arma::uword k = 0; k < branch_overloads.n_cols; ++k) {
      const double excess = branch_overloads(rows[i], k);
      if (excess == 0.0) continue;
      optimal[rows[i]] = 0;
      LogLine(log, "Time step ") << steps[i] << ": branch "
                                 << (k < problem.branch_names.size() ? problem.branch_names[k] : "") << " carries "
                                 << std::fabs(excess) * Sbase << " MW beyond its rating of "
                                 << problem.branch_rates(i, k) * Sbase << " MW";
    }
  }
  // Shedding is a decision the prices allow, not a breach; every shed load is named with what it
  // sheds, the reactive part at the load's own power factor.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (arma::uword l = 0; l < load_shedding.n_cols; ++l) {
      const double shed = load_shedding(rows[i], l);
      if (std::fabs(shed) * Sbase <= kLinearShedNoise) continue;
      const double p = problem.load_p(i, l);
      const double q = p != 0.0 ? problem.load_q(i, l) * shed / p : 0.0;
      LogLine(log, "Time step ") << steps[i] << ": load " << (l < problem.load_names.size() ? problem.load_names[l] : "")
                                 << " shed " << shed * Sbase << " MW and " << q * Sbase << " MVAr";
    }
  }
}

void LinearOpfResults::scale(double Sbase) {
  // Costs are written in money by the filling of each group (from MW), so they are not scaled.
  for (arma::mat* m : {&generator_power, &battery_power, &battery_energy, &branch_flows, &branch_overloads,
                       &hvdc_flows, &rates}) {
    *m *= Sbase;
  }
}

}  // namespace tarvik
