#pragma once

#include <armadillo>
#include <string>
#include <vector>

#include "power_flow/power_flow_results.h"

namespace tarvik {

struct AcOpfState;

// The outcome of the AC optimal power flow over a list of requested time steps: the power-flow
// part (voltages, bus powers, branch flows in MW) plus the dispatch. One row per requested step,
// one column per bus, branch, generator, battery or load (loads, external grids and
// power-electronic injections, in that order). Active powers in MW; generator_q, battery_q,
// generator_shedding, load_q and branch_overload per unit. Every matrix is zero until filled.
class NonlinearOpfResults : public PowerFlowResults {
 public:
  NonlinearOpfResults(arma::uword nbus, arma::uword nbr, arma::uword nhvdc, arma::uword ngen, arma::uword nbatt,
                      arma::uword nload, const arma::uvec& times);

  // Copies the final state of one step into row `row`. Every state column must have as many
  // entries as the matrix it goes to has columns, and the row must exist (std::out_of_range
  // otherwise; nothing is written then).
  void fill(const AcOpfState& state, arma::uword row);

  void setGeneratorNames(const std::vector<std::string>& names) { generator_names = names; }
  void setBatteryNames(const std::vector<std::string>& names) { battery_names = names; }
  void setLoadNames(const std::vector<std::string>& names) { load_names = names; }

  arma::mat bus_shadow_prices;
  arma::mat bus_voltage_deviation;
  arma::mat generator_p;
  arma::mat generator_q;
  arma::mat generator_shedding;
  arma::mat generator_cost;
  arma::mat battery_p;
  arma::mat battery_q;
  arma::mat battery_cost;
  arma::mat load_p;  // active load shed (MW), as load_shedding
  arma::mat load_q;  // reactive load shed (p.u.)
  arma::mat load_shedding;       // active load shed (MW)
  arma::mat load_shedding_cost;  // the load's price times |shed MW| + |shed MVAr|
  arma::mat branch_overload;
  arma::mat rates;
  arma::mat contingency_rates;
  arma::mat branch_shadow_prices;
  std::vector<std::string> generator_names;
  std::vector<std::string> battery_names;
  std::vector<std::string> load_names;
};

}  // namespace tarvik
