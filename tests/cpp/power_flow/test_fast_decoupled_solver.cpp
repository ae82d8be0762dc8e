/*
 * Runs the fast decoupled power flow on small grids and checks its solutions and its edges: a
 * start already solved, no iterations allowed, nothing to solve. runFd derives the bus classes and
 * both matrices from the grid on each call, so a test edits the grid first and then solves.
 * Solutions are judged mainly by recomputing bus powers from the returned voltages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "grid_fixtures.h"
#include "numeric/fast_decoupled_matrices.h"
#include "power_flow/fast_decoupled_solver.h"
#include "power_flow/power_flow_equations.h"
#include "solver_fixtures.h"

namespace tarvik {

namespace {

using testing::TestGrid;

NumericPowerFlowResults runFd(const TestGrid& g, double tolerance, std::size_t max_iter) {
  const BranchData branches = testing::branchData(g);
  const arma::uvec no_slack = testing::noSlack(g);
  // B1 is built for the buses without the slack and B2 for the PQ buses, so both sizes follow the
  // bus lists of the grid.
  const FastDecoupledMatrices m =
      buildFastDecoupledMatrices(branches.getActiveConnectivity(), branches, no_slack, g.pq);
  return solveFastDecoupled(testing::solverIsland(g, testing::busClasses(g)), m.B1, m.B2, tolerance, max_iter);
}

}  // namespace

TEST(SolveFastDecoupled, ZipLoadsAtTheSolvedMagnitudes) {
  TestGrid g = testing::ieee14();
  g.I0[9] = arma::cx_double(-0.05, -0.02);
  g.Y0[12] = arma::cx_double(-0.03, 0.01);
  const NumericPowerFlowResults results = runFd(g, 1e-10, 100);
  ASSERT_TRUE(results.converged);
  const arma::vec Vm = arma::abs(results.V);
  // The current part scales with the magnitude and the admittance part with its square. Taking the
  // solved magnitudes makes the check fail if the solver kept these loads at their start values.
  const arma::cx_vec specified = g.Sbus + arma::conj(g.I0) % Vm + arma::conj(g.Y0) % (Vm % Vm);
  const arma::cx_vec mismatch = calcPower(g.admittances.Ybus, results.V) - specified;
  const arma::uvec no_slack = testing::noSlack(g);
  EXPECT_LT(arma::abs(arma::real(mismatch(no_slack))).max(), 1e-9);
  // Reactive power is checked at PQ buses only, because at PV buses it is an outcome of the held
  // magnitude.
  EXPECT_LT(arma::abs(arma::imag(mismatch(g.pq))).max(), 1e-9);
}

TEST(SolveFastDecoupled, StartAndLimitEdges) {
  const TestGrid g = testing::ieee14();
  // Starting at the solution: converged without iterating, with the start mismatch reported.
  TestGrid solved = g;
  solved.V0 = runFd(g, 1e-10, 100).V;
  const NumericPowerFlowResults at_solution = runFd(solved, 1e-6, 100);
  EXPECT_TRUE(at_solution.converged);
  EXPECT_EQ(at_solution.iterations, 0u);
  EXPECT_LT(at_solution.norm_f, 1e-9);
  EXPECT_EQ(at_solution.solver, SolverType::FD);

  // No iterations allowed: a failure with the start mismatch, never a zero error.
  const NumericPowerFlowResults none = runFd(g, 1e-6, 0);
  EXPECT_FALSE(none.converged);
  EXPECT_EQ(none.iterations, 0u);
  EXPECT_EQ(none.solver, SolverType::FD);
  EXPECT_GT(none.norm_f, 0.1);

  // A tolerance met exactly is not met.
  const NumericPowerFlowResults exact = runFd(g, none.norm_f, 0);
  // The limit equals the start mismatch of the previous run, so only a strict less-than test
  // reports failure here.
  EXPECT_FALSE(exact.converged);
}

TEST(SolveFastDecoupled, SlackOnlyIsland) {
  TestGrid g = testing::twoBus();
  g.vd = {0, 1};
  // Bus 1 is now a slack bus and must leave the PQ list, which leaves no unknowns and empty
  // matrices.
  g.pq.reset();
  const NumericPowerFlowResults results = runFd(g, 1e-6, 10);
  EXPECT_TRUE(results.converged);
  EXPECT_EQ(results.norm_f, 0.0);
  EXPECT_EQ(results.iterations, 0u);
  EXPECT_EQ(results.solver, SolverType::FD);
  EXPECT_TRUE(arma::all(results.Scalc == g.Sbus));
}

TEST(SolveFastDecoupled, NoPqBuses) {
  // Only angles to solve: B2 is empty and the magnitude half-iterations do nothing.
  TestGrid g = testing::twoBus();
  g.pv = {1};
  g.pq.reset();
  g.Sbus[1] = arma::cx_double(-0.5, 0.0);
  const NumericPowerFlowResults results = runFd(g, 1e-10, 50);
  ASSERT_TRUE(results.converged);
  EXPECT_NEAR(std::abs(results.V[1]), 1.0, 1e-15);
  EXPECT_NEAR(calcPower(g.admittances.Ybus, results.V)[1].real(), -0.5, 1e-9);
}

TEST(SolveFastDecoupled, RefusesMatricesOfTheWrongSize) {
  const TestGrid g = testing::ieee14();
  const arma::sp_mat wrong = arma::speye(3, 3);
  // B2 has the right size, so the 3 by 3 B1 alone must cause the refusal.
  const arma::sp_mat B2 = arma::speye(g.pq.n_elem, g.pq.n_elem);
  EXPECT_THROW(solveFastDecoupled(testing::solverIsland(g, testing::busClasses(g)), wrong, B2, 1e-6, 10),
               std::invalid_argument);
}

}  // namespace tarvik
