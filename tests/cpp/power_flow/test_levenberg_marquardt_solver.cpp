/*
 * Checks the Levenberg-Marquardt power flow on a grid with voltage-dependent loads and a phase
 * shifter, then at its edge cases. The first test recomputes the mismatch from the returned
 * voltages instead of relying on the reported error. The second pins down how iterations are
 * counted.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "grid_fixtures.h"
#include "newton_fixtures.h"
#include "power_flow/levenberg_marquardt_solver.h"
#include "power_flow/power_flow_equations.h"
#include "solver_fixtures.h"

namespace tarvik {

namespace {

using testing::TestGrid;

NumericPowerFlowResults runLm(const TestGrid& g, double tolerance, std::size_t max_iter) {
  const QLimits none{arma::vec(g.nbus(), arma::fill::zeros), arma::vec(g.nbus(), arma::fill::zeros)};
  return solveLevenbergMarquardt(testing::newtonIsland(g, none), g.pv, g.pq, testing::newtonSettings(tolerance, max_iter));
}

}  // namespace

TEST(SolveLevenbergMarquardt, ZipLoadsAndAPhaseShifter) {
  TestGrid g = testing::ieee14();
  g.branches[6].shift_deg = 3.0;
  // The changed shift reaches Ybus only through a rebuild. The branches go in as a copy because
  // the call also writes to g.
  testing::buildAdmittances(g, 14, std::vector<testing::TestBranch>(g.branches), g.bus_shunts);
  g.I0[10] = arma::cx_double(-0.04, -0.01);
  g.Y0[13] = arma::cx_double(-0.02, 0.02);
  const NumericPowerFlowResults results = runLm(g, 1e-10, 50);
  ASSERT_TRUE(results.converged);
  const arma::vec Vm = arma::abs(results.V);
  // The conjugates turn currents and admittances into powers: at magnitude 1, I0 = -0.04 - j0.01
  // adds -0.04 + j0.01. Taking the solved magnitudes makes the check fail if the solver left these
  // loads at their start values.
  const arma::cx_vec specified = g.Sbus + arma::conj(g.I0) % Vm + arma::conj(g.Y0) % (Vm % Vm);
  const arma::uvec pvpq = arma::join_cols(g.pv, g.pq);
  const arma::vec f = calcFx(calcPower(g.admittances.Ybus, results.V), specified, pvpq, g.pq);
  EXPECT_LT(arma::abs(f).max(), 1e-10);
}

TEST(SolveLevenbergMarquardt, StartAndTrivialEdges) {
  const TestGrid g = testing::ieee14();
  // At the solution one iteration still runs.
  TestGrid solved = g;
  solved.V0 = runLm(g, 1e-12, 50).V;
  const NumericPowerFlowResults at_solution = runLm(solved, 1e-6, 50);
  EXPECT_TRUE(at_solution.converged);
  EXPECT_EQ(at_solution.iterations, 1u);
  EXPECT_EQ(at_solution.solver, SolverType::LM);

  // Without iterations: not converged, with the start mismatch rather than zero.
  const NumericPowerFlowResults none = runLm(g, 1e-6, 0);
  EXPECT_FALSE(none.converged);
  EXPECT_EQ(none.iterations, 0u);
  EXPECT_GT(none.norm_f, 0.1);
  EXPECT_TRUE(arma::all(none.V == g.V0));

  TestGrid slack_only = testing::twoBus();
  slack_only.vd = {0, 1};
  slack_only.pq.reset();
  const NumericPowerFlowResults trivial = runLm(slack_only, 1e-6, 10);
  EXPECT_TRUE(trivial.converged);
  EXPECT_EQ(trivial.norm_f, 0.0);
  // No pass runs here, unlike the start at the solution above, because there is nothing to solve
  // for.
  EXPECT_EQ(trivial.iterations, 0u);
  EXPECT_EQ(trivial.solver, SolverType::LM);
}

}  // namespace tarvik
