#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "grid_fixtures.h"
#include "power_flow/helm_solver.h"
#include "solver_fixtures.h"

namespace tarvik {

namespace {

using testing::TestGrid;

HelmSeries seriesOf(const TestGrid& g, std::size_t max_iter,
                    HelmStartFailure on_failure = HelmStartFailure::Throw) {
  const testing::SeriesAdmittances split = testing::seriesAdmittances(g);
  return helmCore(testing::helmEmbedding(g, split, testing::busClasses(g)), max_iter, on_failure);
}

NumericPowerFlowResults runHelm(const TestGrid& g, std::size_t max_iter, double tolerance = 1e-6) {
  const testing::SeriesAdmittances split = testing::seriesAdmittances(g);
  return solveHelm(testing::solverIsland(g, testing::busClasses(g)), split.Yseries, split.Yshunt, tolerance, max_iter);
}

// Three buses in a line without taps: slack 0, PQ 1, PQ 2.
TestGrid threeBusLine() {
  TestGrid g;
  testing::buildAdmittances(g, 3, {{0, 1, 0.01, 0.1, 0.02, 0, 0}, {1, 2, 0.02, 0.15, 0.0, 0, 0}},
                            arma::cx_vec(3, arma::fill::zeros));
  g.Sbus = {0, arma::cx_double(-0.3, -0.1), arma::cx_double(-0.2, -0.05)};
  g.I0.zeros(3);
  g.Y0.zeros(3);
  g.V0 = {arma::cx_double(1.02, 0), 1.0, 1.0};
  g.vd = {0};
  g.pq = {1, 2};
  return g;
}

}  // namespace

TEST(HelmCore, SeriesLayoutAndCount) {
  const TestGrid g = threeBusLine();
  const HelmSeries series = seriesOf(g, 15);
  ASSERT_EQ(series.U.n_rows, 15u);
  ASSERT_EQ(series.U.n_cols, 2u);
  // Rows of Yseries sum to zero: the unloaded grid sits at unit voltage.
  EXPECT_LT(arma::abs(series.U.row(0) - arma::cx_double(1.0, 0.0)).max(), 1e-14);
  EXPECT_EQ(series.count, 14u);
  // Without PV buses there is no reactive series.
  EXPECT_TRUE(arma::all(arma::vectorise(series.Q) == arma::cx_double(0.0, 0.0)));
  // X is the series of 1 / conj(U): X conj(U) = 1 order by order.
  for (arma::uword c = 1; c < 15; ++c) {
    for (arma::uword l = 0; l < 2; ++l) {
      arma::cx_double sum(0.0, 0.0);
      for (arma::uword i = 0; i <= c; ++i) sum += series.X(c - i, l) * std::conj(series.U(i, l));
      EXPECT_LT(std::abs(sum), 1e-12) << "order " << c;
    }
  }
  // The solver's voltages are the sum of the rows, and its iterations the count.
  const NumericPowerFlowResults results = runHelm(g, 15, 1e-8);
  EXPECT_TRUE(results.converged);
  EXPECT_EQ(results.iterations, 14u);
  EXPECT_EQ(results.solver, SolverType::HELM);
  const arma::cx_rowvec sums = arma::sum(series.U, 0);
  EXPECT_LT(std::abs(results.V[1] - sums[0]) + std::abs(results.V[2] - sums[1]), 1e-15);
  EXPECT_EQ(results.V[0], g.V0[0]);
}

TEST(HelmCore, PvMagnitudeBehindOffNominalTaps) {
  // Bus 7 of IEEE 14 hangs on buses behind off-nominal transformers, where the order-0 voltages
  // are complex; its set point 1.09 must hold.
  const TestGrid g = testing::ieee14();
  const NumericPowerFlowResults results = runHelm(g, 40);
  ASSERT_TRUE(results.converged);
  for (const arma::uword b : g.pv) EXPECT_NEAR(std::abs(results.V[b]), std::abs(g.V0[b]), 1e-7) << b;
}

TEST(HelmCore, StartAtTheSlackVoltageReachesTheSameSolution) {
  // Started at the slack's own voltage only the loads are embedded: the unloaded line sits at the
  // slack voltage, and the sums of both embeddings are the same power flow solution, PV set points
  // and taps included.
  for (const TestGrid& g : {threeBusLine(), testing::ieee14()}) {
    const testing::SeriesAdmittances split = testing::seriesAdmittances(g);
    const arma::uvec no_slack = testing::noSlack(g);
    const HelmSeries from_slack = helmCore(testing::helmEmbedding(g, split, testing::busClasses(g)), 40,
                                           HelmStartFailure::Throw, HelmStart::SlackVoltage);
    const arma::cx_rowvec sums = arma::sum(from_slack.U, 0);
    const NumericPowerFlowResults unit = runHelm(g, 40, 1e-10);
    ASSERT_TRUE(unit.converged);
    for (arma::uword l = 0; l < no_slack.n_elem; ++l) {
      EXPECT_LT(std::abs(sums[l] - unit.V[no_slack[l]]), 1e-9) << "bus " << no_slack[l];
    }
  }
  const HelmSeries line = [] {
    const TestGrid g = threeBusLine();
    const testing::SeriesAdmittances split = testing::seriesAdmittances(g);
    return helmCore(testing::helmEmbedding(g, split, testing::busClasses(g)), 15, HelmStartFailure::Throw,
                    HelmStart::SlackVoltage);
  }();
  EXPECT_LT(arma::abs(line.U.row(0) - arma::cx_double(1.02, 0.0)).max(), 1e-14);
}

TEST(HelmCore, RefusesASeriesTooShortForOrderOne) {
  const TestGrid g = threeBusLine();
  for (const std::size_t max_iter : {0, 1}) {
    EXPECT_THROW(seriesOf(g, max_iter), std::invalid_argument);
    EXPECT_THROW(runHelm(g, max_iter), std::invalid_argument);
  }
  EXPECT_NO_THROW(runHelm(g, 2));
}

TEST(HelmCore, RefusesASeriesLargerThanMemoryBeforeAllocating) {
  // 2^63 orders of two buses: 2^64 elements would wrap to an empty matrix that is then written.
  const TestGrid g = threeBusLine();
  for (const std::size_t max_iter : {std::size_t{1} << 63, std::size_t{1} << 40}) {
    EXPECT_THROW(seriesOf(g, max_iter), std::length_error);
    EXPECT_THROW(runHelm(g, max_iter), std::length_error);
  }
}

TEST(HelmCore, SingularStartSystem) {
  // Bus 2 has no branch: Yred is singular.
  TestGrid g = threeBusLine();
  testing::buildAdmittances(g, 3, {g.branches[0]}, arma::cx_vec(3, arma::fill::zeros));
  // The series (for the sigma analysis) raises the error ...
  try {
    seriesOf(g, 15);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "spsolve(): solution not found");
  }
  // ... or reports it on request; the solver fails the try so that another solver can run.
  EXPECT_FALSE(seriesOf(g, 15, HelmStartFailure::Report).start_solved);
  const NumericPowerFlowResults results = runHelm(g, 15);
  EXPECT_FALSE(results.converged);
  EXPECT_TRUE(std::isinf(results.norm_f));
  EXPECT_TRUE(arma::all(results.V == g.V0));
}

