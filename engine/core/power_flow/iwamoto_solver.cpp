#include "power_flow/iwamoto_solver.h"

#include <cmath>
#include <limits>

#include "common/console.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/nr_solver.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/q_limit_control.h"
#include "power_flow/solver_inputs.h"
#include "power_flow/sparse_lu.h"

namespace tarvik {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kQControlThreshold = 0.01;
constexpr std::size_t kBernoulliTerms = 24;

// y = J x on the compressed columns of J.
void multiply(const AcJacobian& J, const arma::vec& x, arma::vec& y) {
  const arma::uvec& col_ptrs = J.colPtrs();
  const arma::uvec& rows = J.rowIndices();
  const arma::vec& values = J.values();
  y.zeros(J.size());
  for (arma::uword c = 0; c < J.size(); ++c) {
    for (arma::uword k = col_ptrs[c]; k < col_ptrs[c + 1]; ++k) y[rows[k]] += values[k] * x[c];
  }
}

double multiplierFromTerms(const arma::vec& a, const arma::vec& b, const arma::vec& c) {
  const double g0 = -arma::dot(a, b);
  const double g1 = arma::dot(b, b) + 2.0 * arma::dot(a, c);
  const double g2 = -3.0 * arma::dot(b, c);
  const double g3 = 2.0 * arma::dot(c, c);
  return bernoulliRoot(g0, g1, g2, g3, kBernoulliTerms);
}

// The voltage correction dVm e^(j dVa), kept off zero so that the Jacobian at it is defined.
void correctionVoltage(const arma::vec& dVa, const arma::vec& dVm, arma::cx_vec& dV, arma::vec& dVabs) {
  for (arma::uword i = 0; i < dV.n_elem; ++i) {
    dV[i] = phasor(dVm[i], dVa[i]) + 1e-20;
    dVabs[i] = std::abs(dV[i]);
  }
}

}  // namespace

double bernoulliRoot(double g0, double g1, double g2, double g3, std::size_t N) {
  double x3 = 1.0, x2 = 1.0, x1 = 1.0;  // x_{k-3}, x_{k-2}, x_{k-1}
  for (std::size_t k = 3; k < N; ++k) {
    const double x = -(g1 * x1 + g2 * x2 + g3 * x3) / g0;
    x3 = x2;
    x2 = x1;
    x1 = x;
  }
  return x2 / x1;
}

double iwamotoMultiplier(const arma::sp_cx_mat& Ybus, const arma::sp_mat& J, const arma::vec& f,
                         const arma::cx_vec& dV, const arma::vec& dx, const arma::uvec& pvpq,
                         const arma::uvec& pq) {
  const arma::sp_mat J2 = buildJacobian(Ybus, dV, arma::abs(dV), pq, pvpq);
  const arma::vec b = J * dx;
  const arma::vec c = 0.5 * dx % (J2 * dx);
  return multiplierFromTerms(f, b, c);
}

NumericPowerFlowResults NRI(std::size_t nbus, std::size_t nbr, Logger& /*logger*/, bool verbose,
                            const AdmittanceMatrices& admittances, const arma::cx_vec& V0,
                            arma::cx_vec Sbus, const arma::cx_vec& I0, const arma::cx_vec& Y0,
                            const QLimits& q_limits, arma::uvec pv, arma::uvec pq, double tolerance,
                            std::size_t max_iter, ReactivePowerControlMode control_q_mode) {
  const arma::sp_cx_mat& Ybus = admittances.Ybus;
  const bool control_q = control_q_mode != ReactivePowerControlMode::NoControl;
  requireNewtonInputs(nbus, Ybus, V0, Sbus, I0, Y0, pv, pq, q_limits, control_q);

  NumericPowerFlowResults results(nbus, nbr);
  results.tic();
  arma::uvec pvpq = arma::join_cols(pv, pq);
  if (!screenTrivialIsland(results, Ybus, Sbus, V0, pq.n_elem)) {
    results.toc();
    return results;
  }

  if (pvpq.is_empty()) {
    results.norm_f = 0.0;
    results.converged = true;
    results.Scalc = Sbus;
  } else {
    arma::cx_vec& V = results.V;
    arma::vec Vm = arma::abs(V);
    arma::vec Va = arma::arg(V);
    arma::vec dVa(nbus, arma::fill::zeros);
    arma::vec dVm(nbus, arma::fill::zeros);
    arma::cx_vec dV(nbus);
    arma::vec dVabs(nbus);

    PowerMismatch m(nbus);
    m.computePowers(Ybus, V, Vm, Sbus, I0, Y0);
    double norm_f = m.mismatch(pvpq, pq);
    bool converged = norm_f < tolerance;

    AcJacobian J(Ybus, pq, pvpq);
    AcJacobian J2(Ybus, pq, pvpq);  // at the correction: the second-order term
    RealSparseLu lu;
    bool has_pattern = false;
    arma::vec dx, b, J2dx, c;
    while (!converged && results.iterations < max_iter) {
      if (verbose) ConsoleText() << "NRI::begin iteration " << std::endl;
      ++results.iterations;
      J.update(Ybus, V, Vm);
      bool solved = has_pattern ? lu.refactorise(J.values().memptr())
                                : lu.factorise(J.size(), J.colPtrs().memptr(),
                                               J.rowIndices().memptr(), J.values().memptr());
      has_pattern = true;
      dx = m.f;
      solved = solved && lu.solve(dx.memptr());
      if (!solved) {
        // The iteration cannot go on from here: a failed try, never a zero error.
        norm_f = kInf;
        converged = false;
        break;
      }
      unpackStep(dx, dVa, dVm, pq, pvpq);

      correctionVoltage(dVa, dVm, dV, dVabs);
      J2.update(Ybus, dV, dVabs);
      multiply(J, dx, b);
      multiply(J2, dx, J2dx);
      c = 0.5 * dx % J2dx;
      const double mu = multiplierFromTerms(m.f, b, c);

      Vm -= mu * dVm;
      Va -= mu * dVa;
      for (arma::uword i = 0; i < nbus; ++i) {
        // A negative magnitude turns into a positive one with the angle turned by pi.
        V[i] = phasor(Vm[i], Va[i]);
        Vm[i] = std::abs(V[i]);
        Va[i] = std::arg(V[i]);
      }
      m.computePowers(Ybus, V, Vm, Sbus, I0, Y0);
      norm_f = m.mismatch(pvpq, pq);
      if (verbose) ConsoleText() << "NRI::error: " << norm_f << std::endl;

      if (control_q && norm_f < kQControlThreshold && !pv.is_empty()) {
        if (controlQLimits(m.Scalc, m.Sspec, Sbus, pv, pq, pvpq, q_limits) > 0) {
          m.computeSpecified(Sbus, I0, Y0, Vm);
          norm_f = m.mismatch(pvpq, pq);
          J.setPattern(Ybus, pq, pvpq);
          J2.setPattern(Ybus, pq, pvpq);
          has_pattern = false;
        }
      }
      converged = norm_f <= tolerance;
      if (!V.is_finite()) {
        converged = false;
        break;
      }
    }
    results.Scalc = m.Scalc;
    results.converged = converged;
    results.norm_f = (!converged && !std::isfinite(norm_f)) ? kInf : norm_f;
  }

  results.toc();
  results.solver = IWAMOTO;
  if (verbose) ConsoleText() << "NRI:: done! error: " << results.norm_f << std::endl;
  return results;
}

}  // namespace tarvik
