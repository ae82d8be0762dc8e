// Newton-Raphson power flow of an island with controlled branches (converters, controllable
// transformers).
//
//   unknowns   x = [Va(pvpq); Vm(pq); Beq(k_zero_beq, k_vf_beq); m(k_qf_m, k_qt_m, k_vt_m);
//              tau(k_pf_tau, k_pf_dp)], m the tap module and tau the tap angle of a branch
//   mismatch   f(x) (calcFxAcDc), computed minus specified: Re dS at pvpq; Im dS at pq, i_vf_beq
//              and i_vt_m (dS = Scalc - Sspec); Qf - Qfset at k_qf_m; Qf at k_zero_beq; Qt - Qtset
//              at k_qt_m; Pf - Pfset at k_pf_tau; (Vm(F) - Vmfset) Kdp + Pfset - Pf at k_pf_dp,
//              Sf = V(F) .* conj(Yf V) and St = V(T) .* conj(Yt V) the powers entering each branch
//   Jacobian   J = df/dx (AcDcJacobian), the parameter columns through the derivatives of the
//              branch admittances; the magnitude columns less dSspec/dVm = conj(I0) + 2 conj(Y0) Vm
//              on their buses' rows (Sspec = Sbus + conj(I0 + Y0 Vm) Vm)
//   step       J dx = f; trials x - mu dx as in solveNr, every parameter held within its limits
//              (where min < max) and the controlled branches' admittances rewritten at each trial
//
// The iteration around the step (convergence, reactive limits, failures) is solveNewton's.

#include "power_flow/nr_acdc_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <optional>
#include <utility>

#include "power_flow/acdc_jacobian.h"
#include "power_flow/controlled_branches.h"
#include "power_flow/newton_iteration.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/q_limit_control.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;

constexpr double kAcDcInf = std::numeric_limits<double>::infinity();

arma::vec& parameterColumn(BranchData& br, ControlledParameter p) {
  switch (p) {
    case ControlledParameter::Beq:
      return br.beq;
    case ControlledParameter::TapModule:
      return br.tap_module;
    case ControlledParameter::TapAngle:
      break;
  }
  return br.tap_angle;
}

std::pair<double, double> parameterLimits(const BranchData& br, const ParameterUnknown& u) {
  const arma::uword k = u.branch;
  switch (u.parameter) {
    case ControlledParameter::Beq:
      return {br.beq_min[k], br.beq_max[k]};
    case ControlledParameter::TapModule:
      return {br.tap_module_min[k], br.tap_module_max[k]};
    case ControlledParameter::TapAngle:
      break;
  }
  return {br.tap_angle_min[k], br.tap_angle_max[k]};
}

const char* parameterName(ControlledParameter p) {
  switch (p) {
    case ControlledParameter::Beq:
      return "Beq";
    case ControlledParameter::TapModule:
      return "tap module";
    case ControlledParameter::TapAngle:
      break;
  }
  return "tap angle";
}

// Limits are only known where the pair is a proper interval: the numeric circuit leaves unset
// limits equal (both 0 or both 1).
bool hasLimits(const std::pair<double, double>& limits) { return limits.first < limits.second; }

// Power entering each branch at one end: V[end] * conj(Y * V).
arma::cx_vec branchEndPowers(const arma::sp_cx_mat& Y, const arma::cx_vec& V, const arma::uvec& ends) {
  const arma::cx_vec I = Y * V;
  arma::cx_vec S(I.n_elem);
  for (arma::uword k = 0; k < I.n_elem; ++k) S[k] = V[ends[k]] * std::conj(I[k]);
  return S;
}

// The quantities of one point of the iteration.
struct Point {
  arma::cx_vec S;      // specified injections at the point's magnitudes
  arma::cx_vec Scalc;  // computed injections
  arma::vec f;
  double norm_f = kAcDcInf;
};

class AcDcNewton : public NewtonMethodDefaults {
 public:
  static constexpr NewtonTraits kTraits{.solver = SolverType::NR};

  AcDcNewton(NewtonIsland& island, const AcDcBranches& branches, SimulationIndices& indices, Logger& logger,
             const NewtonSettings& settings, const StepSearch& search)
      : island_(island),
        branches_(branches),
        indices_(indices),
        logger_(logger),
        settings_(settings),
        search_(search),
        F_(branches.connectivity.F),
        T_(branches.connectivity.T),
        work_(branches.data) {}

  const arma::uvec& pv() const { return indices_.pv; }
  const arma::uvec& pq() const { return indices_.pq; }
  const arma::uvec& pvpq() const { return indices_.pvpq; }

