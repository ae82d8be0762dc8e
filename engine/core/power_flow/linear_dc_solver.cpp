// Linear DC power flow: lossless branches, flat magnitudes in the branch flows, small angles.
//
//   P = Bbus Va + Btau tau, so at the no_slack buses
//   Bbus(ns, ns) Va(ns) = Re Sbus + Vm Re I0 + Vm^2 Re Y0 - Bbus(ns, vd) Va(vd) - (Btau tau)(ns)
//   error      the residual of that system (the DC model's active-power mismatch)

#include "power_flow/linear_dc_solver.h"

#include "numeric/simulation_indices.h"
#include "power_flow/linear_solve.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/solver_inputs.h"
#include "power_flow/sparse_blocks.h"
#include "run/sparse_lu.h"

namespace tarvik {

NumericPowerFlowResults solveLinearDc(const SolverIsland& island, const arma::sp_mat& Bbus, const arma::sp_mat& Btau,
                                      const arma::vec& tap_angle) {
  const SimulationIndices& si = island.indices;
  requireSquare(island.Ybus.n_rows, island.Ybus.n_cols, island.nbus, "Ybus");
  requireSquare(Bbus.n_rows, Bbus.n_cols, island.nbus, "Bbus");
  requireSize(Btau.n_rows, island.nbus, "Btau");
  requireSize(Btau.n_cols, island.nbr, "Btau");
  requireSize(tap_angle.n_elem, island.nbr, "tap_angle");
  requireBusColumns(island.nbus, {{island.V0.n_elem, "V0"},
                                   {island.Sbus.n_elem, "Sbus"},
                                   {island.I0.n_elem, "I0"},
                                   {island.Y0.n_elem, "Y0"}});
  requireBusLists(island.nbus, {{&si.vd, "vd"}, {&si.no_slack, "no_slack"}, {&si.pq, "pq"}, {&si.pv, "pv"}});

  const auto solve = [&](NumericPowerFlowResults& results) {
    const arma::sp_mat B = extractSubmatrix(Bbus, si.no_slack, si.no_slack);
    const arma::sp_mat Bref = extractSubmatrix(Bbus, si.no_slack, si.vd);
    const arma::vec Vm = arma::abs(island.V0);
    arma::vec Va_ref(si.vd.n_elem);
    for (arma::uword k = 0; k < si.vd.n_elem; ++k) Va_ref[k] = std::arg(island.V0[si.vd[k]]);

    // Active power at the no_slack buses: the ZIP parts at |V0|, less what the slack angles and
    // the phase shifters already bring.
    const arma::vec shift_injection = Btau * tap_angle;
    const arma::vec slack_injection = Bref * Va_ref;
    arma::vec P(si.no_slack.n_elem);
    for (arma::uword k = 0; k < si.no_slack.n_elem; ++k) {
      const arma::uword b = si.no_slack[k];
      P[k] = island.Sbus[b].real() + Vm[b] * island.I0[b].real() + Vm[b] * Vm[b] * island.Y0[b].real() -
             slack_injection[k] - shift_injection[b];
    }

    RealSparseLu lu;
    arma::vec x;
    if (!lu.factorise(B) || !lu.solve(P, x)) return false;
    arma::vec Va(island.nbus, arma::fill::zeros);
    for (arma::uword k = 0; k < si.no_slack.n_elem; ++k) Va[si.no_slack[k]] = x[k];
    for (arma::uword k = 0; k < si.vd.n_elem; ++k) Va[si.vd[k]] = Va_ref[k];
    for (arma::uword b = 0; b < island.nbus; ++b) results.V[b] = phasor(Vm[b], Va[b]);
    const arma::vec residual = B * x - P;
    results.norm_f = infinityNorm(residual.memptr(), residual.n_elem);
    results.converged = true;
    results.Scalc = calcPower(island.Ybus, results.V);
    return true;
  };
  return runLinearSolve(island.nbus, island.nbr, SolverType::DC, island.Ybus, island.V0, si.pq, si.pv, solve);
}

}  // namespace tarvik
