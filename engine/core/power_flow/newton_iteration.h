#pragma once

// The iteration every Newton-type method of the island power flow shares (Newton-Raphson, Iwamoto,
// Levenberg-Marquardt and the AC/DC Newton-Raphson); each method supplies its step.
//
//   unknowns   x = [Va(pvpq); Vm(pq)], pvpq = [pv; pq]; the AC/DC method adds the parameters of
//              its controlled branches
//   mismatch   f(x) = [Re(Scalc - Sspec)(pvpq); Im(Scalc - Sspec)(pq)], computed minus specified:
//              Scalc = V .* conj(Ybus V), Sspec = Sbus + conj(I0 + Y0 .* Vm) .* Vm
//   error      e = |f|_inf; converged when e < tolerance at the start point, e <= tolerance after
//              a pass
//   step       J dx = f with J = df/dx, x <- x - mu dx (mu = 1 the full step): the method chooses
//              mu (a step-length search, Iwamoto's multiplier) or solves damped normal equations
//   limits     once e < 0.01, the PV buses whose units have left their reactive limits turn PQ at
//              the violated limit (controlQLimits), and f is evaluated again at the same x; at a
//              point within the tolerance, a bus at Qmax whose |V| has risen above its set point
//              (at Qmin: fallen below) turns PV again at the set point (|V0| of the bus), and f is
//              evaluated at the moved x
//   pinned     the unknowns i of pinned buses keep their rows and columns of J, with J(i, i) = 1,
//              their other entries 0, and f(i) = 0: dx(i) = 0, and the rest of dx is the step of
//              the other buses alone, on the pattern of the whole island
//
// A pass whose linear system cannot be solved ends the solve, not converged, with e = +inf; a pass
// that finds no step lowering e ends it at the last accepted point; a solve that fails with an
// error that is not a number reports e = +inf.

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "power_flow/compressed_column.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/power_mismatch.h"
#include "power_flow/q_limit_control.h"
#include "power_flow/solver_inputs.h"
#include "run/sparse_lu.h"

namespace tarvik {

// Reactive-limit control starts only close to a solution, where the units' reactive power is
// meaningful.
inline constexpr double kQControlThreshold = 0.01;

// Settles the islands that need no iteration and returns true only when the iteration must run.
// Always copies V0 into results.V. With an admittance matrix of at least one stored entry per
// column, an island of PQ buses only has no source: V = 0, Scalc = Sbus, converged. With fewer
// stored entries than columns the island cannot be solved: not converged, error +inf. Without
// any stored entry: Scalc = Sbus, converged. The solve is not timed then (elapsed 0).
bool screenTrivialIsland(NumericPowerFlowResults& results, const arma::sp_cx_mat& Ybus,
                         const arma::cx_vec& Sbus, const arma::cx_vec& V0, arma::uword npq);

// The verbose trace of one trial step of the step-length search: its mismatch, and for the later
// trials the step length that follows.
void printTrialError(std::size_t trial, double error, double mu);

// The verbose trace of a Newton-Raphson pass whose linear system was not solved.
void printUnsolvedSystem();

// What one pass of a method did.
enum class NewtonStep {
  Taken,     // the iterate moved, or the method kept it by its own rule
  Stalled,   // no trial lowered the error: the next pass would repeat this one
  Unsolved,  // the linear system could not be solved
};

// A linear system A dx = b of an iteration, A in compressed columns: factorised in full on a
// pattern it has not seen since newPattern(), refactorised in place while the pattern stays.
class NewtonLinearSystem {
 public:
  // False when A is singular or dx is not finite.
  bool solve(const SquareCompressedColumn& A, const arma::vec& b, arma::vec& dx) {
    bool factorised = false;
    if (has_pattern_) {
      factorised = lu_.refactorise(A.values().memptr());
    } else if (pattern_ != 0 && pattern_ == factorised_pattern_ && lu_.analysed()) {
      factorised = lu_.factoriseOnSamePattern(A.values().memptr());
    } else {
      factorised = lu_.factorise(A.size(), A.colPtrs().memptr(), A.rowIndices().memptr(), A.values().memptr());
    }
    has_pattern_ = true;
    factorised_pattern_ = pattern_;
    dx = b;  // same size from pass to pass: no allocation
    return factorised && lu_.solve(dx.memptr());
  }

  // The next solve factorises in full (the ordering of the same pattern is kept).
  void newPattern() {
    has_pattern_ = false;
    pattern_ = 0;
  }
  // The same for a matrix whose pattern `pattern` names (an AcJacobian's patternCount(), never
  // 0, of the one Jacobian this system solves): when the last factorisation was of that pattern,
  // its ordering is taken without comparing the patterns.
  void newPattern(std::uint64_t pattern) {
    has_pattern_ = false;
    pattern_ = pattern;
  }
  // Whether a full factorisation keeps its factors for the same values to come again (default
  // true; see SparseLu::setKeepFactors).
  void keepFactors(bool keep) { lu_.setKeepFactors(keep); }

