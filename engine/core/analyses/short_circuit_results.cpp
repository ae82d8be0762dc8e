/*
 * Holds short-circuit solutions at two scales, one faulted island and the whole circuit over time,
 * and copies the first into the second. Both kinds of record start zero-filled at full size, so a
 * column that no island covers reads as zero. Island values are scattered through index vectors
 * into one time row, while HVDC values arrive already in circuit order and fill their row
 * directly. Both writers check the row and the sizes before they store a value.
 */
#include "analyses/short_circuit_results.h"

#include <stdexcept>
#include <string>

#include "common/assert.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/result_rows.h"

namespace tarvik {

namespace {

constexpr const char* kOwner = "Short-circuit results";

}  // namespace

// The fault currents have three entries whatever the island's size, matching the three columns of
// the circuit-wide matrix.
NumericShortCircuitResults::NumericShortCircuitResults(arma::uword nbus, arma::uword nbr)
    : voltage0(nbus, arma::fill::zeros),
      voltage1(nbus, arma::fill::zeros),
      voltage2(nbus, arma::fill::zeros),
      SCC(nbus, arma::fill::zeros),
      Scalc(nbus, arma::fill::zeros),
      Sf(nbr, arma::fill::zeros),
      St(nbr, arma::fill::zeros),
      Losses(nbr, arma::fill::zeros),
      Loading(nbr, arma::fill::zeros),
      fault_currents(3, arma::fill::zeros) {}

// The row count comes from the number of time stamps, not from their values: stamps {5, 9} give
// rows 0 and 1.
ShortCircuitResults::ShortCircuitResults(arma::uword nbus, arma::uword nbr, arma::uword nhvdc,
                                         const arma::uvec& time_stamps)
    : FlowResultColumns(nbus, nbr, nhvdc, time_stamps),
      Scalc(time_stamps.n_elem, nbus, arma::fill::zeros),
      SCC(time_stamps.n_elem, nbus, arma::fill::zeros),
      fault_currents(time_stamps.n_elem, 3, arma::fill::zeros),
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
      Beq(time_stamps.n_elem, nbr, arma::fill::zeros) {}

void ShortCircuitResults::applyIslandResults(const NumericShortCircuitResults& island, const arma::uvec& bus_idx,
                                             const arma::uvec& branch_idx, arma::uword row) {
  if (row >= voltage1.n_rows) throw std::out_of_range("Short-circuit results: row beyond the last");
  // One bus vector and one branch vector stand for the rest, since the constructor gives all
  // vectors of a kind the same length.
  if (island.voltage1.n_elem != bus_idx.n_elem || island.Sf.n_elem != branch_idx.n_elem ||
      island.fault_currents.n_elem != fault_currents.n_cols) {
    throw std::invalid_argument("Short-circuit results: the island solution does not match its indices");
  }
  requireResultPositions(bus_idx, voltage1.n_cols, kOwner, "bus");
  requireResultPositions(branch_idx, Sf.n_cols, kOwner, "branch");
  // With bus_idx {4, 7}, island entry 0 lands in column 4 and entry 1 in column 7 of this row.
  writeResultRow(Scalc, row, bus_idx, island.Scalc);
  writeResultRow(SCC, row, bus_idx, island.SCC);
  writeResultRow(voltage0, row, bus_idx, island.voltage0);
  writeResultRow(voltage1, row, bus_idx, island.voltage1);
  writeResultRow(voltage2, row, bus_idx, island.voltage2);
  writeResultRow(Sf, row, branch_idx, island.Sf);
  writeResultRow(St, row, branch_idx, island.St);
  writeResultRow(Losses, row, branch_idx, island.Losses);
  writeResultRow(Loading, row, branch_idx, island.Loading);
  // st() transposes without conjugating; t() would flip the sign of the imaginary parts. The whole
  // row is replaced, so a later island applied to the same row overwrites these currents.
  fault_currents.row(row) = island.fault_currents.st();
}

void ShortCircuitResults::setHvdcResultsAt(arma::uword row, const arma::vec& Pf, const arma::vec& Pt,
                                           const arma::vec& losses, const arma::vec& loading) {
  assertTrue(hvdc_Pf.n_cols == Pf.n_elem, "_hvdc_Pf.n_cols == Pf.n_elem");
  assertTrue(hvdc_Pt.n_cols == Pt.n_elem, "_hvdc_Pt.n_cols == Pt.n_elem");
  assertTrue(hvdc_losses.n_cols == losses.n_elem, "_hvdc_losses.n_cols == losses.n_elem");
  assertTrue(hvdc_loading.n_cols == loading.n_elem, "_hvdc_loading.n_cols == loading.n_elem");
  // Rows count from zero: with 24 steps, 23 is the last one accepted.
  if (row >= hvdc_Pf.n_rows) throw std::out_of_range("Short-circuit results: row beyond the last");
  writeHvdcResultRow(*this, row, Pf, Pt, losses, loading);
}

}  // namespace tarvik
