#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "common/table.h"
#include "model/enums.h"
#include "power_flow/flow_result_columns.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/simulation_stats.h"

namespace tarvik {

// The outcome of a power flow over a list of requested time steps: one row per requested step (a
// row is the step's position in the request, not its time index) and one column per bus, branch
// or HVDC link of the whole circuit. Sized once before any step is solved; each worker then writes
// whole rows of its own, so rows written by different threads never overlap and need no lock.
// Bus powers and branch flows are in MW/MVAr, voltages in per unit.
class PowerFlowResults : public FlowResultColumns {
 public:
  // How the bus and branch matrices start: every value zero, or unset for a caller that writes
  // every row through row blocks (which store whole rows) before the results are read.
  enum class Start { Zeroed, WrittenByRowBlocks };

  // n_threads (0: the hardware thread count) clear large matrices together, or, for more than one
  // writer, fault in their pages together before the row blocks write them.
  PowerFlowResults(arma::uword nbus, arma::uword nbr, arma::uword nhvdc, const arma::uvec& times,
                   uint64_t n_threads = 1, Start start = Start::Zeroed);

  PowerFlowResults(PowerFlowResults&&) noexcept = default;
  PowerFlowResults& operator=(PowerFlowResults&&) noexcept = default;
  PowerFlowResults(const PowerFlowResults&) = default;
  PowerFlowResults& operator=(const PowerFlowResults&) = default;
  virtual ~PowerFlowResults() = default;

  arma::uword rowCount() const { return time_indices.n_elem; }

  // Row writers: each touches row t only.
  void initBusTypesAt(arma::uword t, arma::uword n);
  void initStatsAt(arma::uword t, arma::uword n);
  // Entry i of row t becomes s, marked with its island position i.
  void setStatsAt(arma::uword t, arma::uword i, const SimulationStats& s);
  // Writes an island's solution into row t at the island's bus and branch positions in the whole
  // circuit.
  void applyIslandResults(const NumericPowerFlowResults& r, const arma::uvec& bus_idx,
                          const arma::uvec& br_idx, arma::uword t);
  void setHvdcResultsAt(arma::uword t, const arma::vec& Pf, const arma::vec& Pt,
                        const arma::vec& losses, const arma::vec& loading);

  // The island solutions of consecutive rows gathered by one writer (a worker) and stored a few
  // rows at a time. A row of the column-major matrices touches every column; stored together,
  // consecutive rows fill whole cache lines where one row writes a value per line. A gathered row
  // is held contiguous (one column of the block per row), so writing an island into it is a
  // sequential copy and the block is turned into rows only when stored. Rows are stored by
  // flush() and whenever a row that does not follow the gathered ones begins; a row without
  // islands stores zeros, as applyIslandResults leaves it.
  class RowBlock {
   public:
    explicit RowBlock(PowerFlowResults& results);

    // Starts row t of the results.
    void begin(arma::uword t);
    // applyIslandResults into the row begun last, with the same checks and errors.
    void applyIsland(const NumericPowerFlowResults& r, const arma::uvec& bus_idx, const arma::uvec& br_idx);
    // The voltages of the row begun last.
    arma::cx_vec voltage() const;
    // Stores the gathered rows.
    void flush();

   private:
    PowerFlowResults& results_;
    arma::uword capacity_;
    arma::uword first_ = 0;  // row of the results of the first gathered row
    arma::uword count_ = 0;  // rows gathered
    std::vector<bool> cleared_;  // per gathered row: zeroed, or every column written
    // Element by gathered row: column k holds gathered row k.
    arma::cx_mat Scalc_, voltage_, Sf_, St_, Losses_;
    arma::mat Loading_, tap_module_, tap_angle_, Beq_;

    void clearRow(arma::uword k);
  };

  // A row converges when every island of it has a converged run (a row without islands does).
  bool convergedAt(arma::uword t) const;
  // The largest island error of row t; an island's error is the smallest of its runs' errors
  // (1e20 when it has no run). 0 for a row without islands.
  double getMaxErrorAt(arma::uword t) const;
  std::vector<bool> getConverged() const;
  arma::vec getError() const;
  // Per entry the end flow with the larger absolute active power (St on ties).
  arma::cx_mat getSbranchMax() const;

  // Queries of one row, used by the short circuit.
  arma::uvec getPqPvBusesAt(arma::uword t) const;
  arma::uvec getVdBusesAt(arma::uword t) const;
  arma::cx_vec getVoltageAt(arma::uword t) const;

  // Console tables of row t; the header row comes first and every number is printed with "%f".
  Table getBusesTableAt(arma::uword t) const;
  Table getBranchesTableAt(arma::uword t) const;
  Table getHvdcTable(arma::uword t) const;

  arma::cx_mat Scalc;
  arma::cx_mat voltage;
  std::vector<std::vector<BusType>> bus_types;
  arma::cx_mat Sf;
  arma::cx_mat St;
  arma::cx_mat Losses;
  arma::mat Loading;
  arma::mat tap_module;
  arma::mat tap_angle;
  arma::mat Beq;
  std::vector<std::vector<SimulationStats>> stats;

 private:
  // std::out_of_range "invalid vector subscript" for a row beyond the last.
  void requireRow(arma::uword t) const;
  // The checks of applyIslandResults, then the island's bus types into row t.
  void checkIsland(const NumericPowerFlowResults& r, const arma::uvec& bus_idx, const arma::uvec& br_idx,
                   arma::uword t);
};

}  // namespace tarvik
