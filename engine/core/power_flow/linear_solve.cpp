/*
 * Wraps one direct solve in the steps the linear power flows have in common: starting voltages,
 * timing, the island with nothing to solve, and a uniform result when the solve callback reports
 * failure.
 */
#include "power_flow/linear_solve.h"

#include <limits>

#include "power_flow/power_flow_equations.h"

namespace tarvik {

NumericPowerFlowResults runLinearSolve(std::size_t nbus, std::size_t nbr, SolverType solver,
                                       const arma::sp_cx_mat& Ybus, const arma::cx_vec& V0,
                                       const arma::uvec& pq, const arma::uvec& pv,
                                       const std::function<bool(NumericPowerFlowResults&)>& solve) {
  NumericPowerFlowResults results(nbus, nbr);
  results.tic();
  results.V = V0;

  if (pq.n_elem + pv.n_elem == 0) {
    results.norm_f = 0.0;
    results.converged = true;
    results.Scalc = calcPower(Ybus, results.V);
  } else if (!solve(results)) {
    // The callback may have changed V before failing, so V0 is restored first and Scalc then
    // matches it.
    results.V = V0;
    results.norm_f = std::numeric_limits<double>::infinity();
    results.converged = false;
    results.Scalc = calcPower(Ybus, results.V);
  }

  results.toc();
  results.solver = solver;
  return results;
}

}  // namespace tarvik
