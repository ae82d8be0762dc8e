/*
 * Checks the Iwamoto power flow from the inside out: the cubic root finder against known roots,
 * the step multiplier on a Newton step put together by hand, then whole solves at their edge
 * cases. A first solve to 1e-12 supplies the solved voltages that the multiplier test disturbs and
 * the edge test restarts from.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "grid_fixtures.h"
#include "newton_fixtures.h"
#include "power_flow/ac_jacobian.h"
#include "power_flow/iwamoto_solver.h"
#include "power_flow/power_flow_equations.h"
#include "solver_fixtures.h"

namespace tarvik {

namespace {

using testing::TestGrid;

NumericPowerFlowResults runIwamoto(const TestGrid& g, double tolerance, std::size_t max_iter) {
  const QLimits none{arma::vec(g.nbus(), arma::fill::zeros), arma::vec(g.nbus(), arma::fill::zeros)};
  return NRI(testing::newtonIsland(g, none), g.pv, g.pq, testing::newtonSettings(tolerance, max_iter));
}

}  // namespace

TEST(BernoulliRoot, SmallestRootOfTheCubic) {
  struct Case {
    double g0, g1, g2, g3, root;
  };
  // Coefficients run from the constant term upwards. With g2 = g3 = 0 the cubic is a line with
  // root -g0 / g1, so the second case gives 2 / 1 = 2.
  const Case cases[] = {
      {-1.0, 1.0, 0.0, 0.0, 1.0},
      {-2.0, 1.0, 0.0, 0.0, 2.0},
      {-3.0, 8.5, -5.5, 1.0, 0.5},  // (mu - 0.5)(mu - 2)(mu - 3)
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(bernoulliRoot(c.g0, c.g1, c.g2, c.g3, 24), c.root, 1e-9) << c.root;
  }
}

TEST(IwamotoMultiplier, NearOneCloseToTheSolution) {
  // Close to the solution the power equations are nearly linear along the Newton step.
  TestGrid g = testing::ieee14();
  const NumericPowerFlowResults solved = runIwamoto(g, 1e-12, 20);
  ASSERT_TRUE(solved.converged);
  arma::cx_vec V = solved.V;
  // Only PQ magnitudes move, by 0.1 %, so set points and angles stay solved and the mismatch is
  // small but not zero.
  V(g.pq) *= 1.001;
  const arma::uvec pvpq = arma::join_cols(g.pv, g.pq);
  const arma::vec f = calcFx(calcPower(g.admittances.Ybus, V), g.Sbus, pvpq, g.pq);
  const arma::sp_mat J = buildJacobian(g.admittances.Ybus, V, arma::abs(V), g.pq, pvpq);
  const arma::vec dx = arma::spsolve(J, f);
  arma::vec dVa(14, arma::fill::zeros), dVm(14, arma::fill::zeros);
  unpackStep(dx, dVa, dVm, g.pq, pvpq);
  arma::cx_vec dV(14);
  // The 1e-20 keeps the entry of a bus without a magnitude step, such as the slack, from being
  // exactly zero.
  for (arma::uword i = 0; i < 14; ++i) dV[i] = std::polar(1.0, dVa[i]) * dVm[i] + 1e-20;
  const double mu = iwamotoMultiplier(g.admittances.Ybus, J, f, dV, dx, pvpq, g.pq);
  EXPECT_NEAR(mu, 1.0, 1e-2);
}

TEST(SolveIwamoto, StartAndTrivialEdges) {
  const TestGrid g = testing::ieee14();
  TestGrid solved = g;
  solved.V0 = runIwamoto(g, 1e-12, 20).V;
  const NumericPowerFlowResults at_solution = runIwamoto(solved, 1e-6, 20);
  EXPECT_TRUE(at_solution.converged);
  EXPECT_EQ(at_solution.iterations, 0u);
  EXPECT_EQ(at_solution.solver, SolverType::IWAMOTO);

  const NumericPowerFlowResults none = runIwamoto(g, 1e-6, 0);
  EXPECT_FALSE(none.converged);
  EXPECT_GT(none.norm_f, 0.1);

  TestGrid slack_only = testing::twoBus();
  // With both buses slack there are no unknowns: the error is exactly zero and Scalc repeats the
  // specified injections.
  slack_only.vd = {0, 1};
  slack_only.pq.reset();
  const NumericPowerFlowResults trivial = runIwamoto(slack_only, 1e-6, 10);
  EXPECT_TRUE(trivial.converged);
  EXPECT_EQ(trivial.norm_f, 0.0);
  EXPECT_EQ(trivial.solver, SolverType::IWAMOTO);
  EXPECT_TRUE(arma::all(trivial.Scalc == slack_only.Sbus));
}

}  // namespace tarvik
