#pragma once

#include <armadillo>
#include <cstdint>
#include <vector>

#include "common/logger.h"
#include "model/enums.h"

namespace tarvik {

struct BranchData;

// The bus classification of one circuit or island that the solvers read: load (PQ), voltage
// controlled (PV) and slack (VD) buses, and the branches that control a quantity by their tap,
// phase shift or equivalent susceptance.
struct SimulationIndices {
  arma::uvec pq;        // PQ buses, ascending
  arma::uvec pv;        // PV buses, ascending
  arma::uvec vd;        // slack buses, ascending
  arma::uvec no_slack;  // every PQ and PV bus, ascending
  arma::uvec pvpq;      // pv followed by pq
  std::vector<BusType> types;
  bool any_control = false;
  arma::uvec k_pf_tau;    // active power controlled by the phase shift
  arma::uvec k_qf_m;      // from-side reactive power controlled by the tap module
  arma::uvec k_zero_beq;  // converters whose equivalent susceptance is kept at zero
  arma::uvec k_vf_beq;    // from-side voltage controlled by the equivalent susceptance
  arma::uvec k_vt_m;      // to-side voltage controlled by the tap module
  arma::uvec k_qt_m;      // to-side reactive power controlled by the tap module
  arma::uvec k_pf_dp;     // converters in active-power droop
  arma::uvec i_vsc;       // converters
  arma::uvec i_vf_beq;    // from buses of k_vf_beq, in its order
  arma::uvec i_vt_m;      // to buses of k_vt_m, in its order

  // pq, pv, vd and no_slack n zeros each, types n times PQ, everything else empty.
  explicit SimulationIndices(uint64_t n = 0);

  arma::uvec getPvpq() const { return pvpq; }

  // Fills the branch control sets from the branches' control modes and moves the PQ buses that a
  // control regulates into pv. A regulated bus that is the slack stays the slack only; no_slack
  // keeps every non-slack bus. A pvpq formed before is formed again.
  void fillControlIndices(const BranchData& branch_data);

  // fillControlIndices in two halves, for steps that share their branches: the control sets alone
  // (any_control, k_*, i_*), found once, then taken with the move of the regulated buses by each
  // step's classification. takeControlSets(from) after from.fillControlSets(branches) does what
  // fillControlIndices(branches) does.
  void fillControlSets(const BranchData& branch_data);
  void takeControlSets(const SimulationIndices& from);

  // pvpq = pv followed by pq.
  void fillPvpq();

 private:
  // The PQ buses that a control set regulates into pv, as fillControlIndices describes.
  void moveRegulatedBuses();
};

// Classifies the buses by their types into `indices` (pq, pv, vd, no_slack, types). Without a
// slack bus, the PV bus with the largest real injection becomes the slack (the first PV bus when
// none injects a positive power); without PV buses either, the log says so. Sbus holds one
// injection per bus (std::invalid_argument otherwise).
void computeBusIndices(const std::vector<BusType>& types, const arma::cx_vec& Sbus, Logger& logger,
                       bool verbose, SimulationIndices& indices);

}  // namespace tarvik
