/*
 * Checks the linear DC power flow against a second, dense solution built straight from the branch
 * list, so the sparse matrices and the solver are tested together. The grids cover a slack angle
 * other than zero, phase shifters and voltage-dependent loads. Smaller tests work one angle out by
 * hand, leave nothing to solve, and pass inputs of the wrong size.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "grid_fixtures.h"
#include "ieee118.h"
#include "numeric/linear_matrices.h"
#include "power_flow/linear_dc_solver.h"
#include "solver_fixtures.h"

namespace tarvik {

namespace {

using testing::TestGrid;

NumericPowerFlowResults runDc(const TestGrid& g) {
  const BranchData branches = testing::branchData(g);
  const LinearMatrices m = buildLinearMatrices(branches.getActiveConnectivity(), branches);
  return solveLinearDc(testing::solverIsland(g, testing::busClasses(g)), m.Bbus, m.Btau, branches.tap_angle);
}

// The DC angles solved densely from the branch list: B theta = P, with each phase shifter's flow
// b (theta_f - theta_t - shift) and the ZIP parts at |V0| (one slack bus).
arma::vec denseDcAngles(const TestGrid& g) {
  const arma::uword n = g.nbus();
  arma::mat B(n, n, arma::fill::zeros);
  arma::vec P(n);
  const arma::vec Vm = arma::abs(g.V0);
  for (arma::uword b = 0; b < n; ++b) {
    // Only real parts count in the DC model, so the conjugates of the AC load formula make no
    // difference here.
    P[b] = g.Sbus[b].real() + Vm[b] * g.I0[b].real() + Vm[b] * Vm[b] * g.Y0[b].real();
  }
  for (const testing::TestBranch& br : g.branches) {
    // A ratio of 0 stands for a branch without a transformer and counts as 1. Resistance is left
    // out.
    const double bs = 1.0 / ((br.ratio == 0.0 ? 1.0 : br.ratio) * br.x);
    B(br.from, br.from) += bs;
    B(br.to, br.to) += bs;
    B(br.from, br.to) -= bs;
    B(br.to, br.from) -= bs;
    const double shift = br.shift_deg * M_PI / 180.0;
    // The constant part of the shifter's flow moves to the right-hand side with opposite signs at
    // its ends: with bs = 5 and a shift of -3 degrees, the from bus gets -0.262 and the to bus
    // +0.262.
    P[br.from] += bs * shift;
    P[br.to] -= bs * shift;
  }
  const arma::uword slack = g.vd[0];
  const double slack_angle = std::arg(g.V0[slack]);
  const arma::uvec others = testing::noSlack(g);
  // Each row of B sums to zero, so the full system is singular. Fixing the slack angle removes its
  // row and moves its column to the right, a term that matters only when that angle is not zero.
  const arma::vec rhs = P(others) - B(others, arma::uvec{slack}) * slack_angle;
  arma::vec theta(n);
  theta(others) = arma::solve(B(others, others), rhs);
  theta[slack] = slack_angle;
  return theta;
}

TestGrid withZipAndPhaseShifter() {
  TestGrid g = testing::ieee14();
  g.branches[5].shift_deg = -3.0;
  g.branches[11].shift_deg = 5.0;
  testing::buildAdmittances(g, 14, std::vector<testing::TestBranch>(g.branches), g.bus_shunts);
  g.I0[4] = arma::cx_double(-0.1, 0.02);
  g.Y0[9] = arma::cx_double(-0.05, 0.01);
  // A start magnitude other than 1 makes the voltage dependence visible: the current at this bus
  // counts as -0.105 instead of -0.1.
  g.V0[4] = 1.05;
  return g;
}

}  // namespace

TEST(SolveLinearDc, AnglesSolveTheSusceptanceSystem) {
  struct Case {
    const char* name;
    TestGrid grid;
  };
  const Case cases[] = {{"IEEE 14", testing::ieee14()},
                        {"IEEE 118, slack at 30 degrees", testing::ieee118()},
                        {"IEEE 14 with phase shifters and ZIP loads", withZipAndPhaseShifter()}};
  for (const Case& c : cases) {
    const NumericPowerFlowResults results = runDc(c.grid);
    EXPECT_TRUE(results.converged) << c.name;
    EXPECT_EQ(results.solver, SolverType::DC) << c.name;
    EXPECT_EQ(results.iterations, 0u) << c.name;
    // The error is the active-power mismatch of the DC model, not the AC one.
    EXPECT_LT(results.norm_f, 1e-9) << c.name;
    const arma::vec expected = denseDcAngles(c.grid);
    EXPECT_LT(arma::abs(arma::arg(results.V) - expected).max(), 1e-9) << c.name;
    EXPECT_LT(arma::abs(arma::abs(results.V) - arma::abs(c.grid.V0)).max(), 1e-15) << c.name;
  }
}

TEST(SolveLinearDc, ZipPartsAtTheStartMagnitude) {
  // Two buses, x = 0.1: theta_1 = (P + |V| Re I0 + |V|^2 Re Y0) / 10.
  TestGrid g = testing::twoBus();
  g.V0[1] = 1.05;
  g.I0[1] = 0.1;
  g.Y0[1] = 0.2;
  const NumericPowerFlowResults results = runDc(g);
  ASSERT_TRUE(results.converged);
  // The current part is 0.1 * 1.05 = 0.105 and the admittance part 0.2 * 1.05^2 = 0.2205, so the
  // angle is -0.1745 / 10 = -0.01745 rad.
  EXPECT_NEAR(std::arg(results.V[1]), (-0.5 + 0.105 + 0.2205) / 10.0, 1e-12);
}

TEST(SolveLinearDc, SlackOnlyIsland) {
  TestGrid g = testing::twoBus();
  g.vd = {0, 1};
  g.pq.reset();
  const NumericPowerFlowResults results = runDc(g);
  EXPECT_TRUE(results.converged);
  EXPECT_EQ(results.norm_f, 0.0);
  EXPECT_TRUE(arma::all(results.V == g.V0));
}

TEST(SolveLinearDc, RefusesInputsOfTheWrongSize) {
  const TestGrid g = testing::twoBus();
  const BranchData branches = testing::branchData(g);
  const LinearMatrices m = buildLinearMatrices(branches.getActiveConnectivity(), branches);
  SimulationIndices classes = testing::busClasses(g);
  // The bus classes are still valid here, so the refusal comes from the number of tap angles
  // alone.
  EXPECT_THROW(solveLinearDc(testing::solverIsland(g, classes), m.Bbus, m.Btau, arma::vec(2, arma::fill::zeros)),
               std::invalid_argument);
  // The buses are 0 and 1, so index 2 is just out of range.
  classes.no_slack = arma::uvec{2};
  EXPECT_THROW(solveLinearDc(testing::solverIsland(g, classes), m.Bbus, m.Btau, branches.tap_angle),
               std::out_of_range);
}

}  // namespace tarvik
