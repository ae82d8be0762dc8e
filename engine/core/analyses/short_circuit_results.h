#pragma once

#include <armadillo>

#include "power_flow/flow_result_columns.h"

namespace tarvik {

// The solution of one faulted island: bus quantities by island bus, branch quantities by island
// branch. Voltages in per unit, powers in MVA.
struct NumericShortCircuitResults {
  arma::cx_vec voltage0;  // zero-sequence post-fault voltage
  arma::cx_vec voltage1;  // positive-sequence post-fault voltage
  arma::cx_vec voltage2;  // negative-sequence post-fault voltage
  arma::cx_vec SCC;       // short-circuit power of each bus
  arma::cx_vec Scalc;     // bus power of the positive-sequence post-fault state
  arma::cx_vec Sf;
  arma::cx_vec St;
  arma::cx_vec Losses;  // Sf + St
  arma::vec Loading;    // Re(Sf) / (rate + 1e-20)
  // The sequence currents I0, I1, I2 from the fault bus into the fault (p.u. of the system base).
  arma::cx_vec fault_currents;

  NumericShortCircuitResults(arma::uword nbus, arma::uword nbr);
};

// The post-fault state of the grid at every requested time step: row k belongs to the k-th
// requested step, columns to the buses, branches and HVDC links of the whole circuit. Sized before
// any step is solved; each worker writes rows of its own only. Powers in MVA, voltages in per unit;
// the HVDC values are those of the pre-fault power flow.
class ShortCircuitResults : public FlowResultColumns {
 public:
  ShortCircuitResults(arma::uword nbus, arma::uword nbr, arma::uword nhvdc, const arma::uvec& time_stamps);

  // Writes an island's solution into row `row` at the island's bus and branch positions in the
  // whole circuit; other columns keep their values.
  void applyIslandResults(const NumericShortCircuitResults& island, const arma::uvec& bus_idx,
                          const arma::uvec& branch_idx, arma::uword row);
  // Each column must have one entry per HVDC link ("_hvdc_Pf.n_cols == Pf.n_elem", ...).
  void setHvdcResultsAt(arma::uword row, const arma::vec& Pf, const arma::vec& Pt, const arma::vec& losses,
                        const arma::vec& loading);

  arma::cx_mat Scalc;
  arma::cx_mat SCC;
  arma::cx_mat fault_currents;  // steps x 3: I0, I1, I2 into the fault; zeros where no island holds the bus
  arma::cx_mat voltage0;
  arma::cx_mat voltage1;
  arma::cx_mat voltage2;
  arma::umat bus_types;  // always zero
  arma::cx_mat Sf;
  arma::cx_mat St;
  arma::cx_mat Losses;
  arma::mat Loading;
  arma::mat tap_module;  // always zero
  arma::mat tap_angle;   // always zero
  arma::mat Beq;         // always zero
};

}  // namespace tarvik
