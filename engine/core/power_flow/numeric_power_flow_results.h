#pragma once

#include <armadillo>
#include <cstdint>
#include <vector>

#include "common/logger.h"
#include "model/enums.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

// Steady-clock reading in nanoseconds, and the seconds elapsed since such a reading, truncated to
// whole microseconds: the clock of every solve and run.
int64_t steadyClockNanoseconds();
double secondsSince(int64_t start_nanoseconds);

// The outcome of one solver run on one island: bus quantities indexed by the island's buses,
// branch quantities by its branches (per unit as the solver leaves them; the branch results turn
// powers into MVA).
class NumericPowerFlowResults {
 public:
  NumericPowerFlowResults(arma::uword nbus, arma::uword nbr);

  // Starts the clock of the solve.
  void tic();
  // Stores the seconds since tic(), to whole microseconds.
  void toc();

  int64_t start_time = 0;  // steady-clock nanoseconds at tic()
  arma::cx_vec V;
  arma::cx_vec Scalc;
  std::vector<BusType> bus_types;
  arma::cx_vec Sf;
  arma::cx_vec St;
  arma::cx_vec Losses;
  arma::vec Loading;
  arma::vec tap_module;
  arma::vec tap_angle;
  arma::vec Beq;
  // With reactive-limit control: the buses that began PV and ended PQ, their units at a limit;
  // and those of them kept at the limit on the wrong side of their set point because they had
  // switched back and forth too often.
  arma::uvec limited_buses;
  arma::uvec held_buses;
  SolverType solver = SolverType::NoSolver;
  arma::uword iterations = 0;
  bool converged = false;
  double norm_f = 0.0;
  double elapsed = 0.0;
  Logger logger;
};

}  // namespace tarvik
