// Newton-Raphson power flow of an island in polar coordinates, with a step-length search.
//
//   unknowns   x = [Va(pvpq); Vm(pq)], pvpq = [pv; pq]
//   mismatch   f(x) = [Re(Scalc - Sspec)(pvpq); Im(Scalc - Sspec)(pq)], Scalc = V .* conj(Ybus V),
//              Sspec = Sbus + conj(I0 + Y0 .* Vm) .* Vm
//   Jacobian   J = [ Re dS/dVa(pvpq, pvpq)  Re dS/dVm(pvpq, pq) ]
//                  [ Im dS/dVa(pq, pvpq)    Im dS/dVm(pq, pq)   ]
//              dS/dVa = j diag(V) conj(diag(Ibus) - Ybus diag(V)),
//              dS/dVm = diag(V) conj(Ybus diag(V ./ Vm)) + conj(diag(Ibus)) diag(V ./ Vm), Ibus = Ybus V,
//              less dSspec/dVm = diag(conj(I0) + 2 conj(Y0) .* Vm) in the magnitude columns
//   step       J dx = f; trials x - mu dx for mu = mu0, mu0 c, mu0 c^2, ... (c the correction
//              parameter), the first whose |f|_inf is lower accepted
//   pinned     the unknowns of pinned buses take identity rows and columns in J and zero rows in f
//
// The iteration around the step (convergence, reactive limits, failures) is solveNewton's.

#include "power_flow/nr_solver.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "power_flow/ac_jacobian.h"
#include "power_flow/newton_iteration.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/q_limit_control.h"

namespace tarvik {

namespace {

// The columns of a solve: the iterate, the line search's trial point (an accepted trial swaps
// places with the iterate) and the step. Kept from solve to solve, as the steps of a time series
// solve islands of the same size again and again; each solve writes every entry it reads.
struct NewtonColumns {
  arma::uvec pvpq;
  arma::cx_vec V, I, S, Scalc, V_trial, S_trial, Scalc_trial;
  arma::vec Vm, Va, dVa, dVm, f, Vm_trial, Va_trial, f_trial, dx;
};

// What a solve computes at its start point before its first step: the steps of a time series
// start from the same voltages on the same admittances, and equal inputs, bit for bit, give these
// values bit for bit. Taken from the second solve of a Jacobian pattern on, so a single solve
// never pays for keeping them.
struct StartPoint {
  std::uint64_t pattern = 0;  // the Jacobian's pattern count they belong to; 0: none kept
  arma::cx_vec V;             // the start voltages
  arma::cx_vec ybus;          // the admittance values (their pattern is part of the Jacobian's)
  arma::vec Vm, Va;
  arma::cx_vec Scalc;
  arma::vec jacobian;

  bool matches(std::uint64_t current_pattern, const arma::cx_vec& V0, const arma::sp_cx_mat& Ybus) const {
    return holdsVoltages(V0) && pattern == current_pattern && sameBits(Ybus.values, Ybus.n_nonzero, ybus);
  }

  // Whether Vm and Va are the polar form of V0: the outages of a contingency analysis start from
  // the same voltages on admittances that differ from solve to solve.
  bool holdsVoltages(const arma::cx_vec& V0) const {
    return pattern != 0 && Vm.n_elem == V0.n_elem && sameBits(V0.memptr(), V0.n_elem, V);
  }

  static bool sameBits(const arma::cx_double* a, arma::uword n, const arma::cx_vec& b) {
    return n == b.n_elem && (n == 0 || std::memcmp(a, b.memptr(), n * sizeof(arma::cx_double)) == 0);
  }
};

}  // namespace

// The Jacobian's pattern and the factorisation are kept from solve to solve: the steps of a time
// series factorise the same Jacobian pattern, mostly from the same start, and the factorisation
// reuses what it can. The pattern and the factors never depend on the solves before, so neither
// do the results.
struct NewtonWorkspace::Parts {
  NewtonColumns columns;
  AcJacobian jacobian;
  StartPoint start;
  NewtonLinearSystem system;
  PinnedUnknowns pinned;
};

NewtonWorkspace::NewtonWorkspace() : parts_(std::make_unique<Parts>()) {}
NewtonWorkspace::~NewtonWorkspace() = default;
NewtonWorkspace::NewtonWorkspace(NewtonWorkspace&&) noexcept = default;
NewtonWorkspace& NewtonWorkspace::operator=(NewtonWorkspace&&) noexcept = default;

NewtonWorkspace::Parts& NewtonWorkspace::parts() {
  if (!parts_) parts_ = std::make_unique<Parts>();  // a workspace moved from
  return *parts_;
}

std::uint64_t NewtonWorkspace::patternsSetUp() { return parts().jacobian.patternCount(); }

namespace {

class NewtonRaphson : public NewtonMethodDefaults {
 public:
  static constexpr NewtonTraits kTraits{.solver = SolverType::NR, .pins_buses = true};

