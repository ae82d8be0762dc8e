#include "power_flow/newton_iteration.h"

#include "common/console.h"

namespace tarvik {

void printTrialError(std::size_t trial, double error, double mu) {
  if (trial == 0) {
    ConsoleText() << "error: " << error << std::endl;
  } else {
    ConsoleText() << "Backtracking error: " << error << ", mu: " << mu << std::endl;
  }
}

void printUnsolvedSystem() { ConsoleText() << "NR:: linear system did not solve!: " << std::endl; }

bool screenTrivialIsland(NumericPowerFlowResults& results, const arma::sp_cx_mat& Ybus,
                         const arma::cx_vec& Sbus, const arma::cx_vec& V0, arma::uword npq) {
  results.V = V0;
  const arma::uword stored = Ybus.n_nonzero;
  if (stored >= Ybus.n_cols && stored > 0) {
    if (npq != V0.n_elem) return true;
    results.Scalc = Sbus;
    results.V.zeros();
    results.converged = true;
    results.norm_f = 0.0;
  } else if (stored > 0) {
    results.Scalc = Sbus;
    results.converged = false;
    results.norm_f = std::numeric_limits<double>::infinity();
  } else {
    results.Scalc = Sbus;
    results.converged = true;
    results.norm_f = 0.0;
  }
  results.elapsed = 0.0;
  return false;
}

}  // namespace tarvik
