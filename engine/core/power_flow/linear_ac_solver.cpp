// Linearised AC power flow: one solve around the flat profile V = 1.
//
//   [ -Im Yseries(pvpq, pvpq)   Re Ybus(pvpq, pq) ] [ Va(pvpq) ]   [ Re Sbus(pvpq) ]
//   [ -Re Yseries(pq, pvpq)    -Im Ybus(pq, pq)   ] [ dVm(pq)  ] = [ Im Sbus(pq)   ]
//   Vm(pq) = 1 + dVm; the error is the AC mismatch at the resulting voltages

#include "power_flow/linear_ac_solver.h"

#include <limits>

#include "numeric/simulation_indices.h"
#include "power_flow/linear_solve.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/solver_inputs.h"
#include "power_flow/sparse_blocks.h"
#include "run/sparse_lu.h"

namespace tarvik {

NumericPowerFlowResults solveLinearAc(const SolverIsland& island, const arma::sp_cx_mat& Yseries, double tolerance) {
  const SimulationIndices& si = island.indices;
  requireSquare(island.Ybus.n_rows, island.Ybus.n_cols, island.nbus, "Ybus");
  requireSquare(Yseries.n_rows, Yseries.n_cols, island.nbus, "Yseries");
  requireBusColumns(island.nbus, {{island.V0.n_elem, "V0"}, {island.Sbus.n_elem, "Sbus"}, {island.I0.n_elem, "I0"}});
  requireBusLists(island.nbus, {{&si.pq, "pq"}, {&si.pv, "pv"}});

  // Called at most once by runLinearSolve, which has already set results.V to V0; buses in neither
  // pv nor pq are not written here and so keep that value.
  const auto solve = [&](NumericPowerFlowResults& results) {
    const arma::uvec pvpq = arma::join_cols(si.pv, si.pq);
    const arma::uword npv = si.pv.n_elem;
    const arma::uword npq = si.pq.n_elem;
    const arma::uword n = pvpq.n_elem;

    // Rows are active power at pvpq, then reactive power at pq; columns are angles at pvpq, then
    // magnitude changes at pq. The four blocks, rhs and x must all keep this one bus order.
    const arma::sp_mat A11 = -imagPart(extractSubmatrix(Yseries, pvpq, pvpq));
    const arma::sp_mat A12 = realPart(extractSubmatrix(island.Ybus, pvpq, si.pq));
    const arma::sp_mat A21 = -realPart(extractSubmatrix(Yseries, si.pq, pvpq));
    const arma::sp_mat A22 = -imagPart(extractSubmatrix(island.Ybus, si.pq, si.pq));
    const arma::sp_mat system = stackBlocks(A11, A12, A21, A22);

    // With 2 PV and 3 PQ buses, n is 5 and rhs has 8 entries: active power in 0 to 4, reactive
    // power in 5 to 7.
    arma::vec rhs(n + npq);
    for (arma::uword k = 0; k < n; ++k) rhs[k] = island.Sbus[pvpq[k]].real();
    for (arma::uword k = 0; k < npq; ++k) rhs[n + k] = island.Sbus[si.pq[k]].imag();

    RealSparseLu lu;
    arma::vec x;
    if (!lu.factorise(system) || !lu.solve(rhs, x)) return false;
    for (arma::uword k = 0; k < npv; ++k) results.V[si.pv[k]] = phasor(std::abs(island.V0[si.pv[k]]), x[k]);
    // PQ angles follow the PV angles in x, and the magnitude changes follow all angles: with npv =
    // 2 and n = 5, the first PQ bus takes its angle from x[2] and its dVm from x[5].
    for (arma::uword k = 0; k < npq; ++k) results.V[si.pq[k]] = phasor(1.0 + x[n + k], x[npv + k]);
    results.Scalc = calcPower(island.Ybus, results.V);
    const arma::vec f = calcFx(results.Scalc, island.Sbus, pvpq, si.pq);
    results.norm_f = infinityNorm(f.memptr(), f.n_elem);
    results.converged = results.norm_f < tolerance;
    // Only NaN differs from itself. The comparison above is already false for it, so this changes
    // just the reported error, to +inf.
    if (results.norm_f != results.norm_f) results.norm_f = std::numeric_limits<double>::infinity();
    return true;
  };
  return runLinearSolve(island.nbus, island.nbr, SolverType::LACPF, island.Ybus, island.V0, si.pq, si.pv, solve);
}

}  // namespace tarvik
