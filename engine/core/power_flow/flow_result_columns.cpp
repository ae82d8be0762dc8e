/*
 * Fixes the size of every column at construction, then at the start of a run takes the circuit's
 * names and starts the clock, so the object must be built with the counts of the circuit later
 * passed to startRun.
 */
#include "power_flow/flow_result_columns.h"

#include <utility>

#include "common/assert.h"
#include "model/hybrid_circuit.h"
#include "power_flow/numeric_power_flow_results.h"

namespace tarvik {

// One row per requested step and one column per HVDC link: 24 steps and 2 links give 24 x 2
// matrices. The name lists start as empty strings, so their lengths already hold the expected
// counts.
FlowResultColumns::FlowResultColumns(arma::uword nbus, arma::uword nbr, arma::uword nhvdc, const arma::uvec& times)
    : hvdc_Pf(times.n_elem, nhvdc, arma::fill::zeros),
      hvdc_Pt(times.n_elem, nhvdc, arma::fill::zeros),
      hvdc_losses(times.n_elem, nhvdc, arma::fill::zeros),
      hvdc_loading(times.n_elem, nhvdc, arma::fill::zeros),
      F(nbr, arma::fill::zeros),
      T(nbr, arma::fill::zeros),
      hvdc_F(nhvdc, arma::fill::zeros),
      hvdc_T(nhvdc, arma::fill::zeros),
      time_indices(times),
      bus_names(nbus),
      branch_names(nbr),
      hvdc_names(nhvdc) {}

void FlowResultColumns::setBusNames(std::vector<std::string> names) {
  // The current list's length is the only record of the expected count, so it is compared before
  // the move replaces the list.
  assertTrue(names.size() == bus_names.size());
  bus_names = std::move(names);
}

void FlowResultColumns::setBranchNames(std::vector<std::string> names) {
  assertTrue(names.size() == branch_names.size());
  branch_names = std::move(names);
}

void FlowResultColumns::setHvdcNames(std::vector<std::string> names) {
  assertTrue(names.size() == hvdc_names.size());
  hvdc_names = std::move(names);
}

void FlowResultColumns::startClock() { start_time = steadyClockNanoseconds(); }

double FlowResultColumns::stopClock() {
  // start_time is left as it is, so a second call measures from the same start and overwrites
  // elapsed.
  elapsed = secondsSince(start_time);
  return elapsed;
}

bool FlowResultColumns::startRun(const HybridCircuit& circuit) {
  setBusNames(circuit.getCalculationNodeNames());
  setBranchNames(circuit.getCalculationBranchNames());
  setHvdcNames(circuit.getHvdcLineNames());
  // Started after the names are taken, which keeps that work out of elapsed.
  startClock();
  // With steps to run the clock is left running, and elapsed is not updated until stopClock is
  // called.
  if (time_indices.n_elem > 0) return true;
  stopClock();
  return false;
}

}  // namespace tarvik
