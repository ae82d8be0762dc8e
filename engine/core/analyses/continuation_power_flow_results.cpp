/*
 * Turns the point-by-point lists of a traced island into matrices with a row per point and a
 * column per bus or branch, then collects the finished islands in one object that also times the
 * run. Values are copied in island order, and the circuit indices travel alongside them for
 * mapping back.
 */
#include "analyses/continuation_power_flow_results.h"

#include <stdexcept>
#include <utility>

#include "power_flow/numeric_power_flow_results.h"

namespace tarvik {

// Assigning a fresh record resets error and converged together with the lists.
void CpfResults::clear() { *this = CpfResults(); }

CpfFinalResults::CpfFinalResults(const CpfResults& res, const arma::uvec& bus_idx, const arma::uvec& branch_idx,
                                 std::vector<std::string> bus_names, std::vector<std::string> branch_names)
    : original_idx(bus_idx),
      original_branch_idx(branch_idx),
      bus_names(std::move(bus_names)),
      branch_names(std::move(branch_names)),
      error(res.error),
      convergedAt(res.converged) {
  const arma::uword K = res.voltages.size();
  const arma::uword nb = bus_idx.n_elem;
  const arma::uword nbr = branch_idx.n_elem;
  // Must precede the loop, which reads all five lists with the same k.
  if (res.power_injections.size() != K || res.branch_flows.size() != K || res.branch_loading.size() != K ||
      res.lmbda.size() != K) {
    throw std::invalid_argument("CpfFinalResults: the point lists differ in length");
  }
  voltages.zeros(K, nb);
  power_injections.zeros(K, nb);
  branch_flows.zeros(K, nbr);
  branch_loading.zeros(K, nbr);
  lmbda.zeros(K);
  for (arma::uword k = 0; k < K; ++k) {
    // Longer vectors pass, and their extra entries are left out.
    if (res.voltages[k].n_elem < nb || res.power_injections[k].n_elem < nb || res.branch_flows[k].n_elem < nbr ||
        res.branch_loading[k].n_elem < nbr) {
      throw std::invalid_argument("CpfFinalResults: a point holds fewer values than the indices");
    }
    lmbda[k] = res.lmbda[k];
    for (arma::uword j = 0; j < nb; ++j) {
      // With bus_idx = {4, 7}, column 1 takes entry 1 of the point, not entry 7.
      voltages(k, j) = res.voltages[k][j];
      power_injections(k, j) = res.power_injections[k][j];
    }
    for (arma::uword j = 0; j < nbr; ++j) {
      branch_flows(k, j) = res.branch_flows[k][j];
      branch_loading(k, j) = res.branch_loading[k][j];
    }
  }
}

void ContinuationPowerFlowResults::startClock() { start_time = steadyClockNanoseconds(); }

// Leaves start_time as it is, so a repeated call measures from the same start.
double ContinuationPowerFlowResults::stopClock() {
  elapsed = secondsSince(start_time);
  return elapsed;
}

void ContinuationPowerFlowResults::addIslandResults(const CpfFinalResults& island) { results.push_back(island); }

}  // namespace tarvik
