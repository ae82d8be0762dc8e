#include "power_flow/nr_acdc_solver.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "power_flow/acdc_jacobian.h"
#include "power_flow/controlled_branches.h"
#include "power_flow/nr_solver.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/q_limit_control.h"
#include "power_flow/solver_inputs.h"
#include "power_flow/sparse_lu.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Reactive-limit control starts only close to a solution, as in the AC solver.
constexpr double kQControlThreshold = 0.01;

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
  double norm_f = kInf;
};

}  // namespace

NumericPowerFlowResults solveNrAcDc(std::size_t nbus, std::size_t nbr, Logger& logger, bool verbose,
                                    const AdmittanceMatrices& admittances,
                                    const ConnectivityMatrices& connectivity,
                                    const arma::cx_vec& V0, arma::cx_vec Sbus,
                                    const arma::cx_vec& I0, const arma::cx_vec& Y0,
                                    const QLimits& q_limits, const BranchData& branches,
                                    SimulationIndices indices, double tolerance,
                                    std::size_t max_iter, double correction_parameter,
                                    std::size_t max_backtracks, double mu0,
                                    ReactivePowerControlMode control_q_mode) {
  const bool control_q = control_q_mode != ReactivePowerControlMode::NoControl;
  requireNewtonInputs(nbus, admittances.Ybus, V0, Sbus, I0, Y0, indices.pv, indices.pq, q_limits,
                      control_q);
  requireSize(admittances.Yf.n_rows, nbr, "Yf");
  requireSize(admittances.Yt.n_rows, nbr, "Yt");
  requireSize(admittances.Yf.n_cols, nbus, "Yf");
  requireSize(admittances.Yt.n_cols, nbus, "Yt");
  requireSize(connectivity.F.n_elem, nbr, "F");
  requireSize(connectivity.T.n_elem, nbr, "T");
  requireSize(branches.nelm, nbr, "branches");
  requireBusLists(nbus, {{&connectivity.F, "F"},
                         {&connectivity.T, "T"},
                         {&indices.vd, "vd"},
                         {&indices.i_vf_beq, "i_vf_beq"},
                         {&indices.i_vt_m, "i_vt_m"}});
  const std::vector<ParameterUnknown> unknowns = parameterUnknowns(indices, nbr);
  const arma::uvec& F = connectivity.F;
  const arma::uvec& T = connectivity.T;

  NumericPowerFlowResults results(nbus, nbr);
  results.tic();
  results.tap_module = branches.tap_module;
  results.tap_angle = branches.tap_angle;
  results.Beq = branches.beq;
  indices.fillPvpq();
  if (!screenTrivialIsland(results, admittances.Ybus, Sbus, V0, indices.pq.n_elem)) return results;

  arma::cx_vec V = results.V;
  // A bus whose voltage a branch regulates (the from bus through Beq, the to bus through the tap
  // module) holds the branch's set point, unless it is a slack bus, whose magnitude is fixed
  // already.
  {
    std::vector<bool> slack(nbus, false);
    for (const arma::uword b : indices.vd) slack[b] = true;
    const auto hold = [&](const arma::uvec& k_set, const arma::uvec& i_set, const arma::vec& set_points) {
      for (arma::uword n = 0; n < k_set.n_elem; ++n) {
        const arma::uword b = i_set[n];
        const double set_point = set_points[k_set[n]];
        if (!slack[b] && set_point > 0.0) V[b] = std::polar(set_point, std::arg(V[b]));
      }
    };
    hold(indices.k_vf_beq, indices.i_vf_beq, branches.Vmfset);
    hold(indices.k_vt_m, indices.i_vt_m, branches.Vmtset);
  }
  arma::vec Vm = arma::abs(V);
  arma::vec Va = arma::arg(V);

  if (indices.pvpq.is_empty()) {
    results.V = V;
    results.norm_f = 0.0;
    results.converged = true;
    results.Scalc = Sbus;
    LogLine(logger, "Island on blackout :(");
    results.toc();
    results.solver = NR;
    return results;
  }

  // The solver's own branch parameters and admittances, kept in step with each other.
  BranchData work = branches;
  AdmittanceMatrices adm = admittances;
  ControlledBranchAdmittances controlled(adm, work, F, T, controlledBranches(indices));

  // The buses a branch regulates keep their magnitude: their reactive power is the branch's
  // equation, not a generator's limit. Inverted limits leave a bus out of the control.
  QLimits generator_limits = q_limits;
  if (control_q) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    for (const arma::uvec* regulated : {&indices.i_vf_beq, &indices.i_vt_m}) {
      for (const arma::uword b : *regulated) {
        generator_limits.qmin_bus[b] = kInfinity;
        generator_limits.qmax_bus[b] = -kInfinity;
      }
    }
  }

  const auto evaluate = [&](const arma::cx_vec& V_at, const arma::vec& Vm_at) {
    Point p;
    const arma::cx_vec Sf = branchEndPowers(adm.Yf, V_at, F);
    const arma::cx_vec St = branchEndPowers(adm.Yt, V_at, T);
    p.S = calcZipModel(Sbus, I0, Y0, Vm_at);
    p.Scalc = calcPower(adm.Ybus, V_at);
    p.f = calcFxAcDc(Vm_at, p.S, p.Scalc, Sf, St, work.Pfset, work.Qfset, work.Qtset,
                     work.Vmfset, work.k_droop, F, indices);
    p.norm_f = calcFxError(p.f);
    return p;
  };

  Point point = evaluate(V, Vm);
  bool converged = point.norm_f < tolerance;

  AcDcJacobian jacobian(indices, F, T, adm);
  RealSparseLu lu;
  bool has_pattern = false;
  arma::vec dx;
  arma::vec dVa(nbus, arma::fill::zeros);
  arma::vec dVm(nbus, arma::fill::zeros);
  arma::vec dBeq(nbr, arma::fill::zeros);
  arma::vec dtau(nbr, arma::fill::zeros);
  arma::vec dm(nbr, arma::fill::zeros);
  // The parameters of the last accepted point.
  std::vector<double> accepted(unknowns.size());
  for (std::size_t u = 0; u < unknowns.size(); ++u) {
    accepted[u] = parameterColumn(work, unknowns[u].parameter)[unknowns[u].branch];
  }
  const auto step_of = [&](const ParameterUnknown& u) -> double {
    switch (u.parameter) {
      case ControlledParameter::Beq:
        return dBeq[u.branch];
      case ControlledParameter::TapModule:
        return dm[u.branch];
      case ControlledParameter::TapAngle:
        break;
    }
    return dtau[u.branch];
  };
  const auto set_parameters = [&](double mu) {
    for (std::size_t u = 0; u < unknowns.size(); ++u) {
      double value = accepted[u] - mu * step_of(unknowns[u]);
      const std::pair<double, double> limits = parameterLimits(work, unknowns[u]);
      if (hasLimits(limits)) value = std::clamp(value, limits.first, limits.second);
      parameterColumn(work, unknowns[u].parameter)[unknowns[u].branch] = value;
    }
    controlled.update(adm, work);
  };

  while (!converged && results.iterations < max_iter) {
    ++results.iterations;
    jacobian.update(adm, work, V, Vm);
    bool solved = has_pattern
                      ? lu.refactorise(jacobian.values().memptr())
                      : lu.factorise(jacobian.size(), jacobian.colPtrs().memptr(),
                                     jacobian.rowIndices().memptr(), jacobian.values().memptr());
    has_pattern = true;
    dx = point.f;
    solved = solved && lu.solve(dx.memptr());
    if (!solved) {
      if (verbose) std::cout << "NR:: linear system did not solve!: " << std::endl;
      point.norm_f = kInf;
      break;
    }
    unpackAcDcStep(dx, indices, dVa, dVm, dBeq, dtau, dm);

    double mu = mu0;
    bool accepted_trial = false;
    for (std::size_t trial = 0; trial < max_backtracks && mu > tolerance && !accepted_trial; ++trial) {
      const arma::vec Vm_trial = Vm - mu * dVm;
      const arma::vec Va_trial = Va - mu * dVa;
      const arma::cx_vec V_trial = arma::cx_vec(Vm_trial % arma::cos(Va_trial), Vm_trial % arma::sin(Va_trial));
      set_parameters(mu);
      Point trial_point = evaluate(V_trial, Vm_trial);
      const double e = trial_point.norm_f;
      accepted_trial = e < point.norm_f;
      if (accepted_trial) {
        V = V_trial;
        Vm = Vm_trial;
        Va = Va_trial;
        point = std::move(trial_point);
        for (std::size_t u = 0; u < unknowns.size(); ++u) {
          accepted[u] = parameterColumn(work, unknowns[u].parameter)[unknowns[u].branch];
        }
      }
      mu *= correction_parameter;
      if (verbose) printTrialError(trial, e, mu);
    }
    if (!accepted_trial) {
      // Back to the last accepted point; the next iteration would repeat this one.
      set_parameters(0.0);
      break;
    }

    if (control_q && point.norm_f < kQControlThreshold && !indices.pv.is_empty()) {
      if (controlQLimits(point.Scalc, point.S, Sbus, indices.pv, indices.pq, indices.pvpq,
                         generator_limits) > 0) {
        point = evaluate(V, Vm);
        jacobian.setPattern(indices, F, T, adm);
        has_pattern = false;
      }
    }
    converged = point.norm_f <= tolerance;
  }

  results.V = V;
  results.Scalc = point.Scalc;
  results.converged = converged;
  results.norm_f = (!converged && !std::isfinite(point.norm_f)) ? kInf : point.norm_f;
  results.tap_module = work.tap_module;
  results.tap_angle = work.tap_angle;
  results.Beq = work.beq;
  for (const ParameterUnknown& u : unknowns) {
    const std::pair<double, double> limits = parameterLimits(work, u);
    const double value = parameterColumn(work, u.parameter)[u.branch];
    if (!hasLimits(limits) || (value != limits.first && value != limits.second)) continue;
    const std::string& name = u.branch < work.names.size() ? work.names[u.branch] : std::string();
    LogLine(logger, "Branch ") << (name.empty() ? std::to_string(u.branch) : name) << ": "
                               << parameterName(u.parameter) << " held at its "
                               << (value == limits.second ? "maximum " : "minimum ") << value;
  }
  results.toc();
  results.solver = NR;
  return results;
}

}  // namespace tarvik
