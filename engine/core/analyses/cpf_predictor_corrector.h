#pragma once

#include <armadillo>
#include <cstdint>

#include "analyses/continuation_power_flow_options.h"
#include "power_flow/ac_jacobian.h"
#include "run/sparse_lu.h"

namespace tarvik {

// The extended power-flow system of one island along a continuation curve. With pvpq = [pv; pq]
// and N = |pv| + 2 |pq|, the state of a point (V, lambda) is
//   x = [Va(pvpq); Vm(pq); lambda]
// and its extended mismatch, with S = V o conj(Ybus V - I0) and mis = S - Sbus - lambda Sxfr,
//   F = [Re mis(pvpq); Im mis(pq); P]
// where P is the residual of the parametrisation against the previous point (Vprev, lprev):
//   Natural          P = |lambda - lprev| - step
//   ArcLength        P = |x - xp|^2 - step^2
//   PseudoArcLength  P = zr . (x - xp) - step
// zr being the tangent z reduced to the components of x. The tangent z has 2 nb + 1 entries: the
// angle of bus i at i, its magnitude at nb + i, lambda last. The extended matrix is
//   [ J       dF/dlambda ]     J the polar power-flow Jacobian, dF/dlambda = -[Re Sxfr(pvpq);
//   [ dP/dx   dP/dlambda ]     Im Sxfr(pq)]
// where the corrector's J takes the constant-current injections as well: its diagonal entries
// lose j V conj(I0) in the angle columns and V conj(I0) / Vm in the magnitude columns (the
// predictor's J leaves them out).
// kept on one pattern while the bus sets hold: the Jacobian's pattern, a full last row and a full
// last column, stored zeros included, so every iteration only refactorises.
class CpfExtendedSystem {
 public:
  // The last column and the last row of the matrix: dF/dlambda (N entries), then dP/dx (N entries)
  // and dP/dlambda.
  struct Border {
    const arma::vec& dF_dlambda;
    const arma::vec& dP_dx;
    double dP_dlambda = 0.0;
  };

  // Fills the matrix at V (of magnitudes Vm) for the sets pv and pq, bordered by `border`, and
  // factorises it; false when it is singular. I0, when given, is the current injected at each bus,
  // S = V .* conj(Ybus V - I0).
  bool factorise(const arma::sp_cx_mat& Ybus, const arma::cx_vec& V, const arma::vec& Vm, const arma::uvec& pv,
                 const arma::uvec& pq, const Border& border, const arma::cx_vec* I0 = nullptr);
  // Solves in place; false when nothing is factorised or the solution is not finite.
  bool solve(arma::vec& rhs);
  // The last matrix filled, as an Armadillo matrix (stored zeros kept).
  arma::sp_mat matrix() const;

 private:
  void setPattern(const arma::sp_cx_mat& Ybus, const arma::uvec& pv, const arma::uvec& pq);

  AcJacobian jacobian_;
  arma::uvec pv_;
  arma::uvec pq_;
  arma::uword ybus_nonzeros_ = 0;
  bool has_pattern_ = false;
  bool pattern_changed_ = true;
  arma::uvec col_ptrs_;
  arma::uvec row_indices_;
  arma::vec values_;
  arma::uvec jacobian_place_;  // position of each Jacobian entry in values_
  RealSparseLu lu_;
};

// A point's voltages in polar form: angle and magnitude per bus. The predictor and the corrector
// hand it on with their voltages, so a trace takes angles and magnitudes of each point once.
struct CpfPolar {
  arma::vec Va;
  arma::vec Vm;
  CpfPolar() = default;
  explicit CpfPolar(const arma::cx_vec& V) : Va(arma::arg(V)), Vm(arma::abs(V)) {}
};

struct CpfPredictorResult {
  arma::cx_vec V0;
  double lmbda0 = 1.0;
  arma::vec z;    // the new tangent, of unit length
  CpfPolar from;  // the point predicted from (V)
  CpfPolar to;    // the predicted point (V0)
  bool singular = false;  // the tangent system did not solve: V0 is V and lmbda0 is lmbda
};

struct CpfCorrectorResult {
  arma::cx_vec V;
  CpfPolar polar;  // of V
  arma::cx_vec S;  // computed bus powers, per unit
  bool converged = false;
  int32_t iterations = 0;
  double lmbda = 0.0;
  double error = 0.0;  // the last extended mismatch norm
};

// The point a tangent is taken at and the step along it.
struct CpfPredictorInput {
  const arma::sp_cx_mat& Ybus;
  const arma::cx_vec& Sxfr;  // the transfer direction, Sbus_target - Sbus_base
  const arma::uvec& pv;
  const arma::uvec& pq;
  const arma::cx_vec& V;  // the point (V, lmbda) predicted from
  double lmbda;
  const arma::cx_vec& Vprev;  // the point before it (read by the arc length)
  double lmbda_prev;
  const arma::vec& z;  // the previous tangent
  double step;
  CpfParametrization parametrization;
  const CpfPolar* polar = nullptr;  // the polar form of V, when known
};

// Tangent at (V, lambda), its extra row from z (the previous tangent), and a step along it. On a
// singular system: "singular system at the predictor step" on the console, V0 = V, lambda0 =
// lambda and z = the previous tangent.
CpfPredictorResult cpfPredictor(CpfExtendedSystem& system, const CpfPredictorInput& in);

// The point a corrector starts from, the system it solves and when it stops.
struct CpfCorrectorInput {
  const arma::sp_cx_mat& Ybus;
  const arma::cx_vec& I0;
  const arma::cx_vec& Sbus;
  const arma::cx_vec& Sxfr;
  const arma::uvec& pv;
  const arma::uvec& pq;
  const arma::cx_vec& V0;  // the start point (V0, lmbda0), a prediction
  double lmbda0;
  const arma::cx_vec& Vprev;  // the previous point of the trace, which the parametrisation measures from
  double lmbda_prev;
  const arma::vec& z;  // the tangent of the prediction
  double step;
  CpfParametrization parametrization;
  double tol;
  uint32_t max_it;
  bool verbose;
  const CpfPolar* polar0 = nullptr;      // the polar form of V0, when known
  const CpfPolar* polar_prev = nullptr;  // the polar form of Vprev, when known
};

// Newton iterations on the extended system from (V0, lambda0) until the mismatch norm is below
// tol, at most max_it times.
CpfCorrectorResult cpfCorrector(CpfExtendedSystem& system, const CpfCorrectorInput& in);

}  // namespace tarvik