  NewtonRaphson(NewtonIsland& island, arma::uvec& pv, arma::uvec& pq, const NewtonSettings& settings,
                const StepSearch& search, NewtonWorkspace::Parts& workspace)
      : island_(island), pv_(pv), pq_(pq), settings_(settings), search_(search), w_(workspace), c_(workspace.columns) {}

  const arma::uvec& pv() const { return pv_; }
  const arma::uvec& pq() const { return pq_; }
  const arma::uvec& pvpq() const { return c_.pvpq; }

  void prepare(NumericPowerFlowResults&) { c_.pvpq = arma::join_cols(pv_, pq_); }

  double start(const NumericPowerFlowResults& results) {
    const arma::sp_cx_mat& Ybus = island_.Ybus;
    const arma::uword nbus = island_.nbus;
    AcJacobian& jacobian = w_.jacobian;
    const std::uint64_t earlier_pattern = jacobian.patternCount();
    jacobian.keepOrSetPattern(Ybus, pq_, c_.pvpq);
    pattern_kept_ = earlier_pattern != 0 && jacobian.patternCount() == earlier_pattern;
    w_.pinned.locate(island_.pinned, c_.pvpq, pq_, jacobian);
    start_kept_ = w_.start.matches(jacobian.patternCount(), results.V, Ybus);
    voltages_kept_ = start_kept_ || w_.start.holdsVoltages(results.V);

    c_.V = results.V;
    if (start_kept_) {
      c_.Vm = w_.start.Vm;
      c_.Va = w_.start.Va;
      c_.Scalc = w_.start.Scalc;
    } else {
      if (voltages_kept_) {
        c_.Vm = w_.start.Vm;
        c_.Va = w_.start.Va;
      } else {
        c_.Vm = arma::abs(c_.V);
        c_.Va = arma::arg(c_.V);
      }
      calcPowerInto(Ybus, c_.V, c_.I, c_.Scalc);
    }
    c_.dVa.zeros(nbus);
    c_.dVm.zeros(nbus);
    calcZipModelInto(island_.Sbus, island_.I0, island_.Y0, c_.Vm, c_.S);
    calcFxInto(c_.Scalc, c_.S, c_.pvpq, pq_, c_.f);
    w_.pinned.zeroMismatch(c_.f);
    c_.Vm_trial.set_size(nbus);
    c_.Va_trial.set_size(nbus);
    c_.V_trial.set_size(nbus);
    w_.system.newPattern(jacobian.patternCount());
    w_.system.keepFactors(!island_.changing_admittances);
    return calcFxError(c_.f);
  }

  NewtonStep step(std::size_t pass, double& error) {
    AcJacobian& jacobian = w_.jacobian;
    if (pass == 0 && start_kept_) {
      jacobian.setValues(w_.start.jacobian);
    } else {
      jacobian.update(island_.Ybus, c_.V, c_.Vm);
    }
    // The start point keeps the derivatives of every bus: the pins are the solve's own.
    if (pass == 0 && !start_kept_ && pattern_kept_ && !(island_.changing_admittances && voltages_kept_)) keepStartPoint();
    // After the start point is kept: the loads' I0 and Y0 may differ from solve to solve.
    jacobian.subtractVoltageDependentInjections(island_.I0, island_.Y0, c_.Vm);
    w_.pinned.pin(jacobian);
    if (!w_.system.solve(jacobian, c_.f, c_.dx)) {
      if (settings_.verbose) printUnsolvedSystem();
      return NewtonStep::Unsolved;
    }
    unpackStep(c_.dx, c_.dVa, c_.dVm, pq_, c_.pvpq);
    const bool accepted = searchStepLength(
        search_, settings_.tolerance, settings_.verbose, error, [&](double mu) { return trialError(mu); },
        [&] {
          c_.V.swap(c_.V_trial);
          c_.Vm.swap(c_.Vm_trial);
          c_.Va.swap(c_.Va_trial);
          c_.S.swap(c_.S_trial);
          c_.Scalc.swap(c_.Scalc_trial);
          c_.f.swap(c_.f_trial);
        });
    return accepted ? NewtonStep::Taken : NewtonStep::Stalled;
  }