 private:
  RealSparseLu lu_;
  bool has_pattern_ = false;
  std::uint64_t pattern_ = 0;             // of the next full factorisation; 0: unknown
  std::uint64_t factorised_pattern_ = 0;  // of the last one; 0: unknown
};

// The step-length search of the Newton-Raphson methods: trial points x - mu dx for the step
// lengths of `search` until one lowers the error. try_step(mu) evaluates a trial point and returns
// its error; accept() makes the trial point the iterate, whose error then goes to `error`.
// Returns whether a trial was accepted.
template <typename TryStep, typename Accept>
bool searchStepLength(const StepSearch& search, double tolerance, bool verbose, double& error,
                      TryStep&& try_step, Accept&& accept) {
  double mu = search.mu0;
  bool accepted = false;
  for (std::size_t trial = 0; trial < search.max_backtracks && mu > tolerance && !accepted; ++trial) {
    const double e = try_step(mu);
    accepted = e < error;
    if (accepted) {
      accept();
      error = e;
    }
    mu *= search.correction_parameter;
    if (verbose) printTrialError(trial, e, mu);
  }
  return accepted;
}

// The unknowns x = [Va(pvpq); Vm(pq)] of the pinned buses (NewtonIsland::pinned) and their
// entries in a Jacobian over x: the step leaves them as they are, on the Jacobian's pattern.
class PinnedUnknowns {
 public:
  // Finds them for the bus sets and the pattern of J (none when pinned is null).
  // std::invalid_argument when one has no diagonal entry in J (no stored Ybus(b, b)).
  void locate(const std::vector<char>* pinned, const arma::uvec& pvpq, const arma::uvec& pq,
              const SquareCompressedColumn& J);

  // Their mismatch rows to zero.
  void zeroMismatch(arma::vec& f) const {
    for (const arma::uword i : unknowns_) f[i] = 0.0;
  }

  // Their rows and columns of J to the identity's.
  void pin(SquareCompressedColumn& J) const {
    J.fillEntries(zeroed_, 0.0);
    J.fillEntries(unit_, 1.0);
  }

 private:
  std::vector<arma::uword> unknowns_;
  std::vector<char> is_pinned_;  // per unknown
  std::vector<arma::uword> zeroed_, unit_;  // storage positions in J
};

// What sets a method apart in the shared iteration.
struct NewtonTraits {
  SolverType solver;                 // the result's solver
  bool tests_start_point = true;     // a start point within the tolerance is converged without a pass
  bool counts_unsolved_pass = true;  // a pass whose linear system is not solved counts as an iteration
  bool pins_buses = false;           // it honours NewtonIsland::pinned
};

// What a method leaves as it is unless it says otherwise.
struct NewtonMethodDefaults {
  // Checks of its own inputs, after those of every Newton-type method.
  void requireOwnInputs() {}
  // Fills what the result carries from before the screen of trivial islands.
  void prepare(NumericPowerFlowResults&) {}
  // Adds to the result of an island without PV and PQ buses.
  void settleWithoutUnknowns(NumericPowerFlowResults&) {}
  // Whether the iterate has left the numbers: the solve ends, not converged.
  bool diverged() const { return false; }
  // Reports the finished result.
  void report(const NumericPowerFlowResults&) const {}
};

// The iterate of the methods that measure their mismatch with PowerMismatch (Iwamoto,
// Levenberg-Marquardt): the voltages, their corrections, the powers and the bus sets.
class PolarIterate : public NewtonMethodDefaults {
 public:
  PolarIterate(NewtonIsland& island, arma::uvec& pv, arma::uvec& pq, const NewtonSettings& settings)
      : island_(island), pv_(pv), pq_(pq), verbose_(settings.verbose) {}

  const arma::uvec& pv() const { return pv_; }
  const arma::uvec& pq() const { return pq_; }
  const arma::uvec& pvpq() const { return pvpq_; }

  void prepare(NumericPowerFlowResults&) { pvpq_ = arma::join_cols(pv_, pq_); }

  QLimitSwitches switchLimitedBuses(QLimitControl& control, bool returns) {
    return controlQLimits({.Scalc = m_.Scalc, .Sspec = m_.Sspec, .Sbus = island_.Sbus, .Vm = Vm_, .pv = pv_, .pq = pq_,
                           .pvpq = pvpq_, .q_limits = island_.q_limits, .control = control, .returns = returns});
  }

  void finish(NumericPowerFlowResults& results) {
    results.V.swap(V_);
    results.Scalc.swap(m_.Scalc);
  }

