/*
 * Checks power flow solvers against each other on the IEEE 14 and 118 bus grids, with
 * Newton-Raphson as the reference. Each solveWith function adapts a TestGrid to the inputs of one
 * solver, so the parameterised test can run them through a common signature and compare voltages.
 * Agreement alone would miss an error shared by all, so the Newton-Raphson voltages for IEEE 118
 * are also compared with a stored solution. A last test repeats the comparison with a reactive
 * limit that binds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "grid_fixtures.h"
#include "newton_fixtures.h"
#include "ieee118.h"
#include "numeric/fast_decoupled_matrices.h"
#include "power_flow/fast_decoupled_solver.h"
#include "power_flow/helm_solver.h"
#include "power_flow/iwamoto_solver.h"
#include "power_flow/levenberg_marquardt_solver.h"
#include "power_flow/nr_solver.h"
#include "power_flow/power_flow_equations.h"
#include "solver_fixtures.h"

namespace tarvik {

namespace {

using testing::TestGrid;

constexpr double kTolerance = 1e-10;

// Zeros merely fill the columns to the right length and are not neutral values: equal limits mean
// a fixed output. The test that turns the control on therefore overwrites both vectors first.
QLimits unusedLimits(arma::uword nbus) {
  return QLimits{arma::vec(nbus, arma::fill::zeros), arma::vec(nbus, arma::fill::zeros)};
}

NumericPowerFlowResults solveWithNr(const TestGrid& g) {
  NewtonWorkspace workspace;
  return solveNr(testing::newtonIsland(g, unusedLimits(g.nbus())), g.pv, g.pq, testing::newtonSettings(kTolerance, 30),
                 testing::stepSearch(1.0, 0.5, 30), workspace);
}

NumericPowerFlowResults solveWithIwamoto(const TestGrid& g) {
  return NRI(testing::newtonIsland(g, unusedLimits(g.nbus())), g.pv, g.pq, testing::newtonSettings(kTolerance, 30));
}

NumericPowerFlowResults solveWithLm(const TestGrid& g) {
  return solveLevenbergMarquardt(testing::newtonIsland(g, unusedLimits(g.nbus())), g.pv, g.pq,
                                 testing::newtonSettings(kTolerance, 50));
}

NumericPowerFlowResults solveWithFd(const TestGrid& g) {
  const BranchData branches = testing::branchData(g);
  const arma::uvec no_slack = testing::noSlack(g);
  // B1 and B2 are built for this division into slack, PV and PQ buses, so they have to be rebuilt
  // if the classes change.
  const FastDecoupledMatrices fd =
      buildFastDecoupledMatrices(branches.getActiveConnectivity(), branches, no_slack, g.pq);
  return solveFastDecoupled(testing::solverIsland(g, testing::busClasses(g)), fd.B1, fd.B2, kTolerance, 100);
}

NumericPowerFlowResults solveWithHelm(const TestGrid& g) {
  const testing::SeriesAdmittances split = testing::seriesAdmittances(g);
  // Series and shunt admittances go in separately instead of as one Ybus. The tolerance is 1e-6
  // here, looser than kTolerance, and matches the agreement asked of this case.
  return solveHelm(testing::solverIsland(g, testing::busClasses(g)), split.Yseries, split.Yshunt, 1e-6, 40);
}

struct AgreementCase {
  std::string name;
  // A function rather than a grid, so the grid is built when the test runs and not while the cases
  // are being registered.
  std::function<TestGrid()> grid;
  SolverType solver;
  std::function<NumericPowerFlowResults(const TestGrid&)> run;
  double within;  // largest difference to NR in magnitude (pu) and angle (rad)
};

// GoogleTest finds this by its name and signature; without it, a failure would print the parameter
// as raw bytes.
void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class SolverAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(SolverAgreement, SolvesAsNewtonRaphsonDoes) {
  const AgreementCase& c = GetParam();
  const TestGrid grid = c.grid();
  const NumericPowerFlowResults reference = solveWithNr(grid);
  // Without a converged reference the comparison says nothing, so the test stops here.
  ASSERT_TRUE(reference.converged);
  const NumericPowerFlowResults results = c.run(grid);
  EXPECT_TRUE(results.converged) << "error " << results.norm_f;
  EXPECT_EQ(results.solver, c.solver);
  EXPECT_GT(results.iterations, 0u);
  EXPECT_LT(testing::largestVoltageDifference(results.V, reference.V), c.within);
  // Recomputes the power from the returned voltages. A solver that updates V last but returns the
  // Scalc of the step before would pass the voltage check and fail this one.
  EXPECT_LT(arma::abs(results.Scalc - calcPower(grid.admittances.Ybus, results.V)).max(), 1e-12);
}

// The lambda turns each case name into a test name, so names must be unique and purely
// alphanumeric. HELM is run on the 14 bus grid only.
INSTANTIATE_TEST_SUITE_P(
    Ieee, SolverAgreement,
    ::testing::Values(AgreementCase{"Ieee14Iwamoto", testing::ieee14, SolverType::IWAMOTO, solveWithIwamoto, 1e-6},
                      AgreementCase{"Ieee14LevenbergMarquardt", testing::ieee14, SolverType::LM, solveWithLm, 1e-6},
                      AgreementCase{"Ieee14FastDecoupled", testing::ieee14, SolverType::FD, solveWithFd, 1e-6},
                      AgreementCase{"Ieee14Helm", testing::ieee14, SolverType::HELM, solveWithHelm, 1e-6},
                      AgreementCase{"Ieee118Iwamoto", testing::ieee118, SolverType::IWAMOTO, solveWithIwamoto, 1e-6},
                      AgreementCase{"Ieee118LevenbergMarquardt", testing::ieee118, SolverType::LM, solveWithLm, 1e-6},
                      AgreementCase{"Ieee118FastDecoupled", testing::ieee118, SolverType::FD, solveWithFd, 1e-6}),
    [](const ::testing::TestParamInfo<AgreementCase>& info) { return info.param.name; });

TEST(SolverAgreement, NewtonRaphsonSolvesIeee118AsPypowerDoes) {
  const TestGrid grid = testing::ieee118();
  const NumericPowerFlowResults results = solveWithNr(grid);
  ASSERT_TRUE(results.converged);
  const auto& solution = testing::ieee118Solution();
  for (arma::uword b = 0; b < grid.nbus(); ++b) {
    // The stored pairs hold magnitude and then angle in degrees, hence the conversion from radians
    // on the next check.
    EXPECT_NEAR(std::abs(results.V[b]), solution[b].first, 1e-8) << "bus " << b;
    EXPECT_NEAR(std::arg(results.V[b]) * 180.0 / M_PI, solution[b].second, 1e-6) << "bus " << b;
  }
}

TEST(SolverAgreement, ReactiveLimitsAsNewtonRaphson) {
  // IEEE 14 with the unit at bus 2 (local load 19 MVAr) limited to 20 MVAr: it ends PQ at the
  // limit; Iwamoto and Levenberg-Marquardt must land where NR does.
  const TestGrid grid = testing::ieee14();
  QLimits limits = unusedLimits(14);
  // Entries are per bus index, in per unit: 20 MVAr appears as 0.2, so the base is 100 MVA.
  limits.qmax_bus = {0, 0.5, 0.2, 0, 0, 0.24, 0, 0.24, 0, 0, 0, 0, 0, 0};
  limits.qmin_bus = {0, -0.4, 0, 0, 0, -0.06, 0, -0.06, 0, 0, 0, 0, 0, 0};
  const auto direct = ReactivePowerControlMode::Direct;
  NewtonWorkspace workspace;
  const NumericPowerFlowResults nr =
      solveNr(testing::newtonIsland(grid, limits), grid.pv, grid.pq, testing::newtonSettings(kTolerance, 30, direct),
              testing::stepSearch(1.0, 0.5, 30), workspace);
  ASSERT_TRUE(nr.converged);
  // Makes sure the limit really binds. Subtracting the scheduled power leaves the unit's own
  // output, which must be 0.2: with 0.19 of load the bus injects only about 0.01. If the limit
  // were slack, the comparison below would just repeat the unlimited case.
  ASSERT_NEAR(nr.Scalc[2].imag() - grid.Sbus[2].imag(), 0.2, 1e-8);
  const NumericPowerFlowResults iwamoto =
      NRI(testing::newtonIsland(grid, limits), grid.pv, grid.pq, testing::newtonSettings(kTolerance, 30, direct));
  const NumericPowerFlowResults lm = solveLevenbergMarquardt(testing::newtonIsland(grid, limits), grid.pv, grid.pq,
                                                             testing::newtonSettings(kTolerance, 50, direct));
  for (const NumericPowerFlowResults* r : {&iwamoto, &lm}) {
    EXPECT_TRUE(r->converged) << static_cast<int>(r->solver);
    EXPECT_LT(testing::largestVoltageDifference(r->V, nr.V), 1e-6) << static_cast<int>(r->solver);
  }
}

}  // namespace

}  // namespace tarvik
