#include "power_flow/nr_solver.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/console.h"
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

// What a solve computes at its start point before its first step, kept per thread: the steps of
// a time series start from the same voltages on the same admittances, and equal inputs, bit for
// bit, give these values bit for bit. Taken from the second solve of a Jacobian pattern on, so a
// single solve never pays for keeping them.
struct StartPoint {
  std::uint64_t pattern = 0;  // the Jacobian's pattern count they belong to; 0: none kept
  arma::cx_vec V;             // the start voltages
  arma::cx_vec ybus;          // the admittance values (their pattern is part of the Jacobian's)
  arma::vec Vm, Va;
  arma::cx_vec Scalc;
  arma::vec jacobian;

  bool matches(std::uint64_t current_pattern, const arma::cx_vec& V0, const arma::sp_cx_mat& Ybus) const {
    return pattern != 0 && pattern == current_pattern && sameBits(V0.memptr(), V0.n_elem, V) &&
           sameBits(Ybus.values, Ybus.n_nonzero, ybus);
  }

  static bool sameBits(const arma::cx_double* a, arma::uword n, const arma::cx_vec& b) {
    return n == b.n_elem && (n == 0 || std::memcmp(a, b.memptr(), n * sizeof(arma::cx_double)) == 0);
  }
};

}  // namespace

void printTrialError(std::size_t trial, double error, double mu) {
  if (trial == 0) {
    ConsoleText() << "error: " << error << std::endl;
  } else {
    ConsoleText() << "Backtracking error: " << error << ", mu: " << mu << std::endl;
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
    // One per thread, kept from solve to solve: the steps of a time series factorise the same
    // Jacobian pattern, mostly from the same start, and the factorisation reuses what it can.
    // The pattern and the factors never depend on the solves before, so neither do the results.
    thread_local AcJacobian jacobian;
    const std::uint64_t earlier_pattern = jacobian.patternCount();
    jacobian.keepOrSetPattern(Ybus, pq, pvpq);
    const bool pattern_kept = earlier_pattern != 0 && jacobian.patternCount() == earlier_pattern;
    thread_local StartPoint start;
    const bool start_kept = start.matches(jacobian.patternCount(), results.V, Ybus);

    V = results.V;
    if (start_kept) {
      Vm = start.Vm;
      Va = start.Va;
      Scalc = start.Scalc;
    } else {
      Vm = arma::abs(V);
      Va = arma::arg(V);
      calcPowerInto(Ybus, V, I, Scalc);
    }
    dVa.zeros(nbus);
    dVm.zeros(nbus);
    calcZipModelInto(Sbus, I0, Y0, Vm, S);
    calcFxInto(Scalc, S, pvpq, pq, f);
    double norm_f = calcFxError(f);
    Vm_trial.set_size(nbus);
    Va_trial.set_size(nbus);
    V_trial.set_size(nbus);
    bool converged = norm_f < tolerance;

    thread_local RealSparseLu lu;
    bool has_pattern = false;
    while (!converged && results.iterations < max_iter) {
      ++results.iterations;
      if (results.iterations == 1 && start_kept) {
        jacobian.setValues(start.jacobian);
      } else {
        jacobian.update(Ybus, V, Vm);
      }
      if (results.iterations == 1 && !start_kept && pattern_kept) {
        // Still the start point: no step has been taken yet.
        start.pattern = 0;
        start.V = V;
        start.ybus = arma::cx_vec(Ybus.values, Ybus.n_nonzero);
        start.Vm = Vm;
        start.Va = Va;
        start.Scalc = Scalc;
        start.jacobian = jacobian.values();
        start.pattern = jacobian.patternCount();
      }
      bool solved = has_pattern
                        ? lu.refactorise(jacobian.values().memptr())
                        : lu.factorise(jacobian.size(), jacobian.colPtrs().memptr(),
                                       jacobian.rowIndices().memptr(), jacobian.values().memptr());
      has_pattern = true;
      dx = f;  // same size from iteration to iteration: no allocation
      solved = solved && lu.solve(dx.memptr());
      if (!solved) {
        if (verbose) ConsoleText() << "NR:: linear system did not solve!: " << std::endl;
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