 protected:
  // The iterate at V0 with zero corrections; returns its error.
  double startAt(const arma::cx_vec& V0) {
    V_ = V0;
    Vm_ = arma::abs(V_);
    Va_ = arma::arg(V_);
    dVa_.zeros(island_.nbus);
    dVm_.zeros(island_.nbus);
    m_ = PowerMismatch(island_.nbus);
    return measure();
  }

  // The error at the current voltages.
  double measure() {
    m_.computePowers(island_.Ybus, V_, Vm_, island_.Sbus, island_.I0, island_.Y0);
    return m_.mismatch(pvpq_, pq_);
  }

  // The error after the specified injections changed, and with `moved` the magnitudes Vm_ too.
  double measureSpecified(bool moved) {
    if (moved) {
      // A bus back at its set point keeps it: no correction left over from when it was PQ.
      dVm_.zeros();
      for (arma::uword i = 0; i < island_.nbus; ++i) V_[i] = phasor(Vm_[i], Va_[i]);
      return measure();
    }
    m_.computeSpecified(island_.Sbus, island_.I0, island_.Y0, Vm_);
    return m_.mismatch(pvpq_, pq_);
  }

  NewtonIsland& island_;
  arma::uvec& pv_;
  arma::uvec& pq_;
  bool verbose_;
  arma::uvec pvpq_;
  arma::cx_vec V_;
  arma::vec Vm_, Va_, dVa_, dVm_;
  PowerMismatch m_{0};
};

// Solves `island` with `method`. A Method (see NewtonMethodDefaults) provides:
//   kTraits              its NewtonTraits
//   pv(), pq(), pvpq()   its bus sets (the limit control changes them)
//   start(results)       sets up the iterate at results.V and returns its error
//   step(pass, error)    one pass (pass: the passes before it), keeping `error` current
//   switchLimitedBuses(control, returns)
//                        controlQLimits on its powers, magnitudes and sets: the buses switched
//   afterBusSwitch(moved) the error at the iterate with the changed sets (moved: with the
//                        magnitudes the control set at the buses back at their set points)
//   finish(results)      moves the iterate's V and Scalc (and what else it solves) into results
template <typename Method>
NumericPowerFlowResults solveNewton(Method& method, const NewtonIsland& island, const NewtonSettings& settings) {
  const bool control_q = settings.control_q_mode != ReactivePowerControlMode::NoControl;
  requireNewtonInputs(island, method.pv(), method.pq(), control_q);
  if (island.pinned != nullptr && !Method::kTraits.pins_buses) {
    throw std::invalid_argument("Power flow: this method cannot pin buses");
  }
  method.requireOwnInputs();

  NumericPowerFlowResults results(island.nbus, island.nbr);
  results.tic();
  method.prepare(results);
  if (!screenTrivialIsland(results, island.Ybus, island.Sbus, island.V0, method.pq().n_elem)) return results;

  if (method.pvpq().is_empty()) {
    results.norm_f = 0.0;
    results.converged = true;
    results.Scalc = island.Sbus;
    method.settleWithoutUnknowns(results);
  } else {
    double error = method.start(results);
    QLimitControl q_control;
    if (control_q) q_control = QLimitControl(arma::abs(island.V0));
    // After a pass close to a solution: the units beyond their limits, and at a solution the
    // limited units that can take their voltage back.
    const auto controlLimits = [&] {
      if (!control_q || !(error < kQControlThreshold) || (method.pv().is_empty() && !q_control.anyAtLimit())) return;
      const QLimitSwitches switched = method.switchLimitedBuses(q_control, error <= settings.tolerance);
      if (switched.total() > 0) error = method.afterBusSwitch(switched.to_pv > 0);
    };
    bool converged = Method::kTraits.tests_start_point && error < settings.tolerance;
    if (converged && control_q) {
      // A start that solves the equations still has to keep the units within their limits.
      controlLimits();
      converged = error < settings.tolerance;
    }
    while (!converged && results.iterations < settings.max_iter) {
      const NewtonStep step = method.step(results.iterations, error);
      if (step == NewtonStep::Unsolved) {
        if (Method::kTraits.counts_unsolved_pass) ++results.iterations;
        error = std::numeric_limits<double>::infinity();
        break;
      }
      ++results.iterations;
      if (step == NewtonStep::Stalled) break;

      controlLimits();
      converged = error <= settings.tolerance;
      if (method.diverged()) {
        converged = false;
        break;
      }
    }
    results.converged = converged;
    results.norm_f = (!converged && !std::isfinite(error)) ? std::numeric_limits<double>::infinity() : error;
    if (control_q) {
      results.limited_buses = q_control.limitedBuses();
      results.held_buses = arma::uvec(q_control.heldBuses());
    }
    method.finish(results);
  }

  results.toc();
  results.solver = Method::kTraits.solver;
  method.report(results);
  return results;
}

}  // namespace tarvik
