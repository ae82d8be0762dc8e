#pragma once

#include <armadillo>
#include <cstdint>
#include <vector>

#include "common/logger.h"

namespace tarvik {

struct LinearOpfProblem;
struct LpSolveResult;

// The time series of one linear optimal power flow run: row p of every matrix belongs to the p-th
// requested time step, one column per element. Powers, energies, flows and costs are in MW, MWh
// and money once `scale` has run; shedding stays per unit, angles in radians, loadings as ratios,
// shadow prices in money per MWh.
class LinearOpfResults {
 public:
  arma::mat generator_active;  // commitment binaries (0/1)
  arma::mat generator_starting_up;
  arma::mat generator_shutting_down;
  arma::mat generator_power;
  arma::mat generator_shedding;
  // The true cost of the dispatch, cost_b P + cost_a P^2 at P in MW plus cost_c wherever the
  // objective charges it (a committed unit or battery, a unit without commitment, at 0 MW too; not
  // a battery without commitment), 0 for a unit shut down or out of service; not that of the
  // piecewise-linear model the dispatch was optimised on. battery_cost likewise.
  arma::mat generator_cost;
  arma::mat battery_active;
  arma::mat battery_starting_up;
  arma::mat battery_shutting_down;
  arma::mat battery_power;  // discharge - charge
  arma::mat battery_energy;
  arma::mat battery_cost;
  arma::mat load_shedding;
  arma::mat load_shedding_cost;
  arma::mat voltage_module;  // always 1: the DC network has no magnitudes
  arma::mat voltage_angle;
  arma::mat nodal_shadow_prices;  // cost of one more MW of load at the bus; NaN for integer problems
  arma::mat branch_flows;
  arma::mat branch_overloads;  // beyond the rating: below -rate (> 0), above +rate (< 0); 0 within it
  arma::mat branch_loading;
  arma::mat branch_tap_angle;
  arma::mat branch_shadow_prices;  // saving per MW of extra rating (>= 0); NaN for integer problems
  arma::mat branch_overloads_cost;
  arma::mat hvdc_flows;
  arma::mat hvdc_loading;
  arma::mat rates;  // the branch ratings the dispatch was held to (MW)
  // Per row: 1 when the problem of its group was solved to optimality and the dispatch honours
  // every unit's [Pmin, Pmax] and every branch rating, and 1 when the problem had to be relaxed to
  // be solved at all (never optimal then). A row that is not optimal is not a dispatch of the grid
  // as given; the log names each limit it breaks.
  arma::uvec optimal;
  arma::uvec relaxed;
  Logger logger;

  LinearOpfResults() : LinearOpfResults(0, 0, 0, 0, 0, 0, 0) {}
  LinearOpfResults(uint64_t n_time, uint64_t n_bus, uint64_t n_branch, uint64_t n_gen, uint64_t n_load,
                   uint64_t n_batt, uint64_t n_hvdc);

  // Writes the solved problem of one group into the rows of its steps (rows[i] for step i of the
  // group): values, costs in money (from MW), prices in money per MWh (NaN when the group had
  // integer variables, was relaxed or has no optimal answer), and the rows' optimal and relaxed flags.
  void fill(const LinearOpfProblem& problem, const LpSolveResult& answer, const std::vector<uint64_t>& rows);

  // After fill: clears `optimal` on every row whose dispatch breaks a unit's [Pmin u, Pmax u] or
  // a branch rating (by more than the solver's tolerance), naming each in `log` with its time
  // index (steps[i] for rows[i]).
  void markViolations(const LinearOpfProblem& problem, const std::vector<uint64_t>& rows,
                      const std::vector<uint64_t>& steps, Logger& log);

  // Per-unit powers, energies and flows times Sbase; applied once, after every group. Costs are
  // already in money (each priced at its MW value) and shedding stays per unit.
  void scale(double Sbase);
};

}  // namespace tarvik
