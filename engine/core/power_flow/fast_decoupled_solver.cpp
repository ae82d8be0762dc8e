// Fast-decoupled power flow (the XB and BX schemes differ only in B1 and B2).
//
//   mismatch   dP = Re(Scalc - Sspec)(no_slack) ./ Vm(no_slack), dQ = Im(Scalc - Sspec)(pq) ./ Vm(pq),
//              Scalc = V .* conj(Ybus V), Sspec = Sbus + conj(I0 + Y0 .* Vm) .* Vm
//   iteration  B1 dVa = dP, Va(no_slack) -= dVa; then B2 dVm = dQ, Vm(pq) -= dVm; the mismatch is
//              evaluated after each half-iteration, B1 and B2 constant and factorised once
//   converged  max(|dP|_inf, |dQ|_inf) < tolerance

#include "power_flow/fast_decoupled_solver.h"

#include <algorithm>
#include <limits>

#include "numeric/simulation_indices.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/solver_inputs.h"
#include "run/sparse_lu.h"

namespace tarvik {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The mismatch of one half-iteration: P at no_slack, Q at pq, both divided by |V|.
struct DecoupledMismatch {
  PowerMismatch powers;
  arma::vec P;
  arma::vec Q;
  double nP = 0.0;
  double nQ = 0.0;

  DecoupledMismatch(arma::uword nbus, arma::uword n_no_slack, arma::uword npq)
      : powers(nbus), P(n_no_slack), Q(npq) {}

  void evaluate(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm,
                const arma::cx_vec& Sbus, const arma::cx_vec& I0, const arma::cx_vec& Y0,
                const arma::uvec& no_slack, const arma::uvec& pq) {
    powers.computePowers(Ybus, V, Vm, Sbus, I0, Y0);
    for (arma::uword k = 0; k < no_slack.n_elem; ++k) {
      const arma::uword b = no_slack[k];
      P[k] = (powers.Scalc[b] - powers.Sspec[b]).real() / Vm[b];
    }
    for (arma::uword k = 0; k < pq.n_elem; ++k) {
      const arma::uword b = pq[k];
      Q[k] = (powers.Scalc[b] - powers.Sspec[b]).imag() / Vm[b];
    }
    nP = infinityNorm(P.memptr(), P.n_elem);
    nQ = infinityNorm(Q.memptr(), Q.n_elem);
  }

  bool within(double tolerance) const { return tolerance > nP && tolerance > nQ; }
  // The larger norm, not a number when either is.
  double norm() const { return (nP != nP || nQ != nQ) ? nP + nQ : std::max(nP, nQ); }
};

}  // namespace

NumericPowerFlowResults solveFastDecoupled(const SolverIsland& island, const arma::sp_mat& B1, const arma::sp_mat& B2,
                                           double tolerance, std::size_t max_iter) {
  const SimulationIndices& si = island.indices;
  requireSquare(island.Ybus.n_rows, island.Ybus.n_cols, island.nbus, "Ybus");
  requireBusColumns(island.nbus, {{island.V0.n_elem, "V0"},
                                   {island.Sbus.n_elem, "Sbus"},
                                   {island.I0.n_elem, "I0"},
                                   {island.Y0.n_elem, "Y0"}});
  requireBusLists(island.nbus, {{&si.pq, "pq"}, {&si.no_slack, "no_slack"}});
  requireSquare(B1.n_rows, B1.n_cols, si.no_slack.n_elem, "B1");
  requireSquare(B2.n_rows, B2.n_cols, si.pq.n_elem, "B2");

  NumericPowerFlowResults results(island.nbus, island.nbr);
  results.tic();
  results.V = island.V0;
  arma::vec Va = arma::arg(island.V0);
  arma::vec Vm = arma::abs(island.V0);

  if (si.no_slack.is_empty()) {
    results.norm_f = 0.0;
    results.converged = true;
    results.Scalc = island.Sbus;
  } else {
    RealSparseLu lu_angles;
    RealSparseLu lu_magnitudes;
    const bool factorised_angles = lu_angles.factorise(B1);
    const bool factorised_magnitudes = lu_magnitudes.factorise(B2);
    if (!factorised_angles || !factorised_magnitudes) {
      // The method cannot run: a failed try, never a zero error.
      results.norm_f = kInf;
      results.converged = false;
      results.Scalc = island.Sbus;
      return results;
    }

    arma::cx_vec& V = results.V;
    DecoupledMismatch m(island.nbus, si.no_slack.n_elem, si.pq.n_elem);
    m.evaluate(island.Ybus, V, Vm, island.Sbus, island.I0, island.Y0, si.no_slack, si.pq);
    results.converged = m.within(tolerance);
    results.norm_f = m.norm();

    // One half-iteration: the step solves the factorised system for the mismatch, in place, and
    // is subtracted from the angles or magnitudes of the listed buses (the mismatch is calculated
    // minus specified). False when the solve fails.
    auto halfIteration = [&](RealSparseLu& lu, arma::vec& mismatch, const arma::uvec& buses,
                             arma::vec& state) {
      if (!lu.solve(mismatch.memptr())) {
        results.norm_f = kInf;
        return false;
      }
      for (arma::uword k = 0; k < buses.n_elem; ++k) {
        const arma::uword b = buses[k];
        state[b] -= mismatch[k];
        V[b] = phasor(Vm[b], Va[b]);
      }
      m.evaluate(island.Ybus, V, Vm, island.Sbus, island.I0, island.Y0, si.no_slack, si.pq);
      results.converged = m.within(tolerance);
      results.norm_f = m.norm();
      return true;
    };
    while (!results.converged && results.iterations < max_iter) {
      ++results.iterations;
      if (!halfIteration(lu_angles, m.P, si.no_slack, Va) || results.converged) break;
      if (!halfIteration(lu_magnitudes, m.Q, si.pq, Vm)) break;
    }
    results.Scalc = m.powers.Scalc;
    if (!results.converged && results.norm_f != results.norm_f) results.norm_f = kInf;
  }

  results.toc();
  results.solver = SolverType::FD;
  return results;
}

}  // namespace tarvik
