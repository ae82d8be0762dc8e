#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "power_flow/power_flow_options.h"

namespace tarvik {

// Working and result state of one AC OPF solve at one time step, passed between the LP step,
// the power-flow correction and the outer loop. Powers are per unit on Sbase while a solve runs;
// the outer loop converts the reported ones to MW/MVAr at the end. Copy and move are member-wise.
struct AcOpfState {
  std::int64_t start = 0;  // steady-clock reading (ns) from which `elapsed` is measured
  std::vector<int> bus_types;
  arma::vec Va;
  arma::vec Vm;
  arma::cx_vec V;
  arma::vec bus_voltage_deviation;
  arma::cx_vec Scalc;
  arma::cx_vec Sbus;
  arma::cx_vec Sf;
  arma::cx_vec St;
  arma::cx_vec losses;
  arma::vec loading;
  arma::vec tap_module;
  arma::vec tap_angle;
  arma::vec Beq;
  arma::vec generator_p;
  arma::vec generator_q;
  arma::vec generator_cost;
  arma::vec generator_shedding;
  arma::vec battery_p;
  arma::vec battery_q;
  arma::vec battery_cost;
  arma::vec load_shedding;
  arma::vec load_q_shedding;
  arma::vec load_shedding_cost;
  arma::vec shunt_q;
  arma::vec bus_shadow_prices;
  arma::vec branch_shadow_prices;
  arma::vec branch_overload;
  arma::vec rates;
  arma::vec contingency_rates;
  arma::vec hvdc_flows;
  arma::vec hvdc_loading;  // empty until the end of the solve
  double error = 1e20;
  SolverType solver = SolverType::NoSolver;
  std::size_t iterations = 0;
  bool converged = false;
  double elapsed = 0.0;
  bool relaxed = false;
  bool optimal = false;
  double model_merit = 0.0;  // the LP step's own value of the merit it minimised
  // What the log should say of the solve, one line each: why it did not converge, what it shed.
  std::vector<std::string> notes;

  AcOpfState() = default;
  // Every vector zero-filled at its length; `hvdc_loading` stays empty.
  AcOpfState(std::size_t nbus, std::size_t nbr, std::size_t ngen, std::size_t nbatt, std::size_t nload,
             std::size_t nhvdc, std::size_t nshunt);

  // Starts the clock that `recordElapsed` reads.
  void startClock();
  // Sets `elapsed` to the seconds since `start`.
  void recordElapsed();
};

}  // namespace tarvik
