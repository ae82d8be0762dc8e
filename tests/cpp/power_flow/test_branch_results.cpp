/*
 * Checks how bus voltages become branch flows, losses and loadings, both through the AC
 * admittances and through the linear model, which reads only the angles. The flow tests put
 * voltages into a results object, by a Newton solve or by hand, and the function under test writes
 * the flows into that same object, so the voltages must be in place before the call.
 * connectivityOf and linearBranches supply the incidence matrices and branch columns. Voltages and
 * reactances go in per unit, and flows come out in MW and MVAr on a base of 100.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "grid_fixtures.h"
#include "newton_fixtures.h"
#include "numeric/linear_matrices.h"
#include "power_flow/branch_results.h"
#include "power_flow/nr_solver.h"

namespace tarvik {

namespace {

using testing::TestGrid;

// Treats every branch as in service: row k of Cf and of Ct gets a single 1, at the from bus and at
// the to bus. F and T hold the same ends as plain indices, so a test can later empty the matrices
// and still leave the ends known.
ConnectivityMatrices connectivityOf(const TestGrid& grid) {
  ConnectivityMatrices connectivity(grid.nbus(), grid.nbr());
  for (arma::uword k = 0; k < grid.nbr(); ++k) {
    connectivity.Cf(k, grid.F[k]) = 1;
    connectivity.Ct(k, grid.T[k]) = 1;
    connectivity.F[k] = grid.F[k];
    connectivity.T[k] = grid.T[k];
  }
  return connectivity;
}

// Two buses joined by a lossless line x = 0.1, no charging.
TestGrid twoBus() {
  TestGrid grid;
  testing::buildAdmittances(grid, 2, {{0, 1, 0.0, 0.1, 0.0, 0, 0}},
                            arma::cx_vec(2, arma::fill::zeros));
  return grid;
}

// Linear-model branch columns: reactances, tap modules and phase shifts, one entry per branch.
BranchData linearBranches(const std::vector<double>& x, const std::vector<double>& tap_module,
                          const std::vector<double>& tap_angle) {
  // The bus count is fixed at 2, so this helper suits only the two-bus grid. The three vectors
  // need equal lengths, since x alone sets the branch count.
  BranchData branches(x.size(), 2);
  branches.x = arma::vec(x);
  branches.tap_module = arma::vec(tap_module);
  branches.tap_angle = arma::vec(tap_angle);
  return branches;
}

}  // namespace

TEST(BranchResults, Ieee14FlowsMatchPypower) {
  const TestGrid grid = testing::ieee14();
  // These limits are all zero, yet bus 1 is expected to inject about 30.86 MVAr below, so this
  // solve does not enforce them.
  const QLimits no_limits{arma::vec(14, arma::fill::zeros), arma::vec(14, arma::fill::zeros)};
  NewtonWorkspace workspace;
  NumericPowerFlowResults results = solveNr(testing::newtonIsland(grid, no_limits), grid.pv, grid.pq,
                                            testing::newtonSettings(1e-12, 20), testing::stepSearch(1.0, 0.5, 20),
                                            workspace);
  ASSERT_TRUE(results.converged);
  // Copied before the next call, because computeBranchPowers rewrites Scalc in place from per unit
  // to MW and MVAr.
  const arma::cx_vec pq_powers = results.Scalc.elem(grid.pq);
  const arma::cx_vec pv_powers = results.Scalc.elem(grid.pv);
  computeBranchPowers(grid.admittances, connectivityOf(grid), grid.vd, grid.pv,
                      arma::vec(grid.nbr(), arma::fill::value(100.0)), 100.0, false, results);

  // Each row holds the active and reactive flow at the from end, then the same pair at the to end.
  const auto& expected = testing::ieee14BranchFlows();
  for (arma::uword k = 0; k < grid.nbr(); ++k) {
    EXPECT_NEAR(results.Sf[k].real(), expected[k][0], 1e-6) << "branch " << k;
    EXPECT_NEAR(results.Sf[k].imag(), expected[k][1], 1e-6) << "branch " << k;
    EXPECT_NEAR(results.St[k].real(), expected[k][2], 1e-6) << "branch " << k;
    EXPECT_NEAR(results.St[k].imag(), expected[k][3], 1e-6) << "branch " << k;
    // Compared exactly, since the loss is the plain sum of the two end flows and not a separate
    // calculation.
    EXPECT_EQ(results.Losses[k], results.Sf[k] + results.St[k]);
    // The tiny term keeps a zero rating from dividing by zero. At a rating of 100 it vanishes in
    // double precision, so the loading is simply the flow over 100.
    EXPECT_DOUBLE_EQ(results.Loading[k], std::abs(results.Sf[k]) / (100.0 + 1e-20));
  }
  // Slack: the unit's output (no load there); PV buses: unit minus load; PQ buses only scaled.
  EXPECT_NEAR(results.Scalc[0].real(), 232.3932723579, 1e-6);
  EXPECT_NEAR(results.Scalc[0].imag(), -16.5493005414, 1e-6);
  EXPECT_NEAR(results.Scalc[1].imag(), 43.5571001395 - 12.7, 1e-6);
  // Exact equality shows that the active power of a PV bus is only scaled; its reactive power is
  // the part checked against a reference.
  EXPECT_EQ(results.Scalc[1].real(), pv_powers[0].real() * 100.0);
  EXPECT_TRUE(arma::all(results.Scalc.elem(grid.pq) == pq_powers * 100.0));
}

TEST(BranchResults, LoadingFromMagnitudeOrActiveFlow) {
  struct Case {
    const char* what;
    arma::cx_vec V;
    bool real_flow;
    double loading;
  };
  // Equal angles, magnitudes 1.0 and 0.95: 0 MW and 50 MVAr leave bus 0. Angles apart the other
  // way round: the active flow runs from bus 1 to bus 0.
  const arma::cx_vec reactive = {arma::cx_double(1.0, 0.0), arma::cx_double(0.95, 0.0)};
  const arma::cx_vec backwards = {arma::cx_double(1.0, 0.0), std::polar(1.0, 0.05)};
  // Active flow of a lossless line at unit voltages: the sine of the angle difference over x, here
  // about -49.98 MW, which gives a loading near -0.5.
  const double backwards_p = -std::sin(0.05) / 0.1 * 100.0;
  const Case cases[] = {
      {"reactive flow, magnitude", reactive, false, 0.5},
      {"reactive flow, active part", reactive, true, 0.0},
      {"negative active flow, active part", backwards, true, backwards_p / 100.0},
  };
  const TestGrid grid = twoBus();
  for (const Case& c : cases) {
    NumericPowerFlowResults results(2, 1);
    results.V = c.V;
    // Bus 0 is the slack and the PV list is empty, so bus 1 is handled as a PQ bus.
    computeBranchPowers(grid.admittances, connectivityOf(grid), {0}, arma::uvec(), {100.0}, 100.0,
                        c.real_flow, results);
    EXPECT_NEAR(results.Loading[0], c.loading, 1e-12) << c.what;
    EXPECT_NEAR(results.Losses[0].real(), 0.0, 1e-12) << c.what;  // no resistance
  }
  // The magnitude never gives a negative loading; a zero rating gives a huge one.
  NumericPowerFlowResults results(2, 1);
  results.V = backwards;
  computeBranchPowers(grid.admittances, connectivityOf(grid), {0}, arma::uvec(), {0.0}, 100.0,
                      false, results);
  // About 50 MVA over a rating of 0 + 1e-20 gives roughly 5e21: huge, but finite and positive
  // although the active flow is negative.
  EXPECT_GT(results.Loading[0], 1e20);
}

TEST(BranchResults, LinearFlowsFromAnglesOnly) {
  const TestGrid grid = twoBus();
  ConnectivityMatrices connectivity = connectivityOf(grid);
  const BranchData line = linearBranches({0.1}, {1.0}, {0.0});
  NumericPowerFlowResults results(2, 1);
  // The magnitudes differ on purpose. The linear flow is 0.06 / 0.1 * 100 = 60 MW, whereas using
  // the magnitudes and the sine would give about 54 MW.
  results.V = {std::polar(1.0, 0.1), std::polar(0.9, 0.04)};
  results.Scalc = {arma::cx_double(1, 2), arma::cx_double(3, 4)};
  computeLinearBranchPowers(connectivity, {50.0}, 100.0, line, results);
  EXPECT_NEAR(results.Sf[0].real(), 0.06 / 0.1 * 100.0, 1e-10);
  EXPECT_EQ(results.Sf[0].imag(), 0.0);
  EXPECT_EQ(results.St[0], -results.Sf[0]);
  EXPECT_EQ(results.Losses[0], arma::cx_double(0.0, 0.0));
  EXPECT_NEAR(results.Loading[0], 60.0 / 50.0, 1e-10);
  EXPECT_EQ(results.Scalc[1], arma::cx_double(3, 4));  // untouched

  // Flow against the branch direction: negative loading.
  results.V = {std::polar(1.0, 0.0), std::polar(1.0, 0.02)};
  computeLinearBranchPowers(connectivity, {50.0}, 100.0, line, results);
  // The angle difference is now -0.02, so the flow is -20 MW and the loading -0.4; the linear
  // model keeps the sign.
  EXPECT_LT(results.Loading[0], 0.0);

  // A branch out of service has empty incidence rows and carries nothing, phase shift or not.
  connectivity.Cf = UwordSpMat(1, 2);
  connectivity.Ct = UwordSpMat(1, 2);
  // With its rows filled this branch would carry (-0.02 - 0.2) / 0.1 * 100 = -220 MW. The zeros
  // below therefore show that empty rows cancel the shift as well as the angles, even though F and
  // T still name the buses.
  computeLinearBranchPowers(connectivity, {50.0}, 100.0, linearBranches({0.1}, {1.0}, {0.2}), results);
  EXPECT_EQ(results.Sf[0], arma::cx_double(0.0, 0.0));
  EXPECT_EQ(results.Loading[0], 0.0);
}

TEST(BranchResults, LinearFlowsOfEveryBranchKind) {
  struct Case {
    const char* what;
    double x, tap_module, tap_angle, theta_t;
    double flow;  // MW, from bus 0 at angle 0.1
  };
  // The expected flow is the angle difference minus the shift, over the tap modulus times x, times
  // 100. For "tap and shift" that is 0.09 / 0.21 * 100, about 42.86 MW. The last case would be 0 /
  // 0 by that formula; a NaN fails the comparison, so the function has to return a true zero.
  const Case cases[] = {
      {"line", 0.1, 1.0, 0.0, 0.04, 0.06 / 0.1 * 100.0},
      {"tap changer", 0.1, 0.95, 0.0, 0.04, 0.06 / (0.95 * 0.1) * 100.0},
      {"tap module below zero counts by its modulus", 0.1, -0.95, 0.0, 0.04, 0.06 / (0.95 * 0.1) * 100.0},
      {"phase shifter", 0.1, 1.0, 0.05, 0.04, (0.06 - 0.05) / 0.1 * 100.0},
      {"shift against the angles", 0.1, 1.0, 0.2, 0.04, (0.06 - 0.2) / 0.1 * 100.0},
      {"tap and shift", 0.2, 1.05, -0.03, 0.04, (0.06 + 0.03) / (1.05 * 0.2) * 100.0},
      {"no reactance, equal angles", 0.0, 1.0, 0.0, 0.1, 0.0},
  };
  const ConnectivityMatrices connectivity = connectivityOf(twoBus());
  for (const Case& c : cases) {
    NumericPowerFlowResults results(2, 1);
    results.V = {std::polar(1.0, 0.1), std::polar(1.0, c.theta_t)};
    computeLinearBranchPowers(connectivity, {50.0}, 100.0, linearBranches({c.x}, {c.tap_module}, {c.tap_angle}),
                              results);
    EXPECT_NEAR(results.Sf[0].real(), c.flow, 1e-9) << c.what;
    EXPECT_EQ(results.St[0], -results.Sf[0]) << c.what;
    EXPECT_NEAR(results.Loading[0], c.flow / 50.0, 1e-9) << c.what;
  }
}

TEST(BranchResults, LinearFlowsBalanceTheLinearModelsBusPowers) {
  // Four buses: a line, a tap changer, a phase shifter, a branch with both and a phase shifter out
  // of service. Whatever the angles, the flows leaving each bus add up to what the linear
  // matrices of the DC power flow give that bus: Bbus θ + Btau τ.
  const std::vector<std::array<arma::uword, 2>> ends = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {1, 3}};
  BranchData branches(ends.size(), 4);
  branches.x = {0.1, 0.2, 0.15, 0.12, 0.3};
  branches.tap_module = {1.0, 0.95, 1.0, 1.05, 1.0};
  branches.tap_angle = {0.0, 0.0, 0.05, -0.04, 0.1};
  ConnectivityMatrices connectivity(4, ends.size());
  for (arma::uword k = 0; k < ends.size(); ++k) {
    connectivity.F[k] = ends[k][0];
    connectivity.T[k] = ends[k][1];
    // The ends are stored before this skip, so branch 4 differs from the others only by its empty
    // rows.
    if (k == 4) continue;  // out of service: empty rows
    connectivity.Cf(k, ends[k][0]) = 1;
    connectivity.Ct(k, ends[k][1]) = 1;
  }
  // Built from the same connectivity and branch data as the flows, so both sides share one set of
  // reactances, taps and rows. If branch 4 added anything to one side only, the balance would
  // fail.
  const LinearMatrices linear = buildLinearMatrices(connectivity, branches);
  const arma::vec theta = {0.0, -0.08, -0.15, -0.11};
  NumericPowerFlowResults results(4, ends.size());
  for (arma::uword b = 0; b < 4; ++b) results.V[b] = std::polar(1.0, theta[b]);
  computeLinearBranchPowers(connectivity, arma::vec(ends.size(), arma::fill::value(100.0)), 100.0, branches, results);

  const arma::vec expected = (linear.Bbus * theta + linear.Btau * branches.tap_angle) * 100.0;
  arma::vec leaving(4, arma::fill::zeros);
  for (arma::uword k = 0; k < ends.size(); ++k) {
    // A flow counts as positive when it leaves the bus, so Sf is added at the from bus and St, its
    // negative, at the to bus.
    leaving[ends[k][0]] += results.Sf[k].real();
    leaving[ends[k][1]] += results.St[k].real();
  }
  EXPECT_LT(arma::abs(leaving - expected).max(), 1e-9) << leaving << expected;
  EXPECT_EQ(results.Sf[4], arma::cx_double(0.0, 0.0));
  // Traced by hand: (-0.15 + 0.11 - 0.05) / 0.15 * 100 = -60 MW, so power runs from bus 3 to bus
  // 2.
  EXPECT_NEAR(results.Sf[2].real(), (theta[2] - theta[3] - 0.05) / 0.15 * 100.0, 1e-9);
}

TEST(BranchResults, SettingsCopiedFromTheBranchData) {
  BranchData branches(2, 3);
  branches.tap_module = {1.0, 0.95};
  branches.tap_angle = {0.0, 0.1};
  branches.beq = {0.0, 0.02};
  NumericPowerFlowResults results(3, 2);
  fillBranchSettings(branches, results);
  EXPECT_TRUE(arma::all(results.tap_module == branches.tap_module));
  EXPECT_TRUE(arma::all(results.tap_angle == branches.tap_angle));
  EXPECT_TRUE(arma::all(results.Beq == branches.beq));

  NumericPowerFlowResults other(3, 1);
  // The results have room for one branch while the data has two, and the copy must refuse instead
  // of resizing.
  EXPECT_THROW(fillBranchSettings(branches, other), std::invalid_argument);
}

TEST(BranchResults, RefusesMismatchedSizes) {
  const TestGrid grid = twoBus();
  NumericPowerFlowResults results(2, 1);
  results.V = {1.0, 1.0};
  // Two ratings for a single branch.
  EXPECT_THROW(computeBranchPowers(grid.admittances, connectivityOf(grid), {0}, arma::uvec(),
                                   {100.0, 100.0}, 100.0, false, results),
               std::invalid_argument);
  // Bus 5 does not exist in a two-bus grid; a bad index raises a different exception type from a
  // bad length.
  EXPECT_THROW(computeBranchPowers(grid.admittances, connectivityOf(grid), {5}, arma::uvec(),
                                   {100.0}, 100.0, false, results),
               std::out_of_range);
  EXPECT_THROW(computeLinearBranchPowers(connectivityOf(grid), {100.0}, 100.0, BranchData(2, 2), results),
               std::invalid_argument);
}

}  // namespace tarvik
