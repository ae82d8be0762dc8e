/*
 * Keeps the solver runs as parallel vectors that grow together, one position per run, and later
 * prints position i of each as row i of a table.
 */
#include "power_flow/simulation_stats.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace tarvik {

void SimulationStats::add(const NumericPowerFlowResults& results) {
  nbus.push_back(results.V.n_elem);
  nbranch.push_back(results.Sf.n_elem);
  converged.push_back(results.converged);
  norm_f.push_back(results.norm_f);
  iterations.push_back(results.iterations);
  elapsed.push_back(results.elapsed);
  solver.push_back(results.solver);
}

Table SimulationStats::getTable() const {
  Table table;
  table.addRow({"Solver", "Elapsed (s)", "Iterations", "Error (p.u.)", "Converged", "#Bus",
                "#Branch"});
  // The vectors are public; at() throws if one has become shorter than converged.
  for (std::size_t i = 0; i < converged.size(); ++i) {
    char seconds[64];
    std::snprintf(seconds, sizeof(seconds), "%f", elapsed.at(i));
    std::ostringstream error;
    // The stream's default format keeps small errors readable: 1.5e-9 gives "1.5e-09", where "%f"
    // would give 0.000000.
    error << norm_f.at(i);
    table.addRow({getSolverTypeName(solver.at(i)), seconds, std::to_string(iterations.at(i)),
                  error.str(), converged[i] ? "1" : "0", std::to_string(nbus.at(i)),
                  std::to_string(nbranch.at(i))});
  }
  return table;
}

}  // namespace tarvik