  QLimitSwitches switchLimitedBuses(QLimitControl& control, bool returns) {
    return controlQLimits({.Scalc = c_.Scalc, .Sspec = c_.S, .Sbus = island_.Sbus, .Vm = c_.Vm, .pv = pv_, .pq = pq_,
                           .pvpq = c_.pvpq, .q_limits = island_.q_limits, .control = control, .returns = returns});
  }

  double afterBusSwitch(bool moved) {
    if (moved) {
      // A bus back at its set point keeps it: no correction left over from when it was PQ.
      c_.dVm.zeros();
      for (arma::uword b = 0; b < island_.nbus; ++b) c_.V[b] = std::polar(c_.Vm[b], c_.Va[b]);
      calcPowerInto(island_.Ybus, c_.V, c_.I, c_.Scalc);
    }
    calcZipModelInto(island_.Sbus, island_.I0, island_.Y0, c_.Vm, c_.S);
    calcFxInto(c_.Scalc, c_.S, c_.pvpq, pq_, c_.f);
    w_.jacobian.setPattern(island_.Ybus, pq_, c_.pvpq);
    w_.pinned.locate(island_.pinned, c_.pvpq, pq_, w_.jacobian);
    w_.pinned.zeroMismatch(c_.f);
    w_.system.newPattern(w_.jacobian.patternCount());
    return calcFxError(c_.f);
  }

  // The result takes the columns; the kept ones take its storage of the same size in return.
  void finish(NumericPowerFlowResults& results) {
    results.V.swap(c_.V);
    results.Scalc.swap(c_.Scalc);
  }

 private:
  // The mismatch at x - mu dx, into the trial columns.
  double trialError(double mu) {
    for (arma::uword b = 0; b < island_.nbus; ++b) {
      c_.Vm_trial[b] = c_.Vm[b] - mu * c_.dVm[b];
      c_.Va_trial[b] = c_.Va[b] - mu * c_.dVa[b];
      c_.V_trial[b] = arma::cx_double(c_.Vm_trial[b] * std::cos(c_.Va_trial[b]), c_.Vm_trial[b] * std::sin(c_.Va_trial[b]));
    }
    calcZipModelInto(island_.Sbus, island_.I0, island_.Y0, c_.Vm_trial, c_.S_trial);
    calcPowerInto(island_.Ybus, c_.V_trial, c_.I, c_.Scalc_trial);
    calcFxInto(c_.Scalc_trial, c_.S_trial, c_.pvpq, pq_, c_.f_trial);
    w_.pinned.zeroMismatch(c_.f_trial);
    return calcFxError(c_.f_trial);
  }

  // Still the start point: no step has been taken yet.
  void keepStartPoint() {
    StartPoint& start = w_.start;
    const arma::sp_cx_mat& Ybus = island_.Ybus;
    start.pattern = 0;
    start.V = c_.V;
    start.ybus = arma::cx_vec(Ybus.values, Ybus.n_nonzero);
    start.Vm = c_.Vm;
    start.Va = c_.Va;
    start.Scalc = c_.Scalc;
    start.jacobian = w_.jacobian.values();
    start.pattern = w_.jacobian.patternCount();
  }

  NewtonIsland& island_;
  arma::uvec& pv_;
  arma::uvec& pq_;
  const NewtonSettings& settings_;
  const StepSearch& search_;
  NewtonWorkspace::Parts& w_;
  NewtonColumns& c_;
  bool pattern_kept_ = false;  // the Jacobian's pattern is the one of the workspace's last solve
  bool start_kept_ = false;    // so are the start voltages and admittances
  bool voltages_kept_ = false;  // the start voltages are the kept start's (in polar form there)
};

}  // namespace

BorrowedNewtonWorkspace::BorrowedNewtonWorkspace(SolverCache* cache)
    : cache_(cache), workspace_(cache ? cache->take<NewtonWorkspace>() : std::make_shared<NewtonWorkspace>()) {}
BorrowedNewtonWorkspace::~BorrowedNewtonWorkspace() {
  if (cache_) cache_->giveBack(std::move(workspace_));
}

NumericPowerFlowResults solveNr(NewtonIsland island, arma::uvec pv, arma::uvec pq, const NewtonSettings& settings,
                                const StepSearch& search, NewtonWorkspace& workspace) {
  NewtonRaphson method(island, pv, pq, settings, search, workspace.parts());
  return solveNewton(method, island, settings);
}

}  // namespace tarvik
