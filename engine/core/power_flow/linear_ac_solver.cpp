// Linearised AC power flow: one solve around the flat profile V = 1.
//
//   [ -Im Yseries(pvpq, pvpq)   Re Ybus(pvpq, pq) ] [ Va(pvpq) ]   [ Re Sbus(pvpq) ]
//   [ -Re Yseries(pq, pvpq)    -Im Ybus(pq, pq)   ] [ dVm(pq)  ] = [ Im Sbus(pq)   ]
//   Vm(pq) = 1 + dVm; the error is the AC mismatch at the resulting voltages

#include "power_flow/linear_ac_solver.h"

#include <limits>

#include "power_flow/linear_solve.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/solver_inputs.h"
#include "power_flow/sparse_blocks.h"
#include "run/sparse_lu.h"

namespace tarvik {

NumericPowerFlowResults solveLinearAc(std::size_t nbus, std::size_t nbr, Logger& /*logger*/,
                                      bool /*verbose*/, const AdmittanceMatrices& admittances,
                                      const arma::sp_cx_mat& Yseries, const arma::cx_vec& Sbus,
                                      const arma::cx_vec& I0, const arma::cx_vec& V0,
                                      const arma::uvec& pq, const arma::uvec& pv,
                                      double tolerance) {
  const arma::sp_cx_mat& Ybus = admittances.Ybus;
  requireSquare(Ybus.n_rows, Ybus.n_cols, nbus, "Ybus");
  requireSquare(Yseries.n_rows, Yseries.n_cols, nbus, "Yseries");
  requireBusColumns(nbus, {{V0.n_elem, "V0"}, {Sbus.n_elem, "Sbus"}, {I0.n_elem, "I0"}});
  requireBusLists(nbus, {{&pq, "pq"}, {&pv, "pv"}});

  return runLinearSolve(nbus, nbr, LACPF, Ybus, V0, pq, pv, [&](NumericPowerFlowResults& results) {
    const arma::uvec pvpq = arma::join_cols(pv, pq);
    const arma::uword npv = pv.n_elem;
    const arma::uword npq = pq.n_elem;
    const arma::uword n = pvpq.n_elem;

    const arma::sp_mat A11 = -imagPart(extractSubmatrix(Yseries, pvpq, pvpq));
    const arma::sp_mat A12 = realPart(extractSubmatrix(Ybus, pvpq, pq));
    const arma::sp_mat A21 = -realPart(extractSubmatrix(Yseries, pq, pvpq));
    const arma::sp_mat A22 = -imagPart(extractSubmatrix(Ybus, pq, pq));
    const arma::sp_mat system = stackBlocks(A11, A12, A21, A22);

    arma::vec rhs(n + npq);
    for (arma::uword k = 0; k < n; ++k) rhs[k] = Sbus[pvpq[k]].real();
    for (arma::uword k = 0; k < npq; ++k) rhs[n + k] = Sbus[pq[k]].imag();

    RealSparseLu lu;
    arma::vec x;
    if (!lu.factorise(system) || !lu.solve(rhs, x)) return false;
    for (arma::uword k = 0; k < npv; ++k) results.V[pv[k]] = phasor(std::abs(V0[pv[k]]), x[k]);
    for (arma::uword k = 0; k < npq; ++k) results.V[pq[k]] = phasor(1.0 + x[n + k], x[npv + k]);
    results.Scalc = calcPower(Ybus, results.V);
    const arma::vec f = calcFx(results.Scalc, Sbus, pvpq, pq);
    results.norm_f = infinityNorm(f.memptr(), f.n_elem);
    results.converged = results.norm_f < tolerance;
    if (results.norm_f != results.norm_f) results.norm_f = std::numeric_limits<double>::infinity();
    return true;
  });
}

}  // namespace tarvik
