#include "power_flow/nr_solver.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "power_flow/ac_jacobian.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/q_limit_control.h"
#include "power_flow/solver_inputs.h"
#include "power_flow/sparse_lu.h"

namespace tarvik {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Reactive-limit control starts only close to a solution, where the generators' reactive power
// is meaningful.
constexpr double kQControlThreshold = 0.01;

// The columns of a solve: the iterate, the line search's trial point (an accepted trial swaps
// places with the iterate) and the step. One set per thread, kept from solve to solve, as the
// steps of a time series solve islands of the same size again and again; each solve writes every
// entry it reads.
struct NewtonColumns {
  arma::uvec pvpq;
  arma::cx_vec V, I, S, Scalc, V_trial, S_trial, Scalc_trial;
  arma::vec Vm, Va, dVa, dVm, f, Vm_trial, Va_trial, f_trial, dx;
};

}  // namespace

void printTrialError(std::size_t trial, double error, double mu) {
  if (trial == 0) {
    std::cout << "error: " << error << std::endl;
  } else {
    std::cout << "Backtracking error: " << error << ", mu: " << mu << std::endl;
  }
}

bool screenTrivialIsland(NumericPowerFlowResults& results, const arma::sp_cx_mat& Ybus,
                         const arma::cx_vec& Sbus, const arma::cx_vec& V0, arma::uword npq) {
  results.V = V0;
  const arma::uword stored = Ybus.n_nonzero;
  if (stored >= Ybus.n_cols && stored > 0) {
    if (npq != V0.n_elem) return true;
    results.Scalc = Sbus;
    results.V.zeros();
    results.converged = true;
    results.norm_f = 0.0;
  } else if (stored > 0) {
    results.Scalc = Sbus;
    results.converged = false;
    results.norm_f = kInf;
  } else {
    results.Scalc = Sbus;
    results.converged = true;
    results.norm_f = 0.0;
  }
  results.elapsed = 0.0;
  return false;
}

