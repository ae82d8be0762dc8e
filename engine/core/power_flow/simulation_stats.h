#pragma once

#include <armadillo>
#include <vector>

#include "common/table.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

// Statistics of the solver runs made on one island at one time step, one entry per recorded run.
class SimulationStats {
 public:
  // Records one solver run.
  void add(const NumericPowerFlowResults& results);

  // Summary table: "Solver", "Elapsed (s)", "Iterations", "Error (p.u.)", "Converged", "#Bus",
  // "#Branch", one row per run.
  Table getTable() const;

  arma::uword island_idx = 0;
  std::vector<arma::uword> nbus;
  std::vector<arma::uword> nbranch;
  std::vector<bool> converged;
  std::vector<double> norm_f;
  std::vector<arma::uword> iterations;
  std::vector<double> elapsed;
  std::vector<SolverType> solver;
};

}  // namespace tarvik
