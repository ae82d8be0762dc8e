#pragma once

#include <armadillo>
#include <cstddef>

namespace tarvik {

struct SimulationIndices;

// One island as the solvers other than the Newton-type ones (linear DC, linear AC, fast decoupled,
// HELM) read it, per unit, over nbus buses and nbr branches: the bus admittances, the start
// voltages, the specified injections S0 + conj(I0 + Y0 Vm) Vm and the buses by class (vd, pq, pv
// and no_slack of the classification). Each solver reads the parts its equations name.
struct SolverIsland {
  std::size_t nbus;
  std::size_t nbr;
  const arma::sp_cx_mat& Ybus;
  const arma::cx_vec& V0;
  const arma::cx_vec& Sbus;
  const arma::cx_vec& I0;
  const arma::cx_vec& Y0;
  const SimulationIndices& indices;
};

}  // namespace tarvik
