/*
 * Drives six power flow solvers into a failed factorisation and checks that each one reports it
 * through its results rather than as a converged solution. The six run functions share the grid of
 * shuntOnlyBus; each prepares the matrices or island its solver takes and returns what the solver
 * returns. FailureCase carries such a function into the parameterised test, which calls it and
 * checks the convergence flag, the error, the voltages and the pass count. Each run builds its own
 * grid, so the cases share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "grid_fixtures.h"
#include "newton_fixtures.h"
#include "numeric/fast_decoupled_matrices.h"
#include "numeric/linear_matrices.h"
#include "power_flow/fast_decoupled_solver.h"
#include "power_flow/helm_solver.h"
#include "power_flow/iwamoto_solver.h"
#include "power_flow/levenberg_marquardt_solver.h"
#include "power_flow/linear_ac_solver.h"
#include "power_flow/linear_dc_solver.h"
#include "solver_fixtures.h"

namespace tarvik {

namespace {

using testing::TestGrid;

// Callers pass 3, the bus count of shuntOnlyBus, so that both limit vectors have an entry for each
// bus.
QLimits zeroLimits(arma::uword nbus) {
  return QLimits{arma::vec(nbus, arma::fill::zeros), arma::vec(nbus, arma::fill::zeros)};
}

// A bus held only by its shunt: no branch reaches it, so every matrix of the solvers is singular
// in its row (its angle enters no equation).
TestGrid shuntOnlyBus() {
  TestGrid grid;
  arma::cx_vec shunts(3, arma::fill::zeros);
  shunts[2] = arma::cx_double(0.0, 0.1);
  testing::buildAdmittances(grid, 3, {{0, 1, 0.01, 0.1, 0, 0, 0}}, shunts);
  // Bus 2 draws 0.1 of active power, but its shunt of j0.1 exchanges only reactive power at any
  // voltage, so there is no solution a solver could rightly converge to.
  grid.Sbus = {0, arma::cx_double(-0.5, -0.1), arma::cx_double(-0.1, 0.0)};
  grid.I0.zeros(3);
  grid.Y0.zeros(3);
  grid.V0 = arma::cx_vec(3, arma::fill::value(arma::cx_double(1.0, 0.0)));
  grid.vd = {0};
  grid.pq = {1, 2};
  return grid;
}

struct FailureCase {
  std::string name;
  // Read by the test only to relax the voltage check; the solver that really runs is fixed by run.
  SolverType solver;
  // Called in the test body, not at registration, so a grid is built only while its own case runs.
  std::function<NumericPowerFlowResults()> run;
  // The passes counted: Iwamoto counts the pass whose system failed, Levenberg-Marquardt does not,
  // and the methods that fail before they iterate count none.
  arma::uword iterations;
};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

NumericPowerFlowResults singularDc() {
  const TestGrid g = shuntOnlyBus();
  const BranchData branches = testing::branchData(g);
  const LinearMatrices m = buildLinearMatrices(branches.getActiveConnectivity(), branches);
  return solveLinearDc(testing::solverIsland(g, testing::busClasses(g)), m.Bbus, m.Btau, branches.tap_angle);
}

NumericPowerFlowResults singularLinearAc() {
  const TestGrid g = shuntOnlyBus();
  const testing::SeriesAdmittances split = testing::seriesAdmittances(g);
  return solveLinearAc(testing::solverIsland(g, testing::busClasses(g)), split.Yseries, 1e-6);
}

NumericPowerFlowResults singularHelm() {
  const TestGrid g = shuntOnlyBus();
  const testing::SeriesAdmittances split = testing::seriesAdmittances(g);
  return solveHelm(testing::solverIsland(g, testing::busClasses(g)), split.Yseries, split.Yshunt, 1e-6, 15);
}

NumericPowerFlowResults singularFd() {
  const TestGrid g = shuntOnlyBus();
  const BranchData branches = testing::branchData(g);
  const FastDecoupledMatrices m = buildFastDecoupledMatrices(branches.getActiveConnectivity(),
                                                             branches, testing::noSlack(g), g.pq);
  return solveFastDecoupled(testing::solverIsland(g, testing::busClasses(g)), m.B1, m.B2, 1e-6, 15);
}

NumericPowerFlowResults singularIwamoto() {
  const TestGrid g = shuntOnlyBus();
  return NRI(testing::newtonIsland(g, zeroLimits(3)), g.pv, g.pq, testing::newtonSettings(1e-6, 15));
}

// The damping keeps the normal matrix regular, so Levenberg-Marquardt fails only on a Jacobian
// that is not a number: a start voltage of zero magnitude.
NumericPowerFlowResults singularLm() {
  TestGrid g = shuntOnlyBus();
  // Changed on this function's own copy, so the other cases keep the flat start of 1.0.
  g.V0[1] = 0.0;
  return solveLevenbergMarquardt(testing::newtonIsland(g, zeroLimits(3)), g.pv, g.pq, testing::newtonSettings(1e-6, 15));
}

class SolverFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SolverFailure, AFactorisationFailureIsAFailedTryWithInfiniteError) {
  const FailureCase& c = GetParam();
  const NumericPowerFlowResults results = c.run();
  EXPECT_FALSE(results.converged);
  // isinf rejects NaN but accepts minus infinity, so the sign test is needed to leave plus
  // infinity as the one passing value.
  EXPECT_TRUE(std::isinf(results.norm_f) && results.norm_f > 0) << results.norm_f;
  EXPECT_TRUE(results.V.is_finite() || c.solver == SolverType::LM);
  EXPECT_EQ(results.iterations, c.iterations);
}

// The closing lambda names each test after its case, so case names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Singular, SolverFailure,
    ::testing::Values(FailureCase{"LinearDc", SolverType::DC, singularDc, 0}, FailureCase{"LinearAc", SolverType::LACPF, singularLinearAc, 0},
                      FailureCase{"Helm", SolverType::HELM, singularHelm, 0}, FailureCase{"FastDecoupled", SolverType::FD, singularFd, 0},
                      FailureCase{"Iwamoto", SolverType::IWAMOTO, singularIwamoto, 1},
                      FailureCase{"LevenbergMarquardt", SolverType::LM, singularLm, 0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace

}  // namespace tarvik