  void requireOwnInputs() {
    const std::size_t nbus = island_.nbus;
    const std::size_t nbr = island_.nbr;
    const AdmittanceMatrices& admittances = branches_.admittances;
    requireSize(admittances.Yf.n_rows, nbr, "Yf");
    requireSize(admittances.Yt.n_rows, nbr, "Yt");
    requireSize(admittances.Yf.n_cols, nbus, "Yf");
    requireSize(admittances.Yt.n_cols, nbus, "Yt");
    requireSize(F_.n_elem, nbr, "F");
    requireSize(T_.n_elem, nbr, "T");
    requireSize(branches_.data.nelm, nbr, "branches");
    requireBusLists(nbus, {{&F_, "F"},
                           {&T_, "T"},
                           {&indices_.vd, "vd"},
                           {&indices_.i_vf_beq, "i_vf_beq"},
                           {&indices_.i_vt_m, "i_vt_m"}});
    unknowns_ = parameterUnknowns(indices_, nbr);
  }

  void prepare(NumericPowerFlowResults& results) {
    results.tap_module = branches_.data.tap_module;
    results.tap_angle = branches_.data.tap_angle;
    results.Beq = branches_.data.beq;
    indices_.fillPvpq();
  }

  void settleWithoutUnknowns(NumericPowerFlowResults& results) {
    holdRegulatedVoltages(results.V);
    results.V = V_;
    LogLine(logger_, "Island on blackout :(");
  }

  double start(const NumericPowerFlowResults& results) {
    holdRegulatedVoltages(results.V);
    const arma::uword nbr = island_.nbr;
    // The solver's own branch parameters (work_) and admittances, kept in step with each other.
    adm_ = branches_.admittances;
    controlled_ = ControlledBranchAdmittances(adm_, work_, F_, T_, controlledBranches(indices_));

    // The buses a branch regulates keep their magnitude: their reactive power is the branch's
    // equation, not a generator's limit. Inverted limits leave a bus out of the control.
    generator_limits_ = island_.q_limits;
    if (settings_.control_q_mode != ReactivePowerControlMode::NoControl) {
      for (const arma::uvec* regulated : {&indices_.i_vf_beq, &indices_.i_vt_m}) {
        for (const arma::uword b : *regulated) {
          generator_limits_.qmin_bus[b] = kAcDcInf;
          generator_limits_.qmax_bus[b] = -kAcDcInf;
        }
      }
    }

    point_ = evaluate(V_, Vm_);
    jacobian_.setPattern(indices_, F_, T_, adm_);
    dVa_.zeros(island_.nbus);
    dVm_.zeros(island_.nbus);
    dBeq_.zeros(nbr);
    dtau_.zeros(nbr);
    dm_.zeros(nbr);
    accepted_.resize(unknowns_.size());
    for (std::size_t u = 0; u < unknowns_.size(); ++u) accepted_[u] = parameter(unknowns_[u]);
    return point_.norm_f;
  }

  NewtonStep step(std::size_t /*pass*/, double& error) {
    jacobian_.update(adm_, work_, V_, Vm_);
    jacobian_.subtractVoltageDependentInjections(island_.I0, island_.Y0, Vm_);
    if (!system_.solve(jacobian_, point_.f, dx_)) {
      if (settings_.verbose) printUnsolvedSystem();
      return NewtonStep::Unsolved;
    }
    unpackAcDcStep(dx_, indices_, dVa_, dVm_, dBeq_, dtau_, dm_);

    arma::vec Vm_trial, Va_trial;
    arma::cx_vec V_trial;
    Point trial_point;
    const bool accepted = searchStepLength(
        search_, settings_.tolerance, settings_.verbose, error,
        [&](double mu) {
          Vm_trial = Vm_ - mu * dVm_;
          Va_trial = Va_ - mu * dVa_;
          V_trial = arma::cx_vec(Vm_trial % arma::cos(Va_trial), Vm_trial % arma::sin(Va_trial));
          setParameters(mu);
          trial_point = evaluate(V_trial, Vm_trial);
          return trial_point.norm_f;
        },
        [&] {
          V_ = V_trial;
          Vm_ = Vm_trial;
          Va_ = Va_trial;
          point_ = std::move(trial_point);
          for (std::size_t u = 0; u < unknowns_.size(); ++u) accepted_[u] = parameter(unknowns_[u]);
        });
    if (accepted) return NewtonStep::Taken;
    // Back to the last accepted point; the next iteration would repeat this one.
    setParameters(0.0);
    return NewtonStep::Stalled;
  }

  QLimitSwitches switchLimitedBuses(QLimitControl& control, bool returns) {
    return controlQLimits({.Scalc = point_.Scalc, .Sspec = point_.S, .Sbus = island_.Sbus, .Vm = Vm_,
                           .pv = indices_.pv, .pq = indices_.pq, .pvpq = indices_.pvpq, .q_limits = generator_limits_,
                           .control = control, .returns = returns});
  }

  double afterBusSwitch(bool moved) {
    if (moved) {
      // A bus back at its set point keeps it: no correction left over from when it was PQ.
      dVm_.zeros();
      V_ = arma::cx_vec(Vm_ % arma::cos(Va_), Vm_ % arma::sin(Va_));
    }
    point_ = evaluate(V_, Vm_);
    jacobian_.setPattern(indices_, F_, T_, adm_);
    system_.newPattern();
    return point_.norm_f;
  }

