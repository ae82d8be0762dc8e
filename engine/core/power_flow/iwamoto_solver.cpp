// Newton-Raphson power flow with Iwamoto's optimal multiplier.
//
//   unknowns    x = [Va(pvpq); Vm(pq)]; mismatch f(x) = [Re(Scalc - Sspec)(pvpq); Im(Scalc - Sspec)(pq)]
//   correction  J dx = f, J the polar Jacobian of solveNr at x
//   multiplier  along x - mu dx the mismatch is exactly f - mu b + mu^2 c (the power equations
//               are quadratic in V), b = J dx, c = dx .* (J2 dx) / 2, J2 the Jacobian at the
//               correction dV = dVm e^(j dVa); mu is the root nearest zero of
//               d/dmu |f - mu b + mu^2 c|^2 / 2 = g0 + g1 mu + g2 mu^2 + g3 mu^3 with
//               g0 = -f.b, g1 = b.b + 2 f.c, g2 = -3 b.c, g3 = 2 c.c (Bernoulli's method)
//   update      x <- x - mu dx; a magnitude that turns negative becomes positive, its angle
//               turned by pi
//
// The iteration around the step (convergence, reactive limits, failures) is solveNewton's.

#include "power_flow/iwamoto_solver.h"

#include <cmath>
#include <utility>

#include "common/console.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/newton_iteration.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/power_mismatch.h"

namespace tarvik {

namespace {

// Terms of Bernoulli's recurrence for the multiplier.
constexpr std::size_t kBernoulliTerms = 24;

// Added to every entry of the voltage correction, so that the Jacobian at it is defined where a
// bus has no correction.
constexpr double kCorrectionOffset = 1e-20;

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
    dV[i] = phasor(dVm[i], dVa[i]) + kCorrectionOffset;
    dVabs[i] = std::abs(dV[i]);
  }
}

class Iwamoto : public PolarIterate {
 public:
  static constexpr NewtonTraits kTraits{.solver = SolverType::IWAMOTO};

  using PolarIterate::PolarIterate;

  double start(const NumericPowerFlowResults& results) {
    const double error = startAt(results.V);
    dV_.set_size(island_.nbus);
    dVabs_.set_size(island_.nbus);
    J_.setPattern(island_.Ybus, pq_, pvpq_);
    J2_.setPattern(island_.Ybus, pq_, pvpq_);
    return error;
  }

  NewtonStep step(std::size_t /*pass*/, double& error) {
    if (verbose_) ConsoleText() << "NRI::begin iteration " << std::endl;
    J_.update(island_.Ybus, V_, Vm_);
    // The loads' second-order term, conj(Y0) dVm^2, stays out of J2: it only tunes the multiplier.
    J_.subtractVoltageDependentInjections(island_.I0, island_.Y0, Vm_);
    if (!system_.solve(J_, m_.f, dx_)) return NewtonStep::Unsolved;
    unpackStep(dx_, dVa_, dVm_, pq_, pvpq_);

    correctionVoltage(dVa_, dVm_, dV_, dVabs_);
    J2_.update(island_.Ybus, dV_, dVabs_);
    multiply(J_, dx_, b_);
    multiply(J2_, dx_, J2dx_);
    c_ = 0.5 * dx_ % J2dx_;
    const double mu = multiplierFromTerms(m_.f, b_, c_);

    Vm_ -= mu * dVm_;
    Va_ -= mu * dVa_;
    for (arma::uword i = 0; i < island_.nbus; ++i) {
      // A negative magnitude turns into a positive one with the angle turned by pi.
      V_[i] = phasor(Vm_[i], Va_[i]);
      Vm_[i] = std::abs(V_[i]);
      Va_[i] = std::arg(V_[i]);
    }
    error = measure();
    if (verbose_) ConsoleText() << "NRI::error: " << error << std::endl;
    return NewtonStep::Taken;
  }

  double afterBusSwitch(bool moved) {
    const double error = measureSpecified(moved);
    J_.setPattern(island_.Ybus, pq_, pvpq_);
    J2_.setPattern(island_.Ybus, pq_, pvpq_);
    system_.newPattern();
    return error;
  }

  bool diverged() const { return !V_.is_finite(); }

  void report(const NumericPowerFlowResults& results) const {
    if (verbose_) ConsoleText() << "NRI:: done! error: " << results.norm_f << std::endl;
  }

 private:
  arma::cx_vec dV_;
  arma::vec dVabs_;
  AcJacobian J_;
  AcJacobian J2_;  // at the correction: the second-order term
  NewtonLinearSystem system_;
  arma::vec dx_, b_, J2dx_, c_;
};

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

NumericPowerFlowResults NRI(NewtonIsland island, arma::uvec pv, arma::uvec pq, const NewtonSettings& settings) {
  Iwamoto method(island, pv, pq, settings);
  return solveNewton(method, island, settings);
}

}  // namespace tarvik
