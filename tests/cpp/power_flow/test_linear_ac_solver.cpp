/*
 * Checks the linear AC power flow and the sparse block helpers. The solver is compared with a
 * tightly converged Newton-Raphson solve on two buses, where the linear answer can be worked out
 * by hand, and then checked for kept set points and a slack-only island. The helpers are compared
 * with dense matrices, entry by entry and without tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "grid_fixtures.h"
#include "newton_fixtures.h"
#include "power_flow/linear_ac_solver.h"
#include "power_flow/nr_solver.h"
#include "power_flow/sparse_blocks.h"
#include "solver_fixtures.h"

namespace tarvik {

namespace {

using testing::TestGrid;

NumericPowerFlowResults runLinearAc(const TestGrid& g, double tolerance = 1e-6) {
  const testing::SeriesAdmittances split = testing::seriesAdmittances(g);
  return solveLinearAc(testing::solverIsland(g, testing::busClasses(g)), split.Yseries, tolerance);
}

}  // namespace

TEST(SolveLinearAc, ReactiveLoadLowersTheMagnitudeAsNewtonRaphsonDoes) {
  // Slack 1∠0, lossless x = 0.1, load 0.5 + j0.2: NR gives |V1| = 0.9782; the linear model's
  // magnitude deviation is -0.02, so |V1| = 1 + dV = 0.98 (1 - dV would be 1.02).
  const TestGrid g = testing::twoBus();
  const QLimits none{arma::vec(2, arma::fill::zeros), arma::vec(2, arma::fill::zeros)};
  NewtonWorkspace workspace;
  const NumericPowerFlowResults nr = solveNr(testing::newtonIsland(g, none), g.pv, g.pq, testing::newtonSettings(1e-10, 20),
                                             testing::stepSearch(1.0, 0.5, 20), workspace);
  ASSERT_TRUE(nr.converged);
  ASSERT_NEAR(std::abs(nr.V[1]), 0.9782, 1e-4);

  const NumericPowerFlowResults linear = runLinearAc(g);
  EXPECT_EQ(linear.solver, SolverType::LACPF);
  EXPECT_EQ(linear.iterations, 0u);
  // The line's susceptance is 1 / 0.1 = 10, so the load moves the magnitude by -0.2 / 10 = -0.02
  // and the angle by -0.5 / 10 = -0.05.
  EXPECT_NEAR(std::abs(linear.V[1]), 0.98, 1e-12);
  EXPECT_NEAR(std::arg(linear.V[1]), -0.05, 1e-12);
  EXPECT_LT(std::abs(std::abs(linear.V[1]) - std::abs(nr.V[1])), 0.003);
  // An approximation: finite error, converged only under a loose tolerance.
  EXPECT_FALSE(linear.converged);
  EXPECT_TRUE(std::isfinite(linear.norm_f));
  // At 0.98 and -0.05 rad the line delivers about 0.490 + j0.184 of the 0.5 + j0.2 load. The
  // mismatch of up to 0.016 fails the default tolerance of 1e-6 but passes 0.1.
  EXPECT_TRUE(runLinearAc(g, 0.1).converged);
}

TEST(SolveLinearAc, KeepsTheSetPoints) {
  const TestGrid g = testing::ieee14();
  const NumericPowerFlowResults results = runLinearAc(g);
  // The slack voltage must come back unchanged, while PV magnitudes may differ by rounding.
  EXPECT_EQ(results.V[0], g.V0[0]);
  for (const arma::uword b : g.pv) EXPECT_NEAR(std::abs(results.V[b]), std::abs(g.V0[b]), 1e-14);
  EXPECT_TRUE(results.V.is_finite());
}

TEST(SolveLinearAc, SlackOnlyIsland) {
  TestGrid g = testing::twoBus();
  g.vd = {0, 1};
  g.pq.reset();
  const NumericPowerFlowResults results = runLinearAc(g);
  EXPECT_TRUE(results.converged);
  EXPECT_EQ(results.norm_f, 0.0);
  EXPECT_TRUE(arma::all(results.V == g.V0));
}

TEST(SparseBlocks, ExtractSubmatrixFollowsTheListedOrder) {
  const arma::mat dense = {{1, 2, 0}, {0, 5, 6}, {7, 0, 9}};
  const arma::sp_mat A(dense);
  const arma::uvec rows = {2, 0};
  // Neither list is ascending, so S is {{9, 7, 0}, {0, 1, 2}}. In its second column the entries of
  // A's rows 0 and 2 swap places, which a plain copy in stored order would leave unsorted.
  const arma::uvec cols = {2, 0, 1};
  const arma::sp_mat S = extractSubmatrix(A, rows, cols);
  EXPECT_TRUE(arma::approx_equal(arma::mat(S), arma::mat(dense(rows, cols)), "absdiff", 0.0));
  // Rows sorted within columns, so Armadillo's own operations read it correctly.
  EXPECT_EQ(S(0, 0), 9.0);
  EXPECT_EQ(S(1, 0), 0.0);
  EXPECT_EQ(arma::accu(S * arma::vec{1, 1, 1}), 7.0 + 9.0 + 1.0 + 2.0);
  // Row 3 is one past the last row of A.
  EXPECT_THROW(extractSubmatrix(A, arma::uvec{3}, cols), std::out_of_range);
}

TEST(SparseBlocks, StackBlocks) {
  const arma::sp_mat A11(arma::mat{{1, 0}, {0, 2}});
  const arma::sp_mat A12(arma::mat(arma::vec{3, 0}));
  const arma::sp_mat A21(arma::mat{{0, 4}});
  const arma::sp_mat A22(arma::mat(1, 1, arma::fill::value(5.0)));
  const arma::mat expected = {{1, 0, 3}, {0, 2, 0}, {0, 4, 5}};
  EXPECT_TRUE(arma::approx_equal(arma::mat(stackBlocks(A11, A12, A21, A22)), expected, "absdiff", 0.0));
  // A21 has one row and cannot stand beside the two rows of A11.
  EXPECT_THROW(stackBlocks(A11, A21, A21, A22), std::invalid_argument);
}

}  // namespace tarvik
