#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "../power_flow/grid_fixtures.h"
#include "analyses/cpf_predictor_corrector.h"
#include "power_flow/ac_jacobian.h"

namespace tarvik {

namespace {

using testing::TestGrid;

arma::cx_vec polar(const arma::vec& Vm, const arma::vec& Va) {
  return arma::cx_vec(Vm % arma::cos(Va), Vm % arma::sin(Va));
}

// The power rows of the corrector's mismatch, [Re mis(pvpq); Im mis(pq)] with
// mis = V .* conj(Ybus V - I0) - Sbus, the current I0 injected as a phasor.
arma::vec powerMismatch(const TestGrid& grid, const arma::cx_vec& I0, const arma::cx_vec& Sbus,
                        const arma::cx_vec& V, const arma::uvec& pvpq) {
  const arma::cx_vec mis = V % arma::conj(grid.admittances.Ybus * V - I0) - Sbus;
  arma::vec f(pvpq.n_elem + grid.pq.n_elem);
  for (arma::uword i = 0; i < pvpq.n_elem; ++i) f[i] = mis[pvpq[i]].real();
  for (arma::uword i = 0; i < grid.pq.n_elem; ++i) f[pvpq.n_elem + i] = mis[grid.pq[i]].imag();
  return f;
}

// Constant-current injections at PQ buses and at a PV bus, of the size of the loads.
arma::cx_vec currentInjections(const TestGrid& grid) {
  arma::cx_vec I0(grid.nbus(), arma::fill::zeros);
  I0[grid.pq[0]] = {-0.4, 0.3};
  I0[grid.pq[2]] = {0.2, -0.5};
  I0[grid.pq[5]] = {-0.6, -0.2};
  I0[grid.pv[0]] = {-0.3, 0.1};
  return I0;
}

}  // namespace

TEST(CpfExtendedSystem, WithConstantCurrentInjectionsEqualsCentralDifferences) {
  const TestGrid grid = testing::ieee14();
  const arma::uvec pvpq = arma::join_cols(grid.pv, grid.pq);
  const arma::uword N = pvpq.n_elem + grid.pq.n_elem;
  arma::vec Vm(grid.nbus()), Va(grid.nbus());
  for (arma::uword b = 0; b < grid.nbus(); ++b) {
    Vm[b] = 0.97 + 0.01 * static_cast<double>(b % 5);
    Va[b] = -0.02 * static_cast<double>(b) + 0.01 * std::sin(static_cast<double>(b));
  }
  const arma::cx_vec I0 = currentInjections(grid);

  arma::mat expected(N, N);
  const double h = 1e-6;
  for (arma::uword j = 0; j < N; ++j) {
    arma::vec f[2];
    for (int side = 0; side < 2; ++side) {
      arma::vec vm = Vm, va = Va;
      const double shift = side == 0 ? h : -h;
      if (j < pvpq.n_elem) {
        va[pvpq[j]] += shift;
      } else {
        vm[grid.pq[j - pvpq.n_elem]] += shift;
      }
      f[side] = powerMismatch(grid, I0, grid.Sbus, polar(vm, va), pvpq);
    }
    expected.col(j) = (f[0] - f[1]) / (2.0 * h);
  }

  const arma::cx_vec V = polar(Vm, Va);
  const arma::vec dF_dlambda = arma::linspace(-0.5, 0.5, N);
  const arma::vec dP_dx(N, arma::fill::zeros);
  const CpfExtendedSystem::Border border{.dF_dlambda = dF_dlambda, .dP_dx = dP_dx, .dP_dlambda = 1.0};
  CpfExtendedSystem system;
  ASSERT_TRUE(system.factorise(grid.admittances.Ybus, V, Vm, grid.pv, grid.pq, border, &I0));
  const arma::mat M(system.matrix());
  const arma::mat J = M.submat(0, 0, N - 1, N - 1);
  EXPECT_LT(arma::abs(J - expected).max() / arma::abs(expected).max(), 1e-6);
  // The last column and row stay what the parametrisation and the transfer give.
  EXPECT_EQ(arma::abs(M.col(N).head(N) - dF_dlambda).max(), 0.0);
  EXPECT_EQ(M(N, N), 1.0);
  // The injections move those entries by far more than the differences' error; without them the
  // block is the power-flow Jacobian.
  const arma::mat plain(buildJacobian(grid.admittances.Ybus, V, Vm, grid.pq, pvpq));
  EXPECT_GT(arma::abs(J - plain).max(), 0.2);
  ASSERT_TRUE(system.factorise(grid.admittances.Ybus, V, Vm, grid.pv, grid.pq, border));
  EXPECT_EQ(arma::abs(arma::mat(system.matrix()).submat(0, 0, N - 1, N - 1) - plain).max(), 0.0);
}

TEST(CpfCorrector, ConstantCurrentInjectionsKeepTheConvergenceQuadratic) {
  // The natural parametrisation holds lambda at lprev + step: the corrector solves the power flow
  // of the scaled loads with the currents I0. Newton with their derivatives reaches 1e-12 in a
  // few steps (left out, it converges linearly).
  const TestGrid grid = testing::ieee14();
  const arma::cx_vec I0 = currentInjections(grid);
  const arma::cx_vec Sxfr = 0.2 * grid.Sbus;
  const double lmbda_prev = 0.0;
  const double step = 0.5;
  const arma::vec z(2 * grid.nbus() + 1, arma::fill::zeros);
  CpfExtendedSystem system;
  const CpfCorrectorResult r = cpfCorrector(system, {.Ybus = grid.admittances.Ybus,
                                                     .I0 = I0,
                                                     .Sbus = grid.Sbus,
                                                     .Sxfr = Sxfr,
                                                     .pv = grid.pv,
                                                     .pq = grid.pq,
                                                     .V0 = grid.V0,
                                                     .lmbda0 = lmbda_prev + step,
                                                     .Vprev = grid.V0,
                                                     .lmbda_prev = lmbda_prev,
                                                     .z = z,
                                                     .step = step,
                                                     .parametrization = CpfParametrization::Natural,
                                                     .tol = 1e-12,
                                                     .max_it = 20,
                                                     .verbose = false});
  ASSERT_TRUE(r.converged) << r.error;
  EXPECT_LE(r.iterations, 6);
  EXPECT_DOUBLE_EQ(r.lmbda, 0.5);
  const arma::uvec pvpq = arma::join_cols(grid.pv, grid.pq);
  EXPECT_LT(arma::abs(powerMismatch(grid, I0, grid.Sbus + 0.5 * Sxfr, r.V, pvpq)).max(), 1e-12);
  // The slack and the PV buses keep their magnitudes.
  const arma::uvec held = arma::join_cols(grid.vd, grid.pv);
  for (const arma::uword b : held) EXPECT_DOUBLE_EQ(std::abs(r.V[b]), std::abs(grid.V0[b]));
}

}  // namespace tarvik
