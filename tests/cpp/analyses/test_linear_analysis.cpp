#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../numeric/model_fixtures.h"
#include "../power_flow/island_fixtures.h"
#include "analyses/linear_analysis.h"
#include "model/ac_line.h"
#include "numeric/branch_data.h"
#include "numeric/circuit_compiler.h"
#include "numeric/numeric_circuit.h"

namespace tarvik {

namespace {

using testing::IslandBranch;
using testing::IslandBus;
using testing::makeIslandCircuit;

const LinearAnalysisOptions kRaw(false, false, false, 1e-5, 1e-5);

// Two islands: a triangle 0-1-2 with its slack at 0 and a radial pair 3-4 with its slack at 4,
// joined by nothing; branch 3 (3-4) splits its island.
NumericCircuit twoIslands() {
  return makeIslandCircuit({{BusType::VD, 1.0, 50.0, 100.0, {}},
                            {BusType::PQ, 1.0, 0.0, 0.0, {30.0, 0.0}},
                            {BusType::PV, 1.0, 20.0, 100.0, {}},
                            {BusType::PQ, 1.0, 0.0, 0.0, {10.0, 0.0}},
                            {BusType::VD, 1.0, 10.0, 100.0, {}}},
                           {{0, 1, 0.0, 0.1, 0.0}, {1, 2, 0.0, 0.2, 0.0}, {0, 2, 0.0, 0.25, 0.0}, {3, 4, 0.0, 0.5, 0.0}});
}

// DC flows (MW) of a balanced injection P (MW, one per bus) solved directly: the angles of every
// bus but `slack` from the reduced susceptance matrix.
arma::vec dcFlows(const NumericCircuit& nc, const arma::vec& P, arma::uword slack) {
  const LinearMatrices linear = nc.getLinearMatrices(nc.getConnectivity());
  arma::uvec keep = arma::regspace<arma::uvec>(0, nc.getBusCount() - 1);
  keep.shed_row(slack);
  const arma::mat B(linear.Bbus);
  arma::vec theta(nc.getBusCount(), arma::fill::zeros);
  theta.elem(keep) = arma::solve(B.submat(keep, keep), arma::vec(P.elem(keep) / nc.Sbase));
  return nc.Sbase * (arma::mat(linear.Bf) * theta);
}

TEST(LinearAnalysis, IslandsLandAtTheirPositionsAndBridgesAreMarked) {
  const NumericCircuit nc = twoIslands();
  for (const bool distribute : {false, true}) {
    const LinearAnalysisResults r = runLinearAnalysis(nc, LinearAnalysisOptions(distribute, false, false, 1e-5, 1e-5));
    ASSERT_EQ(r.PTDF.n_rows, 4u);
    ASSERT_EQ(r.PTDF.n_cols, 5u);
    // No coupling between the islands in either matrix.
    EXPECT_TRUE(arma::all(arma::vectorise(r.PTDF.submat(0, 3, 2, 4)) == 0.0));
    EXPECT_TRUE(arma::all(arma::vectorise(r.PTDF.submat(3, 0, 3, 2)) == 0.0));
    EXPECT_TRUE(arma::all(arma::vectorise(r.LODF.submat(0, 3, 2, 3)) == 0.0));
    // The triangle: a balanced injection gives the DC flows of the triangle alone.
    const arma::vec P = {-40.0, 25.0, 15.0, 0.0, 0.0};
    const arma::vec expected = dcFlows(nc.slice(arma::uvec{0, 1, 2}), arma::vec{-40.0, 25.0, 15.0}, 0);
    EXPECT_LT(arma::abs(r.getBranchFlows(P / 100.0).head(3) - expected).max(), 1e-9);
    // The radial branch: its own -1 only, flagged and logged.
    EXPECT_EQ(r.bridges[3], 1u);
    EXPECT_EQ(arma::accu(r.bridges), 1u);
    EXPECT_DOUBLE_EQ(r.LODF(3, 3), -1.0);
    ASSERT_EQ(r.logger.lines, std::vector<std::string>{"Branch branch 3 splits its island"});
    // Slack at bus 4, bus 3 the only other: without distribution the slack's column is zero; with
    // it every injection is withdrawn at bus 3, so bus 3's own injection moves nothing.
    EXPECT_NEAR(r.PTDF(3, 4), distribute ? -1.0 : 0.0, 1e-12);
    EXPECT_NEAR(r.PTDF(3, 3), distribute ? 0.0 : 1.0, 1e-12);
  }
}

TEST(LinearAnalysis, DistributedSlackBalancesAtTheNonSlackBuses) {
  // Slack 0; non-slack 1 and 2: a unit injected at bus 1 is withdrawn half at 1 and half at 2.
  const NumericCircuit nc = twoIslands().slice(arma::uvec{0, 1, 2});
  const LinearAnalysisResults slack = runLinearAnalysis(nc, kRaw);
  const LinearAnalysisResults dist = runLinearAnalysis(nc, LinearAnalysisOptions(true, false, false, 1e-5, 1e-5));
  EXPECT_TRUE(arma::all(slack.PTDF.col(0) == 0.0));
  const arma::vec w = {0.0, 0.5, 0.5};
  EXPECT_LT(arma::abs(dist.PTDF - (slack.PTDF - slack.PTDF * w * arma::ones<arma::rowvec>(3))).max(), 1e-14);
  // Any balanced injection: the same flows as the DC power flow, for both settings.
  const arma::vec P = {0.3, -0.5, 0.2};
  const arma::vec expected = dcFlows(nc, 100.0 * P, 0);
  EXPECT_LT(arma::abs(slack.getBranchFlows(P) - expected).max(), 1e-9);
  EXPECT_LT(arma::abs(dist.getBranchFlows(P) - expected).max(), 1e-9);
  // An unbalanced one: its imbalance is spread over buses 1 and 2 with the slack distributed.
  const arma::vec Q = {0.0, 0.4, 0.0};
  EXPECT_LT(arma::abs(dist.getBranchFlows(Q) - dcFlows(nc, arma::vec{0.0, 20.0, -20.0}, 0)).max(), 1e-9);
  // LODF is the same for both settings.
  EXPECT_LT(arma::abs(dist.LODF - slack.LODF).max(), 1e-12);
}

// The column-by-column LODF and the PTDF-only analysis give the full analysis' numbers bit for bit,
// for every setting, on a grid with two islands and a bridge and on IEEE 14 (its own bridge, and
// a second line between buses 1 and 2 whose outage shares the Ybus terms of the first).
TEST(LinearAnalysis, LodfColumnsAndThePtdfAloneEqualTheFullAnalysis) {
  HybridCircuit ieee = testing::ieee14Model();
  const auto& first = ieee.getAcLines()[0];
  auto twin = testing::makeBranch<AcLine>(1, first->getCalcNodeFromAt(0), first->getCalcNodeToAt(0));
  twin->setAllR(0.03);
  twin->setX(0.09);
  ieee.addAcLine(twin);
  for (const NumericCircuit& nc : {twoIslands(), compileAt(ieee, 0)}) {
    for (const bool distribute : {false, true}) {
      for (const bool correct : {false, true}) {
        const LinearAnalysisOptions options(distribute, correct, false, 1e-5, 1e-5);
        const LinearAnalysisResults full = runLinearAnalysis(nc, options);
        ConnectivityMatrices incidence(0, 0);
        const LinearAnalysisResults ptdf = runPtdfAnalysis(nc, options, 1, incidence);
        EXPECT_TRUE(arma::approx_equal(ptdf.PTDF, full.PTDF, "absdiff", 0.0));
        EXPECT_TRUE(ptdf.LODF.is_empty());
        EXPECT_EQ(ptdf.Sbase, full.Sbase);
        const LodfColumns lodf(incidence.Cf, incidence.Ct, ptdf.PTDF, correct);
        arma::vec column(nc.getBranchCount());
        for (arma::uword k = 0; k < nc.getBranchCount(); ++k) {
          EXPECT_EQ(lodf.column(k, column.memptr()), full.bridges[k] != 0) << k;
          EXPECT_TRUE(arma::approx_equal(column, arma::vec(full.LODF.col(k)), "absdiff", 0.0)) << k;
        }
        EXPECT_THROW(lodf.column(nc.getBranchCount(), column.memptr()), std::out_of_range);
      }
    }
  }
  EXPECT_THROW(LodfColumns(UwordSpMat(3, 2), UwordSpMat(3, 2), arma::mat(4, 2), true), std::invalid_argument);
}

TEST(LinearAnalysis, NoIslandGivesZeroMatricesAndTheLogLine) {
  NumericCircuit nc = twoIslands();
  nc.bus_data.active.zeros();
  const LinearAnalysisResults r = runLinearAnalysis(nc, LinearAnalysisOptions());
  EXPECT_EQ(r.PTDF.n_rows, 4u);
  EXPECT_EQ(r.PTDF.n_cols, 5u);
  EXPECT_EQ(r.LODF.n_rows, 4u);
  EXPECT_TRUE(r.PTDF.is_zero());
  EXPECT_TRUE(r.LODF.is_zero());
  EXPECT_EQ(r.elapsed, 0.0);
  EXPECT_EQ(r.logger.lines, std::vector<std::string>{"run(): NO ISLANDS LOCATED !"});
}

// The triangle of twoIslands and the pair 3-4 joined by two lines whose reactances cancel: the
// pair's B matrix is singular.
NumericCircuit triangleAndCancellingPair(double second_x) {
  return makeIslandCircuit({{BusType::VD, 1.0, 50.0, 100.0, {}},
                            {BusType::PQ, 1.0, 0.0, 0.0, {30.0, 0.0}},
                            {BusType::PV, 1.0, 20.0, 100.0, {}},
                            {BusType::PQ, 1.0, 0.0, 0.0, {10.0, 0.0}},
                            {BusType::VD, 1.0, 10.0, 100.0, {}}},
                           {{0, 1, 0.0, 0.1, 0.0},
                            {1, 2, 0.0, 0.2, 0.0},
                            {0, 2, 0.0, 0.25, 0.0},
                            {3, 4, 0.0, 0.5, 0.0},
                            {3, 4, 0.0, second_x, 0.0}});
}

// A singular B matrix keeps the zero PTDF of its island, but never quietly: the results are
// flagged and the log names the island. The other island and a regular grid are untouched.
TEST(LinearAnalysis, ASingularIslandIsFlaggedAndLogged) {
  const std::vector<std::string> line{"Island 1: the base B matrix is singular; its PTDF is left zero"};
  for (const bool distribute : {false, true}) {
    const LinearAnalysisOptions options(distribute, true, false, 1e-5, 1e-5);
    const LinearAnalysisResults singular = runLinearAnalysis(triangleAndCancellingPair(-0.5), options);
    const LinearAnalysisResults regular = runLinearAnalysis(triangleAndCancellingPair(0.5), options);
    EXPECT_TRUE(singular.singular);
    EXPECT_FALSE(regular.singular);
    EXPECT_EQ(singular.logger.lines, line);
    EXPECT_TRUE(regular.logger.lines.empty());
    EXPECT_TRUE(singular.PTDF.rows(3, 4).is_zero());
    EXPECT_TRUE(arma::approx_equal(singular.PTDF.rows(0, 2), regular.PTDF.rows(0, 2), "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(singular.LODF.submat(0, 0, 2, 2), regular.LODF.submat(0, 0, 2, 2), "absdiff", 0.0));

    ConnectivityMatrices incidence(0, 0);
    const LinearAnalysisResults ptdf = runPtdfAnalysis(triangleAndCancellingPair(-0.5), options, 2, incidence);
    EXPECT_TRUE(ptdf.singular);
    EXPECT_EQ(ptdf.logger.lines, line);
    EXPECT_TRUE(arma::approx_equal(ptdf.PTDF, singular.PTDF, "absdiff", 0.0));
  }
  const LinearAnalysisResults regular = runLinearAnalysis(twoIslands(), kRaw);
  EXPECT_FALSE(regular.singular);
}

TEST(LinearAnalysis, ComputePtdfReportsASingularSystem) {
  const NumericCircuit pair = triangleAndCancellingPair(-0.5).slice(arma::uvec{3, 4});
  const LinearMatrices linear = pair.getLinearMatrices(pair.getConnectivity());
  for (const uint64_t threads : {1u, 3u}) {
    bool singular = false;
    EXPECT_TRUE(computePtdf(linear.Bbus, linear.Bf, arma::uvec{0}, true, true, threads, &singular).is_zero());
    EXPECT_TRUE(singular);
    // A regular system and one with no slack to balance against clear the flag.
    const NumericCircuit triangle = twoIslands().slice(arma::uvec{0, 1, 2});
    const LinearMatrices regular = triangle.getLinearMatrices(triangle.getConnectivity());
    EXPECT_FALSE(computePtdf(regular.Bbus, regular.Bf, arma::uvec{1, 2}, true, true, threads, &singular).is_zero());
    EXPECT_FALSE(singular);
    singular = true;
    computePtdf(linear.Bbus, linear.Bf, arma::uvec{0, 1}, true, true, threads, &singular);
    EXPECT_FALSE(singular);
  }
}

TEST(LinearAnalysis, AnIslandWithTwoSlackBusesIsRefused) {
  NumericCircuit nc = twoIslands();
  nc.bus_data.types[2] = BusType::VD;
  try {
    runLinearAnalysis(nc, LinearAnalysisOptions());
    FAIL() << "expected a refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "spsolve(): solving under-determined / over-determined systems is currently not supported");
  }
}

TEST(LinearAnalysis, MultipleFailureFlows) {
  HybridCircuit grid = testing::ieee14Model();
  const NumericCircuit nc = compileAt(grid, 0);
  const LinearAnalysisResults r = runLinearAnalysis(nc, kRaw);
  const arma::vec Pbus = arma::real(nc.getInjections().S0);
  const arma::vec flows = r.getBranchFlows(Pbus);

  // One failure: the LODF column.
  const arma::vec one = r.getMultipleFailureFlows(flows, arma::uvec{0});
  arma::vec expected = flows + r.LODF.col(0) * flows[0];
  expected[0] = 0.0;
  EXPECT_LT(arma::abs(one - expected).max(), 1e-9);

  // Two failures: the DC flows of the circuit without both branches.
  NumericCircuit without = nc;
  without.branch_data.active[0] = 0;
  without.branch_data.active[2] = 0;
  const arma::vec two = r.getMultipleFailureFlows(flows, arma::uvec{0, 2});
  const arma::vec direct = runLinearAnalysis(without, kRaw).getBranchFlows(Pbus);
  EXPECT_LT(arma::abs(two - direct).max(), 1e-9);

  // A bridge alone keeps its zero column: only its own flow goes. Two lines that together cut
  // bus 0 off leave the system singular.
  const uint64_t bridge = arma::as_scalar(arma::find(r.bridges, 1));
  arma::vec cut = flows;
  cut[bridge] = 0.0;
  EXPECT_TRUE(arma::approx_equal(r.getMultipleFailureFlows(flows, arma::uvec{bridge}), cut, "absdiff", 0.0));
  const arma::uvec to_bus0 = arma::find(nc.branch_data.getF() == 0 || nc.branch_data.getT() == 0);
  ASSERT_EQ(to_bus0.n_elem, 2u);
  try {
    r.getMultipleFailureFlows(flows, to_bus0);
    FAIL() << "expected a singular system";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "solve(): solution not found");
  }
  EXPECT_THROW(r.getMultipleFailureFlows(flows, arma::uvec{0, 0}), std::runtime_error);
  // Inputs that do not fit.
  EXPECT_THROW(r.getMultipleFailureFlows(flows.head(3), arma::uvec{0}), std::invalid_argument);
  EXPECT_THROW(r.getMultipleFailureFlows(flows, arma::uvec{20}), std::out_of_range);
  EXPECT_THROW(r.getBranchFlows(arma::vec(13)), std::invalid_argument);
  EXPECT_THROW(r.getBranchFlowsTimeSeries(arma::mat(13, 2)), std::invalid_argument);
}

// The advice leaves every matrix as it was, whatever its size (empty, below one huge page, many).
TEST(LinearAnalysis, HugePageAdviceChangesNoMatrix) {
  for (const arma::uword rows : {0u, 1u, 7u, 600000u}) {
    arma::mat m(rows, 3, arma::fill::none);
    adviseHugePages(m);
    m.fill(2.5);
    EXPECT_EQ(m.n_rows, rows);
    EXPECT_TRUE(arma::all(arma::vectorise(m) == 2.5));
  }
}

}  // namespace

}  // namespace tarvik
