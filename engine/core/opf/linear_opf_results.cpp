#include "opf/linear_opf_results.h"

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
      optimal(n_time, arma::fill::zeros),
      relaxed(n_time, arma::fill::zeros) {}

void LinearOpfResults::scale(double Sbase) {
  // Costs are written in money by the filling of each group (from MW), so they are not scaled.
  for (arma::mat* m : {&generator_power, &battery_power, &battery_energy, &branch_flows, &branch_overloads,
                       &hvdc_flows}) {
    *m *= Sbase;
  }
}

}  // namespace tarvik
