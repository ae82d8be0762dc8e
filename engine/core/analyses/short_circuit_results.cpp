#include "analyses/short_circuit_results.h"

#include <stdexcept>
#include <string>

#include "common/assert.h"
#include "power_flow/numeric_power_flow_results.h"

namespace tarvik {

namespace {

template <typename Matrix, typename Column>
void writeRow(Matrix& target, arma::uword row, const arma::uvec& columns, const Column& values) {
  for (arma::uword k = 0; k < columns.n_elem; ++k) target(row, columns[k]) = values[k];
}

void requirePositions(const arma::uvec& positions, arma::uword n, const char* what) {
  if (!positions.is_empty() && positions.max() >= n) {
    throw std::out_of_range(std::string("Short-circuit results: ") + what + " position " +
                            std::to_string(positions.max()) + " beyond " + std::to_string(n));
  }
}

}  // namespace

NumericShortCircuitResults::NumericShortCircuitResults(arma::uword nbus, arma::uword nbr)
    : voltage0(nbus, arma::fill::zeros),
      voltage1(nbus, arma::fill::zeros),
      voltage2(nbus, arma::fill::zeros),
      SCC(nbus, arma::fill::zeros),
      Scalc(nbus, arma::fill::zeros),
      Sf(nbr, arma::fill::zeros),
      St(nbr, arma::fill::zeros),
      Losses(nbr, arma::fill::zeros),
      Loading(nbr, arma::fill::zeros) {}

ShortCircuitResults::ShortCircuitResults(arma::uword nbus, arma::uword nbr, arma::uword nhvdc,
                                         const arma::uvec& time_stamps)
    : Scalc(time_stamps.n_elem, nbus, arma::fill::zeros),
      SCC(time_stamps.n_elem, nbus, arma::fill::zeros),
      voltage0(time_stamps.n_elem, nbus, arma::fill::zeros),
      voltage1(time_stamps.n_elem, nbus, arma::fill::zeros),
      voltage2(time_stamps.n_elem, nbus, arma::fill::zeros),
      bus_types(time_stamps.n_elem, nbus, arma::fill::zeros),
      Sf(time_stamps.n_elem, nbr, arma::fill::zeros),
      St(time_stamps.n_elem, nbr, arma::fill::zeros),
      Losses(time_stamps.n_elem, nbr, arma::fill::zeros),
      Loading(time_stamps.n_elem, nbr, arma::fill::zeros),
      tap_module(time_stamps.n_elem, nbr, arma::fill::zeros),
      tap_angle(time_stamps.n_elem, nbr, arma::fill::zeros),
      Beq(time_stamps.n_elem, nbr, arma::fill::zeros),
      hvdc_Pf(time_stamps.n_elem, nhvdc, arma::fill::zeros),
      hvdc_Pt(time_stamps.n_elem, nhvdc, arma::fill::zeros),
      hvdc_losses(time_stamps.n_elem, nhvdc, arma::fill::zeros),
      hvdc_loading(time_stamps.n_elem, nhvdc, arma::fill::zeros),
      F(nbr, arma::fill::zeros),
      T(nbr, arma::fill::zeros),
      hvdc_F(nhvdc, arma::fill::zeros),
      hvdc_T(nhvdc, arma::fill::zeros),
      time_indices(time_stamps),
      bus_names(nbus),
      branch_names(nbr),
      hvdc_names(nhvdc) {}

void ShortCircuitResults::setBusNames(const std::vector<std::string>& names) { bus_names = names; }
void ShortCircuitResults::setBranchNames(const std::vector<std::string>& names) { branch_names = names; }
void ShortCircuitResults::setHvdcNames(const std::vector<std::string>& names) { hvdc_names = names; }

void ShortCircuitResults::startClock() { start_time = steadyClockNanoseconds(); }

double ShortCircuitResults::stopClock() {
  elapsed = secondsSince(start_time);
  return elapsed;
}

void ShortCircuitResults::applyIslandResults(const NumericShortCircuitResults& island, const arma::uvec& bus_idx,
                                             const arma::uvec& branch_idx, arma::uword row) {
  if (row >= voltage1.n_rows) throw std::out_of_range("Short-circuit results: row beyond the last");
  if (island.voltage1.n_elem != bus_idx.n_elem || island.Sf.n_elem != branch_idx.n_elem) {
    throw std::invalid_argument("Short-circuit results: the island solution does not match its indices");
  }
  requirePositions(bus_idx, voltage1.n_cols, "bus");
  requirePositions(branch_idx, Sf.n_cols, "branch");
  writeRow(Scalc, row, bus_idx, island.Scalc);
  writeRow(SCC, row, bus_idx, island.SCC);
  writeRow(voltage0, row, bus_idx, island.voltage0);
  writeRow(voltage1, row, bus_idx, island.voltage1);
  writeRow(voltage2, row, bus_idx, island.voltage2);
  writeRow(Sf, row, branch_idx, island.Sf);
  writeRow(St, row, branch_idx, island.St);
  writeRow(Losses, row, branch_idx, island.Losses);
  writeRow(Loading, row, branch_idx, island.Loading);
}

void ShortCircuitResults::setHvdcResultsAt(arma::uword row, const arma::vec& Pf, const arma::vec& Pt,
                                           const arma::vec& losses, const arma::vec& loading) {
  assertTrue(hvdc_Pf.n_cols == Pf.n_elem, "_hvdc_Pf.n_cols == Pf.n_elem");
  assertTrue(hvdc_Pt.n_cols == Pt.n_elem, "_hvdc_Pt.n_cols == Pt.n_elem");
  assertTrue(hvdc_losses.n_cols == losses.n_elem, "_hvdc_losses.n_cols == losses.n_elem");
  assertTrue(hvdc_loading.n_cols == loading.n_elem, "_hvdc_loading.n_cols == loading.n_elem");
  if (row >= hvdc_Pf.n_rows) throw std::out_of_range("Short-circuit results: row beyond the last");
  hvdc_Pf.row(row) = Pf.t();
  hvdc_Pt.row(row) = Pt.t();
  hvdc_losses.row(row) = losses.t();
  hvdc_loading.row(row) = loading.t();
}

}  // namespace tarvik