TEST(HelmCore, SingleBusIsland) {
  TestGrid g;
  testing::buildAdmittances(g, 1, {}, arma::cx_vec(1, arma::fill::value(arma::cx_double(0, 0.1))));
  g.Sbus = {arma::cx_double(0.1, 0.0)};
  g.I0.zeros(1);
  g.Y0.zeros(1);
  g.V0 = {arma::cx_double(1.0, 0.0)};
  g.vd = {0};
  const NumericPowerFlowResults results = runHelm(g, 15);
  EXPECT_TRUE(results.converged);
  EXPECT_EQ(results.norm_f, 0.0);
  EXPECT_EQ(results.iterations, 0u);
  EXPECT_TRUE(arma::all(results.Scalc == g.Sbus));
}

TEST(HelmCore, BusListsMustCoverNoSlack) {
  const TestGrid g = threeBusLine();
  const testing::SeriesAdmittances split = testing::seriesAdmittances(g);
  SimulationIndices classes = testing::busClasses(g);
  classes.no_slack = {1, 2};
  classes.pv.reset();
  // Bus 2 neither PQ nor PV; a PQ bus outside no_slack.
  classes.pq = {1};
  EXPECT_THROW(helmCore(testing::helmEmbedding(g, split, classes), 15), std::invalid_argument);
  classes.pq = {0, 2};
  EXPECT_THROW(helmCore(testing::helmEmbedding(g, split, classes), 15), std::invalid_argument);
}

}  // namespace tarvik
