#pragma once

#include <armadillo>
#include <cstddef>

#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/solver_island.h"

namespace tarvik {

// Power-series coefficients of the non-slack bus voltages of the holomorphic embedding, one row
// per order, one column per non-slack bus in no_slack order. Rows not computed stay zero.
struct HelmSeries {
  arma::cx_mat U;  // voltage coefficients
  arma::cx_mat X;  // coefficients of 1 / conj(U)
  arma::cx_mat Q;  // reactive-power coefficients of the PV buses (zero in other columns)
  // 0 when nothing beyond order 0 was computed; otherwise 1 plus the orders from 2 on that were
  // attempted (a failed order counts and ends the series).
  std::size_t count = 0;
  // False when the order-0 system could not be solved (reported only on request, see helmCore).
  bool start_solved = true;
};

// What helmCore does when the order-0 system Yred u = s cannot be solved.
enum class HelmStartFailure {
  Throw,   // std::runtime_error "spsolve(): solution not found" (what the sigma analysis expects)
  Report,  // return the zero series with start_solved false
};

// Where the embedding starts (s = 0): the grid without load, fed by the slack buses
//   UnitVoltage:  at 1 p.u.; the slack voltages enter linearly with s (the power flow's germ).
//   SlackVoltage: at their own voltages, which stay fixed along s; only the loads are embedded, so
//                 U(s) / Vs is the voltage of the grid normalised to its slack (the sigma analysis).
enum class HelmStart {
  UnitVoltage,
  SlackVoltage,
};

// What the embedding is built from, per unit: the series admittances and the bus shunts
// (SeriesAdmittanceMatrices), the start voltages (whose slack entries give the slack voltages),
// the specified powers and the buses by class (pq, pv, vd and no_slack of the classification).
struct HelmEmbedding {
  const arma::sp_cx_mat& Yseries;
  const arma::cx_vec& Yshunt;
  const arma::cx_vec& V0;
  const arma::cx_vec& Sbus;
  const SimulationIndices& indices;
};

// Computes the series up to order max_iter - 1. The system of orders 1 and up depends only on
// order 0, so it is factorised once and every further order is one pair of triangular solves.
// pq and pv must together list exactly the buses of no_slack (std::invalid_argument otherwise),
// and max_iter must be at least 2 (orders 0 and 1 need a row each; std::invalid_argument).
HelmSeries helmCore(const HelmEmbedding& embedding, std::size_t max_iter,
                    HelmStartFailure on_start_failure = HelmStartFailure::Throw,
                    HelmStart start = HelmStart::UnitVoltage);

// HELM power flow: the voltages are the plain sum of the series of helmCore on the island's
// start voltages and powers; converged when the AC mismatch at those voltages is strictly below
// the tolerance. `iterations` is the series' count. A start system that cannot be solved makes
// the try fail (not converged, error +inf, V = V0) instead of aborting the run, so another solver
// can be tried. max_iter below 2: std::invalid_argument.
NumericPowerFlowResults solveHelm(const SolverIsland& island, const arma::sp_cx_mat& Yseries,
                                  const arma::cx_vec& Yshunt, double tolerance, std::size_t max_iter);

}  // namespace tarvik