NumericPowerFlowResults solveNr(std::size_t nbus, std::size_t nbr, Logger& /*logger*/,
                                bool verbose, const AdmittanceMatrices& admittances,
                                const arma::cx_vec& V0, arma::cx_vec Sbus, const arma::cx_vec& I0,
                                const arma::cx_vec& Y0, const QLimits& q_limits, arma::uvec pv,
                                arma::uvec pq, double tolerance, std::size_t max_iter,
                                double correction_parameter, std::size_t max_backtracks,
                                double mu0, ReactivePowerControlMode control_q_mode) {
  const arma::sp_cx_mat& Ybus = admittances.Ybus;
  const bool control_q = control_q_mode != ReactivePowerControlMode::NoControl;
  requireNewtonInputs(nbus, Ybus, V0, Sbus, I0, Y0, pv, pq, q_limits, control_q);

  NumericPowerFlowResults results(nbus, nbr);
  results.tic();
  thread_local NewtonColumns columns;
  arma::uvec& pvpq = columns.pvpq;
  pvpq = arma::join_cols(pv, pq);
  if (!screenTrivialIsland(results, Ybus, Sbus, V0, pq.n_elem)) return results;

  if (pvpq.is_empty()) {
    results.norm_f = 0.0;
    results.converged = true;
    results.Scalc = Sbus;
  } else {
    arma::cx_vec& V = columns.V;
    arma::vec& Vm = columns.Vm;
    arma::vec& Va = columns.Va;
    arma::vec& dVa = columns.dVa;
    arma::vec& dVm = columns.dVm;
    arma::cx_vec& I = columns.I;
    arma::cx_vec& S = columns.S;
    arma::cx_vec& Scalc = columns.Scalc;
    arma::vec& f = columns.f;
    arma::vec& Vm_trial = columns.Vm_trial;
    arma::vec& Va_trial = columns.Va_trial;
    arma::cx_vec& V_trial = columns.V_trial;
    arma::cx_vec& S_trial = columns.S_trial;
    arma::cx_vec& Scalc_trial = columns.Scalc_trial;
    arma::vec& f_trial = columns.f_trial;
    arma::vec& dx = columns.dx;
    V = results.V;
    Vm = arma::abs(V);
    Va = arma::arg(V);
    dVa.zeros(nbus);
    dVm.zeros(nbus);
    I.set_size(nbus);
    calcZipModelInto(Sbus, I0, Y0, Vm, S);
    calcPowerInto(Ybus, V, I, Scalc);
    calcFxInto(Scalc, S, pvpq, pq, f);
    double norm_f = calcFxError(f);
    Vm_trial.set_size(nbus);
    Va_trial.set_size(nbus);
    V_trial.set_size(nbus);
    bool converged = norm_f < tolerance;

    // One per thread, kept from solve to solve: the steps of a time series factorise the same
    // Jacobian pattern, mostly from the same start, and the factorisation reuses what it can.
    // The pattern and the factors never depend on the solves before, so neither do the results.
    thread_local AcJacobian jacobian;
    jacobian.keepOrSetPattern(Ybus, pq, pvpq);
    thread_local RealSparseLu lu;
    bool has_pattern = false;
    while (!converged && results.iterations < max_iter) {
      ++results.iterations;
      jacobian.update(Ybus, V, Vm);
      bool solved = has_pattern
                        ? lu.refactorise(jacobian.values().memptr())
                        : lu.factorise(jacobian.size(), jacobian.colPtrs().memptr(),
                                       jacobian.rowIndices().memptr(), jacobian.values().memptr());
      has_pattern = true;
      dx = f;  // same size from iteration to iteration: no allocation
      solved = solved && lu.solve(dx.memptr());
      if (!solved) {
        if (verbose) std::cout << "NR:: linear system did not solve!: " << std::endl;
        norm_f = kInf;
        break;
      }
      unpackStep(dx, dVa, dVm, pq, pvpq);

      double mu = mu0;
      bool accepted = false;
      for (std::size_t trial = 0; trial < max_backtracks && mu > tolerance && !accepted; ++trial) {
        for (arma::uword b = 0; b < nbus; ++b) {
          Vm_trial[b] = Vm[b] - mu * dVm[b];
          Va_trial[b] = Va[b] - mu * dVa[b];
          V_trial[b] = arma::cx_double(Vm_trial[b] * std::cos(Va_trial[b]), Vm_trial[b] * std::sin(Va_trial[b]));
        }
        calcZipModelInto(Sbus, I0, Y0, Vm_trial, S_trial);
        calcPowerInto(Ybus, V_trial, I, Scalc_trial);
        calcFxInto(Scalc_trial, S_trial, pvpq, pq, f_trial);
        const double e = calcFxError(f_trial);
        accepted = e < norm_f;
        if (accepted) {
          V.swap(V_trial);
          Vm.swap(Vm_trial);
          Va.swap(Va_trial);
          S.swap(S_trial);
          Scalc.swap(Scalc_trial);
          f.swap(f_trial);
          norm_f = e;
        }
        mu *= correction_parameter;
        if (verbose) printTrialError(trial, e, mu);
      }
      // No trial lowered the mismatch: the next iteration would repeat this one.
      if (!accepted) break;

      if (control_q && norm_f < kQControlThreshold && !pv.is_empty()) {
        if (controlQLimits(Scalc, S, Sbus, pv, pq, pvpq, q_limits) > 0) {
          calcZipModelInto(Sbus, I0, Y0, Vm, S);
          calcFxInto(Scalc, S, pvpq, pq, f);
          norm_f = calcFxError(f);
          jacobian.setPattern(Ybus, pq, pvpq);
          has_pattern = false;
        }
      }
      converged = norm_f <= tolerance;
    }

    // The result takes the columns; the kept ones take its storage of the same size in return.
    results.V.swap(V);
    results.Scalc.swap(Scalc);
    results.converged = converged;
    results.norm_f = (!converged && !std::isfinite(norm_f)) ? kInf : norm_f;
  }

  results.toc();
  results.solver = NR;
  return results;
}

}  // namespace tarvik