  void finish(NumericPowerFlowResults& results) {
    results.V = V_;
    results.Scalc = point_.Scalc;
    results.tap_module = work_.tap_module;
    results.tap_angle = work_.tap_angle;
    results.Beq = work_.beq;
    for (const ParameterUnknown& u : unknowns_) {
      const std::pair<double, double> limits = parameterLimits(work_, u);
      const double value = parameter(u);
      if (!hasLimits(limits) || (value != limits.first && value != limits.second)) continue;
      const std::string& name = u.branch < work_.names.size() ? work_.names[u.branch] : std::string();
      LogLine(logger_, "Branch ") << (name.empty() ? std::to_string(u.branch) : name) << ": "
                                  << parameterName(u.parameter) << " held at its "
                                  << (value == limits.second ? "maximum " : "minimum ") << value;
    }
  }

 private:
  // V0 with the magnitudes the controlled branches hold: a bus whose voltage a branch regulates
  // (the from bus through Beq, the to bus through the tap module) holds the branch's set point,
  // unless it is a slack bus, whose magnitude is fixed already.
  void holdRegulatedVoltages(const arma::cx_vec& V0) {
    V_ = V0;
    std::vector<bool> slack(island_.nbus, false);
    for (const arma::uword b : indices_.vd) slack[b] = true;
    const auto hold = [&](const arma::uvec& k_set, const arma::uvec& i_set, const arma::vec& set_points) {
      for (arma::uword n = 0; n < k_set.n_elem; ++n) {
        const arma::uword b = i_set[n];
        const double set_point = set_points[k_set[n]];
        if (!slack[b] && set_point > 0.0) V_[b] = std::polar(set_point, std::arg(V_[b]));
      }
    };
    hold(indices_.k_vf_beq, indices_.i_vf_beq, branches_.data.Vmfset);
    hold(indices_.k_vt_m, indices_.i_vt_m, branches_.data.Vmtset);
    Vm_ = arma::abs(V_);
    Va_ = arma::arg(V_);
  }

  Point evaluate(const arma::cx_vec& V_at, const arma::vec& Vm_at) const {
    Point p;
    const arma::cx_vec Sf = branchEndPowers(adm_.Yf, V_at, F_);
    const arma::cx_vec St = branchEndPowers(adm_.Yt, V_at, T_);
    p.S = calcZipModel(island_.Sbus, island_.I0, island_.Y0, Vm_at);
    p.Scalc = calcPower(adm_.Ybus, V_at);
    p.f = calcFxAcDc(Vm_at, p.S, p.Scalc, Sf, St, work_, F_, indices_);
    p.norm_f = calcFxError(p.f);
    return p;
  }

  double& parameter(const ParameterUnknown& u) { return parameterColumn(work_, u.parameter)[u.branch]; }

  double stepOf(const ParameterUnknown& u) const {
    switch (u.parameter) {
      case ControlledParameter::Beq:
        return dBeq_[u.branch];
      case ControlledParameter::TapModule:
        return dm_[u.branch];
      case ControlledParameter::TapAngle:
        break;
    }
    return dtau_[u.branch];
  }

  // The parameters of the last accepted point moved by -mu times their step, within their limits.
  void setParameters(double mu) {
    for (std::size_t u = 0; u < unknowns_.size(); ++u) {
      double value = accepted_[u] - mu * stepOf(unknowns_[u]);
      const std::pair<double, double> limits = parameterLimits(work_, unknowns_[u]);
      if (hasLimits(limits)) value = std::clamp(value, limits.first, limits.second);
      parameter(unknowns_[u]) = value;
    }
    controlled_.update(adm_, work_);
  }

  NewtonIsland& island_;
  const AcDcBranches& branches_;
  SimulationIndices& indices_;
  Logger& logger_;
  const NewtonSettings& settings_;
  const StepSearch& search_;
  const arma::uvec& F_;
  const arma::uvec& T_;
  std::vector<ParameterUnknown> unknowns_;
  BranchData work_;
  AdmittanceMatrices adm_;
  ControlledBranchAdmittances controlled_;
  QLimits generator_limits_;
  arma::cx_vec V_;
  arma::vec Vm_, Va_;
  Point point_;
  AcDcJacobian jacobian_;
  NewtonLinearSystem system_;
  arma::vec dx_, dVa_, dVm_, dBeq_, dtau_, dm_;
  std::vector<double> accepted_;  // the parameters of the last accepted point
};

}  // namespace

NumericPowerFlowResults solveNrAcDc(NewtonIsland island, const AcDcBranches& branches, SimulationIndices indices,
                                    Logger& logger, const NewtonSettings& settings, const StepSearch& search) {
  AcDcNewton method(island, branches, indices, logger, settings, search);
  return solveNewton(method, island, settings);
}

}  // namespace tarvik
