// Linear DC power flow: lossless branches, flat magnitudes in the branch flows, small angles.
//
//   P = Bbus Va + Btau tau, so at the no_slack buses
//   Bbus(ns, ns) Va(ns) = Re Sbus + Vm Re I0 + Vm^2 Re Y0 - Bbus(ns, vd) Va(vd) - (Btau tau)(ns)
//   error      the residual of that system (the DC model's active-power mismatch)

#include "power_flow/linear_dc_solver.h"

#include "power_flow/linear_solve.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/solver_inputs.h"
#include "power_flow/sparse_blocks.h"
#include "run/sparse_lu.h"

namespace tarvik {

NumericPowerFlowResults solveLinearDc(std::size_t nbus, std::size_t nbr, const arma::sp_mat& Bbus, const arma::sp_mat& Btau,
                                      const AdmittanceMatrices& admittances, const arma::cx_vec& Sbus,
                                      const arma::cx_vec& I0, const arma::cx_vec& Y0, const arma::cx_vec& V0,
                                      const arma::vec& tap_angle, const arma::uvec& vd, const arma::uvec& no_slack,
                                      const arma::uvec& pq, const arma::uvec& pv, double /*tolerance*/) {
  const arma::sp_cx_mat& Ybus = admittances.Ybus;
  requireSquare(Ybus.n_rows, Ybus.n_cols, nbus, "Ybus");
  requireSquare(Bbus.n_rows, Bbus.n_cols, nbus, "Bbus");
  requireSize(Btau.n_rows, nbus, "Btau");
  requireSize(Btau.n_cols, nbr, "Btau");
  requireSize(tap_angle.n_elem, nbr, "tap_angle");
  requireBusColumns(nbus, {{V0.n_elem, "V0"}, {Sbus.n_elem, "Sbus"}, {I0.n_elem, "I0"}, {Y0.n_elem, "Y0"}});
  requireBusLists(nbus, {{&vd, "vd"}, {&no_slack, "no_slack"}, {&pq, "pq"}, {&pv, "pv"}});

  return runLinearSolve(nbus, nbr, DC, Ybus, V0, pq, pv, [&](NumericPowerFlowResults& results) {
    const arma::sp_mat B = extractSubmatrix(Bbus, no_slack, no_slack);
    const arma::sp_mat Bref = extractSubmatrix(Bbus, no_slack, vd);
    const arma::vec Vm = arma::abs(V0);
    arma::vec Va_ref(vd.n_elem);
    for (arma::uword k = 0; k < vd.n_elem; ++k) Va_ref[k] = std::arg(V0[vd[k]]);

    // Active power at the no_slack buses: the ZIP parts at |V0|, less what the slack angles and
    // the phase shifters already bring.
    const arma::vec shift_injection = Btau * tap_angle;
    const arma::vec slack_injection = Bref * Va_ref;
    arma::vec P(no_slack.n_elem);
    for (arma::uword k = 0; k < no_slack.n_elem; ++k) {
      const arma::uword b = no_slack[k];
      P[k] = Sbus[b].real() + Vm[b] * I0[b].real() + Vm[b] * Vm[b] * Y0[b].real() -
             slack_injection[k] - shift_injection[b];
    }

    RealSparseLu lu;
    arma::vec x;
    if (!lu.factorise(B) || !lu.solve(P, x)) return false;
    arma::vec Va(nbus, arma::fill::zeros);
    for (arma::uword k = 0; k < no_slack.n_elem; ++k) Va[no_slack[k]] = x[k];
    for (arma::uword k = 0; k < vd.n_elem; ++k) Va[vd[k]] = Va_ref[k];
    for (arma::uword b = 0; b < nbus; ++b) results.V[b] = phasor(Vm[b], Va[b]);
    const arma::vec residual = B * x - P;
    results.norm_f = infinityNorm(residual.memptr(), residual.n_elem);
    results.converged = true;
    results.Scalc = calcPower(Ybus, results.V);
    return true;
  });
}

}  // namespace tarvik
