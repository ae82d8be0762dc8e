// Predictor and corrector of the continuation power flow on the extended system of
// cpf_predictor_corrector.h, x = [Va(pvpq); Vm(pq); lambda], F(x) = [Re mis(pvpq); Im mis(pq); P]:
//   predictor  [J dF/dl; dP/dx dP/dl] t = e_last,  z = t / |t|,  x0 = x + step z
//   corrector  [J dF/dl; dP/dx dP/dl] dx = F(x),  x <- x - dx,  until |F|_inf < tol, J with the
//              derivatives of the constant-current injections -V conj(I0) of the mismatch
// with e_last = [0 ... 0 1] and dP/dx, dP/dl of the parametrisation at x (for the pseudo arc length
// the previous tangent, so the new one keeps the direction of the trace). Angle differences are
// taken modulo a whole turn.
#include "analyses/cpf_predictor_corrector.h"

#include <cmath>

#include "common/console.h"
#include "numeric/sparse_helpers.h"
#include "power_flow/compressed_column.h"
#include "power_flow/power_mismatch.h"

namespace tarvik {

namespace {

using Polar = CpfPolar;

// x - xp over the state components: angles at pvpq, magnitudes at pq, then lambda. An angle
// difference is taken modulo a whole turn (in [-pi, pi]), so a bus whose angle passes +-180
// degrees between the two points moves by its small step, not by a turn.
void stateDifference(const Polar& x, double lmbda, const Polar& xp, double lmbda_prev, const arma::uvec& pq,
                     const arma::uvec& pvpq, arma::vec& d) {
  d.set_size(pvpq.n_elem + pq.n_elem + 1);
  for (arma::uword i = 0; i < pvpq.n_elem; ++i) {
    const double step = x.Va[pvpq[i]] - xp.Va[pvpq[i]];
    d[i] = std::abs(step) <= M_PI ? step : std::remainder(step, 2.0 * M_PI);
  }
  for (arma::uword i = 0; i < pq.n_elem; ++i) d[pvpq.n_elem + i] = x.Vm[pq[i]] - xp.Vm[pq[i]];
  d[d.n_elem - 1] = lmbda - lmbda_prev;
}

// zr . d, zr being the tangent reduced to the state components: [z(pvpq); z(nb + pq); z(2 nb)].
double reducedTangentDot(const arma::vec& z, const arma::uvec& pq, const arma::uvec& pvpq, const arma::vec& d) {
  const arma::uword nb = (z.n_elem - 1) / 2;
  double sum = 0.0;
  for (arma::uword i = 0; i < pvpq.n_elem; ++i) sum += z[pvpq[i]] * d[i];
  for (arma::uword i = 0; i < pq.n_elem; ++i) sum += z[nb + pq[i]] * d[pvpq.n_elem + i];
  return sum + z[2 * nb] * d[d.n_elem - 1];
}

arma::vec transferDerivative(const arma::cx_vec& Sxfr, const arma::uvec& pq, const arma::uvec& pvpq) {
  arma::vec d(pvpq.n_elem + pq.n_elem);
  for (arma::uword i = 0; i < pvpq.n_elem; ++i) d[i] = -Sxfr[pvpq[i]].real();
  for (arma::uword i = 0; i < pq.n_elem; ++i) d[pvpq.n_elem + i] = -Sxfr[pq[i]].imag();
  return d;
}

arma::uvec joined(const arma::uvec& pv, const arma::uvec& pq) { return arma::join_cols(pv, pq); }

bool sameSet(const arma::uvec& a, const arma::uvec& b) {
  return a.n_elem == b.n_elem && std::equal(a.begin(), a.end(), b.begin());
}

// What the parametrisation reads: the tangent z, the point (x, lmbda), the previous point
// (xp, lmbda_prev) and the bus sets of the state.
struct ParametrizationPoints {
  const arma::vec& z;
  const Polar& x;
  double lmbda;
  const Polar& xp;
  double lmbda_prev;
  const arma::uvec& pq;
  const arma::uvec& pvpq;
};

// The residual P; d is scratch for x - xp.
double residual(CpfParametrization parametrization, double step, const ParametrizationPoints& points, arma::vec& d) {
  const auto& [z, x, lmbda, xp, lmbda_prev, pq, pvpq] = points;
  switch (parametrization) {
    case CpfParametrization::ArcLength:
      stateDifference(x, lmbda, xp, lmbda_prev, pq, pvpq, d);
      return arma::dot(d, d) - step * step;
    case CpfParametrization::PseudoArcLength:
      stateDifference(x, lmbda, xp, lmbda_prev, pq, pvpq, d);
      return reducedTangentDot(z, pq, pvpq, d) - step;
    default:
      return lmbda >= lmbda_prev ? lmbda - lmbda_prev - step : lmbda_prev - lmbda - step;
  }
}

void jacobianRow(CpfParametrization parametrization, const ParametrizationPoints& points, arma::vec& dP_dx,
                 double& dP_dlambda) {
  const auto& [z, x, lmbda, xp, lmbda_prev, pq, pvpq] = points;
  const arma::uword N = pvpq.n_elem + pq.n_elem;
  switch (parametrization) {
    case CpfParametrization::ArcLength: {
      arma::vec d;
      stateDifference(x, lmbda, xp, lmbda_prev, pq, pvpq, d);
      dP_dx = 2.0 * d.head(N);
      dP_dlambda = lmbda == lmbda_prev ? 1.0 : 2.0 * (lmbda - lmbda_prev);
      return;
    }
    case CpfParametrization::PseudoArcLength: {
      const arma::uword nb = (z.n_elem - 1) / 2;
      dP_dx.set_size(N);
      for (arma::uword i = 0; i < pvpq.n_elem; ++i) dP_dx[i] = z[pvpq[i]];
      for (arma::uword i = 0; i < pq.n_elem; ++i) dP_dx[pvpq.n_elem + i] = z[nb + pq[i]];
      dP_dlambda = z[2 * nb];
      return;
    }
    default:
      dP_dx.zeros(N);
      dP_dlambda = lmbda >= lmbda_prev ? 1.0 : -1.0;
  }
}

}  // namespace

void CpfExtendedSystem::setPattern(const arma::sp_cx_mat& Ybus, const arma::uvec& pv, const arma::uvec& pq) {
  const arma::uvec pvpq = joined(pv, pq);
  jacobian_.setPattern(Ybus, pq, pvpq);
  const arma::uword N = jacobian_.size();
  const arma::uvec& jp = jacobian_.colPtrs();
  const arma::uvec& jr = jacobian_.rowIndices();
  col_ptrs_.set_size(N + 2);
  row_indices_.set_size(jacobian_.nonZeros() + 2 * N + 1);
  jacobian_place_.set_size(jacobian_.nonZeros());
  arma::uword next = 0;
  for (arma::uword c = 0; c < N; ++c) {
    col_ptrs_[c] = next;
    for (arma::uword k = jp[c]; k < jp[c + 1]; ++k) {
      jacobian_place_[k] = next;
      row_indices_[next++] = jr[k];
    }
    row_indices_[next++] = N;  // dP/dx
  }
  col_ptrs_[N] = next;
  for (arma::uword r = 0; r <= N; ++r) row_indices_[next++] = r;  // dF/dlambda, dP/dlambda
  col_ptrs_[N + 1] = next;
  values_.zeros(next);
  pv_ = pv;
  pq_ = pq;
  ybus_nonzeros_ = Ybus.n_nonzero;
  has_pattern_ = true;
  pattern_changed_ = true;
}

bool CpfExtendedSystem::factorise(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm,
                                  const arma::uvec& pv, const arma::uvec& pq, const Border& border,
                                  const arma::cx_vec* I0) {
  if (!has_pattern_ || !sameSet(pv, pv_) || !sameSet(pq, pq_) || Ybus.n_nonzero != ybus_nonzeros_) {
    setPattern(Ybus, pv, pq);
  }
  jacobian_.update(Ybus, V, Vm);
  if (I0 != nullptr) jacobian_.subtractCurrentPhasorInjections(*I0, V, Vm);
  const arma::uword N = jacobian_.size();
  const arma::vec& jv = jacobian_.values();
  for (arma::uword k = 0; k < jv.n_elem; ++k) values_[jacobian_place_[k]] = jv[k];
  for (arma::uword c = 0; c < N; ++c) values_[col_ptrs_[c + 1] - 1] = border.dP_dx[c];
  for (arma::uword r = 0; r < N; ++r) values_[col_ptrs_[N] + r] = border.dF_dlambda[r];
  values_[col_ptrs_[N] + N] = border.dP_dlambda;
  const bool ok = pattern_changed_
                      ? lu_.factorise(N + 1, col_ptrs_.memptr(), row_indices_.memptr(), values_.memptr())
                      : lu_.refactorise(values_.memptr());
  // Until a factorisation of the pattern succeeds there is nothing to refactorise.
  if (ok) pattern_changed_ = false;
  return ok;
}

bool CpfExtendedSystem::solve(arma::vec& rhs) {
  if (rhs.n_elem != lu_.size()) return false;
  return lu_.solve(rhs.memptr());
}

arma::sp_mat CpfExtendedSystem::matrix() const {
  const arma::uword n = col_ptrs_.is_empty() ? 0 : col_ptrs_.n_elem - 1;
  return compressedColumnMatrix(n, n, col_ptrs_.memptr(), row_indices_.memptr(), values_);
}

CpfPredictorResult cpfPredictor(CpfExtendedSystem& system, const CpfPredictorInput& in) {
  const auto& [Ybus, Sxfr, pv, pq, V, lmbda, Vprev, lmbda_prev, z_in, step, parametrization, polar] = in;
  const arma::uvec pvpq = joined(pv, pq);
  const arma::uword nb = V.n_elem;
  const arma::uword N = pvpq.n_elem + pq.n_elem;
  CpfPredictorResult out;
  out.z = z_in;

  out.from = polar != nullptr ? *polar : Polar(V);
  const Polar& x = out.from;
  arma::vec dP_dx;
  double dP_dlambda = 0.0;
  if (parametrization == CpfParametrization::ArcLength) {
    const Polar xp(Vprev);
    jacobianRow(parametrization, {z_in, x, lmbda, xp, lmbda_prev, pq, pvpq}, dP_dx, dP_dlambda);
  } else {  // the previous point is not needed
    jacobianRow(parametrization, {z_in, x, lmbda, x, lmbda_prev, pq, pvpq}, dP_dx, dP_dlambda);
  }
  arma::vec t(N + 1, arma::fill::zeros);
  t[N] = 1.0;
  const arma::vec dF_dlambda = transferDerivative(Sxfr, pq, pvpq);
  const CpfExtendedSystem::Border border{.dF_dlambda = dF_dlambda, .dP_dx = dP_dx, .dP_dlambda = dP_dlambda};
  if (!system.factorise(Ybus, V, x.Vm, pv, pq, border) || !system.solve(t)) {
    out.singular = true;
    out.V0 = V;
    out.to = out.from;
    out.lmbda0 = lmbda;
    return out;
  }
  for (arma::uword i = 0; i < pvpq.n_elem; ++i) out.z[pvpq[i]] = t[i];
  for (arma::uword i = 0; i < pq.n_elem; ++i) out.z[nb + pq[i]] = t[pvpq.n_elem + i];
  out.z[2 * nb] = t[N];
  const double norm = arma::norm(out.z);
  if (norm != 0.0) out.z /= norm;

  Polar& y = out.to;
  y = x;
  for (const arma::uword b : pvpq) y.Va[b] += step * out.z[b];
  for (const arma::uword b : pq) y.Vm[b] += step * out.z[nb + b];
  out.V0 = V;  // buses outside pvpq keep their voltage
  for (const arma::uword b : pvpq) {
    if (y.Vm[b] < 0.0) {  // the same voltage with a positive magnitude
      y.Vm[b] = -y.Vm[b];
      y.Va[b] += M_PI;
    }
    out.V0[b] = phasor(y.Vm[b], y.Va[b]);
  }
  out.lmbda0 = lmbda + step * out.z[2 * nb];
  return out;
}

CpfCorrectorResult cpfCorrector(CpfExtendedSystem& system, const CpfCorrectorInput& in) {
  const auto& [Ybus, I0, Sbus, Sxfr, pv, pq, V0, lmbda0, Vprev, lmbda_prev, z, step, parametrization, tol, max_it,
               verbose, polar0, polar_prev] = in;
  const arma::uvec pvpq = joined(pv, pq);
  const arma::uword npvpq = pvpq.n_elem;
  const arma::uword N = npvpq + pq.n_elem;
  CpfCorrectorResult out;
  out.V = V0;
  out.lmbda = lmbda0;
  // The polar form is kept along the iterations instead of being taken from V each time; a
  // magnitude driven negative is stored as its absolute value with the angle turned by pi, the
  // polar form of the same voltage.
  out.polar = polar0 != nullptr ? *polar0 : Polar(out.V);
  Polar& x = out.polar;
  const Polar computed_prev = polar_prev != nullptr ? Polar() : Polar(Vprev);
  const Polar& xp = polar_prev != nullptr ? *polar_prev : computed_prev;
  arma::vec F(N + 1);
  arma::vec d;
  arma::cx_vec I;

  // One mismatch for every evaluation: the constant-current injections always take part. (The
  // members of the input are captured by name: not every compiler captures structured bindings.)
  const auto evaluate = [&, &Ybus = Ybus, &I0 = I0, &Sbus = Sbus, &Sxfr = Sxfr, &pq = pq, &z = z,
                         &lmbda_prev = lmbda_prev, &step = step, &parametrization = parametrization,
                         &tol = tol]() {
    multiplyInto(Ybus, out.V, I);
    out.S = out.V % arma::conj(I - I0);
    for (arma::uword i = 0; i < npvpq; ++i) {
      const arma::uword b = pvpq[i];
      F[i] = (out.S[b] - Sbus[b] - out.lmbda * Sxfr[b]).real();
    }
    for (arma::uword i = 0; i < pq.n_elem; ++i) {
      const arma::uword b = pq[i];
      F[npvpq + i] = (out.S[b] - Sbus[b] - out.lmbda * Sxfr[b]).imag();
    }
    F[N] = residual(parametrization, step, {z, x, out.lmbda, xp, lmbda_prev, pq, pvpq}, d);
    out.error = arma::norm(F, "inf");
    out.converged = out.error < tol;
  };
  evaluate();

  const arma::vec dF_dlambda = transferDerivative(Sxfr, pq, pvpq);
  arma::vec dP_dx;
  double dP_dlambda = 0.0;
  arma::vec dx(N + 1);
  while (!out.converged && static_cast<uint32_t>(out.iterations) < max_it) {
    ++out.iterations;
    jacobianRow(parametrization, {z, x, out.lmbda, xp, lmbda_prev, pq, pvpq}, dP_dx, dP_dlambda);
    dx = F;
    const CpfExtendedSystem::Border border{.dF_dlambda = dF_dlambda, .dP_dx = dP_dx, .dP_dlambda = dP_dlambda};
    if (!system.factorise(Ybus, out.V, x.Vm, pv, pq, border, &I0) || !system.solve(dx)) {
      if (verbose) ConsoleText() << "Singular system in Cpf" << std::endl;
      out.converged = false;
      return out;
    }
    for (arma::uword i = 0; i < npvpq; ++i) x.Va[pvpq[i]] -= dx[i];
    for (arma::uword i = 0; i < pq.n_elem; ++i) x.Vm[pq[i]] -= dx[npvpq + i];
    out.lmbda -= dx[N];
    for (const arma::uword b : pvpq) {
      if (x.Vm[b] < 0.0) {
        x.Vm[b] = -x.Vm[b];
        x.Va[b] += M_PI;
      }
      out.V[b] = phasor(x.Vm[b], x.Va[b]);
    }
    evaluate();
  }
  return out;
}

}  // namespace tarvik
