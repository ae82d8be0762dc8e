#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../numeric/model_fixtures.h"
#include "analyses/continuation_power_flow.h"

namespace tarvik {

namespace {

// A slack at Vs behind a lossless line of reactance x feeding a load that grows as
// lambda (1 + j k) p.u. from nothing. Its receiving end obeys
//   |V|^4 + |V|^2 (2 Q x - Vs^2) + x^2 (P^2 + Q^2) = 0,
// whose two branches meet at the nose
//   P = Vs^2 / (2 x (k + sqrt(1 + k^2))),   |V|^2 = x P sqrt(1 + k^2).
struct TwoBusCase {
  double x;
  double Vs;
  double k;  // reactive per active power of the load
  double slack_angle_deg = 0.0;
  double noseP() const { return Vs * Vs / (2.0 * x * (k + std::sqrt(1.0 + k * k))); }
  double noseV() const { return std::sqrt(x * noseP() * std::sqrt(1.0 + k * k)); }
};

CpfIsland twoBusIsland(const TwoBusCase& c, double rate_mva = 1000.0) {
  testing::TestGrid g;
  testing::buildAdmittances(g, 2, {{0, 1, 0.0, c.x, 0.0, 0.0, 0.0}}, arma::cx_vec(2, arma::fill::zeros));
  CpfIsland island;
  island.Ybus = g.admittances.Ybus;
  island.Yf = g.admittances.Yf;
  island.Yt = g.admittances.Yt;
  island.Cf = UwordSpMat(1, 2);
  island.Cf(0, 0) = 1;
  island.Ct = UwordSpMat(1, 2);
  island.Ct(0, 1) = 1;
  island.rates = {rate_mva};
  island.I0.zeros(2);
  island.Sbus_base.zeros(2);
  island.Sbus_target = {arma::cx_double(0.0, 0.0), arma::cx_double(-1.0, -c.k)};
  island.installed_power.zeros(2);
  const arma::cx_double Vs = std::polar(c.Vs, c.slack_angle_deg * M_PI / 180.0);
  island.V = {Vs, Vs};
  island.qmax_bus.zeros(2);
  island.qmin_bus.zeros(2);
  island.types = {BusType::VD, BusType::PQ};
  island.pq = {1};
  island.vd = {0};
  return island;
}

ContinuationPowerFlowOptions options(CpfParametrization parametrization, CpfStopAt stop_at, double step = 0.05) {
  ContinuationPowerFlowOptions o;
  o.step = step;
  o.step_max = step;
  o.approximation_order = parametrization;
  o.stop_at = stop_at;
  o.verbose = false;
  return o;
}

CpfResults trace(const CpfIsland& island, const ContinuationPowerFlowOptions& o, uint64_t overloads = 0) {
  return traceContinuationCurve(island, o, overloads, ReactivePowerControlMode::NoControl, false);
}

// Every recorded point solves the load bus's power flow at its lambda.
void expectPointsSolve(const CpfIsland& island, const CpfResults& res) {
  for (std::size_t p = 0; p < res.lmbda.size(); ++p) {
    const arma::cx_vec& V = res.voltages[p];
    const arma::cx_vec S = V % arma::conj(island.Ybus * V);
    const arma::cx_double expected = island.Sbus_base[1] + res.lmbda[p] * (island.Sbus_target[1] - island.Sbus_base[1]);
    // Within the corrector's tolerance on each of P and Q.
    EXPECT_LT(std::abs((S[1] - expected).real()), 1e-6) << "point " << p;
    EXPECT_LT(std::abs((S[1] - expected).imag()), 1e-6) << "point " << p;
    EXPECT_EQ(V[0], island.V[0]) << "point " << p;  // the slack holds
  }
}

std::size_t top(const CpfResults& res) {
  return std::max_element(res.lmbda.begin(), res.lmbda.end()) - res.lmbda.begin();
}

// The last case's load bus angle passes -180 degrees on the way to the nose (45 degrees behind).
const std::vector<TwoBusCase> kCases = {
    {0.5, 1.0, 0.0}, {0.5, 1.05, 0.0}, {0.2, 0.95, 0.5}, {0.8, 1.0, 0.2}, {0.5, 1.0, 0.0, -170.0}};

}  // namespace

TEST(ContinuationPowerFlow, NoseOfTwoBusesMatchesItsClosedForm) {
  for (const TwoBusCase& c : kCases) {
    for (const CpfParametrization parametrization :
         {CpfParametrization::ArcLength, CpfParametrization::PseudoArcLength}) {
      SCOPED_TRACE("x " + std::to_string(c.x) + " Vs " + std::to_string(c.Vs) + " k " + std::to_string(c.k) +
                   " slack angle " + std::to_string(c.slack_angle_deg) + " parametrisation " +
                   std::to_string(static_cast<int>(parametrization)));
      const CpfIsland island = twoBusIsland(c);
      const CpfResults res = trace(island, options(parametrization, CpfStopAt::Nose, 0.02));
      ASSERT_GE(res.lmbda.size(), 3u);
      expectPointsSolve(island, res);
      EXPECT_TRUE(res.converged);
      EXPECT_LT(res.error, 1e-6);
      // Up to the nose, then the one point past it.
      const std::size_t n = res.lmbda.size();
      for (std::size_t p = 1; p + 1 < n; ++p) EXPECT_GT(res.lmbda[p], res.lmbda[p - 1]) << p;
      EXPECT_LT(res.lmbda[n - 1], res.lmbda[n - 2]);
      // No point lies beyond the nose, and the highest is close to it.
      const std::size_t t = top(res);
      EXPECT_LE(res.lmbda[t], c.noseP() + 1e-9);
      EXPECT_NEAR(res.lmbda[t], c.noseP(), 2e-3 * c.noseP());
      EXPECT_NEAR(std::abs(res.voltages[t][1]), c.noseV(), 0.05 * c.noseV());
      // The branch flow is the received power, from-side sign, in MVA.
      EXPECT_NEAR(res.branch_flows[t][0].real(), res.lmbda[t] * island.Sbase, 1e-6);
    }
  }
}

TEST(ContinuationPowerFlow, StopRules) {
  const TwoBusCase c{0.5, 1.0, 0.0};  // nose at lambda 1, |V| 1 / sqrt(2)
  struct Row {
    const char* name;
    CpfParametrization parametrization;
    CpfStopAt stop_at;
  };
  for (const Row& row : std::vector<Row>{{"full arc", CpfParametrization::ArcLength, CpfStopAt::Full},
                                         {"full pseudo-arc", CpfParametrization::PseudoArcLength, CpfStopAt::Full},
                                         {"natural nose", CpfParametrization::Natural, CpfStopAt::Nose},
                                         {"natural full", CpfParametrization::Natural, CpfStopAt::Full}}) {
    SCOPED_TRACE(row.name);
    const CpfIsland island = twoBusIsland(c);
    const CpfResults res = trace(island, options(row.parametrization, row.stop_at));
    ASSERT_FALSE(res.lmbda.empty());
    expectPointsSolve(island, res);
    const std::size_t t = top(res);
    if (row.parametrization == CpfParametrization::Natural) {
      // Lambda cannot pass the nose: the trace ends at its last solvable point below it, without
      // recording the corrector that failed.
      EXPECT_EQ(t, res.lmbda.size() - 1);
      for (std::size_t p = 1; p < res.lmbda.size(); ++p) EXPECT_GT(res.lmbda[p], res.lmbda[p - 1]);
      EXPECT_GT(res.lmbda.back(), c.noseP() - 0.05 - 1e-9);
      EXPECT_LE(res.lmbda.back(), c.noseP() + 1e-9);
      EXPECT_TRUE(res.converged);
    } else {
      // Over the nose and down the lower branch, the last step landing on lambda = 0.
      EXPECT_NEAR(res.lmbda[t], c.noseP(), 0.01);
      EXPECT_LT(std::abs(res.lmbda.back()), 1e-8);
      for (std::size_t p = t + 1; p < res.lmbda.size(); ++p) {
        EXPECT_LT(res.lmbda[p], res.lmbda[p - 1]) << p;
        EXPECT_LT(std::abs(res.voltages[p][1]), std::abs(res.voltages[p - 1][1])) << p;
      }
      EXPECT_LT(std::abs(res.voltages.back()[1]), 0.1);  // the lower solution at no load
    }
  }

  // Overloads: the line is rated 50 MVA, so it carries more beyond lambda = 0.5.
  const CpfIsland rated = twoBusIsland(c, 50.0);
  const CpfResults first = trace(rated, options(CpfParametrization::PseudoArcLength, CpfStopAt::ExtraOverloads));
  ASSERT_GE(first.lmbda.size(), 2u);
  EXPECT_GT(first.branch_loading.back()[0], 1.0);
  EXPECT_LE(first.branch_loading[first.lmbda.size() - 2][0], 1.0);
  EXPECT_GT(first.lmbda.back(), 0.5);
  EXPECT_LT(first.lmbda.back(), 0.6);
  // One overload tolerated: this rule never stops the one-branch island, whose trace then runs
  // over the nose until its corrector fails on the lower branch.
  const CpfResults tolerated =
      trace(rated, options(CpfParametrization::PseudoArcLength, CpfStopAt::ExtraOverloads), 1);
  EXPECT_GT(tolerated.lmbda.size(), first.lmbda.size());
  EXPECT_NEAR(tolerated.lmbda[top(tolerated)], c.noseP(), 0.01);
}

TEST(ContinuationPowerFlow, DistributedSlackWithoutInstalledPowerChangesNothing) {
  const CpfIsland island = twoBusIsland({0.5, 1.0, 0.2});
  const ContinuationPowerFlowOptions o = options(CpfParametrization::PseudoArcLength, CpfStopAt::Nose);
  const CpfResults plain = trace(island, o);
  const CpfResults shared = traceContinuationCurve(island, o, 0, ReactivePowerControlMode::NoControl, true);
  ASSERT_FALSE(plain.lmbda.empty());
  EXPECT_EQ(shared.lmbda, plain.lmbda);
  for (std::size_t p = 0; p < plain.voltages.size(); ++p) {
    EXPECT_TRUE(arma::all(shared.voltages[p] == plain.voltages[p])) << p;
  }
}

TEST(ContinuationPowerFlow, FailedCorrectorsEndTheTraceUnrecorded) {
  const TwoBusCase c{0.5, 1.0, 0.0};
  // A start that is no solution and no iteration allowed: the first point fails.
  CpfIsland unsolved = twoBusIsland(c);
  unsolved.Sbus_base = {arma::cx_double(0.0, 0.0), arma::cx_double(-0.5, 0.0)};
  ContinuationPowerFlowOptions no_iterations = options(CpfParametrization::PseudoArcLength, CpfStopAt::Nose);
  no_iterations.max_it = 0;
  // A line cut open: the extended system is singular in the predictor and the corrector.
  CpfIsland open = twoBusIsland(c);
  open.Ybus.zeros();
  // A base load beyond the nose: no point can be solved.
  CpfIsland collapsed = twoBusIsland(c);
  collapsed.Sbus_base = {arma::cx_double(0.0, 0.0), arma::cx_double(-1.5, 0.0)};
  const std::vector<std::pair<const CpfIsland*, ContinuationPowerFlowOptions>> cases = {
      {&unsolved, no_iterations},
      {&open, options(CpfParametrization::PseudoArcLength, CpfStopAt::Nose)},
      {&collapsed, options(CpfParametrization::Natural, CpfStopAt::Full)}};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    ::testing::internal::CaptureStdout();
    const CpfResults res = trace(*cases[k].first, cases[k].second);
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Without verbose nothing is printed, the predictor's singular system included.
    EXPECT_EQ(console, "") << k;
    EXPECT_TRUE(res.lmbda.empty()) << k;
    EXPECT_TRUE(res.voltages.empty()) << k;
    EXPECT_FALSE(res.converged) << k;
    EXPECT_EQ(res.error, 0.0) << k;
  }
  // The same start with iterations allowed: the correctors find the curve. The load moves from 0.5
  // to 1 p.u., 0.5 lambda, so the nose of the line lies at lambda (P - 0.5) / 0.5.
  const CpfResults solved = trace(unsolved, options(CpfParametrization::Natural, CpfStopAt::Nose));
  ASSERT_FALSE(solved.lmbda.empty());
  expectPointsSolve(unsolved, solved);
  const double nose = (c.noseP() - 0.5) / 0.5;
  EXPECT_GT(solved.lmbda.back(), nose - 0.05 - 1e-9);
  EXPECT_LE(solved.lmbda.back(), nose + 1e-9);
}

TEST(ContinuationPowerFlow, RunAtACircuitTracesItsIslandAndRefusesBadInputs) {
  HybridCircuit grid("", "two buses", 1, 100.0, 50.0);
  auto slack = testing::makeNode(grid, "slack", 20.0);
  slack->setSlack(true);
  auto load_bus = testing::makeNode(grid, "load", 20.0);
  auto line = testing::makeBranch<AcLine>(1, slack, load_bus);
  line->setAllR(0.0);
  line->setX(0.5);
  line->setB(0.0);
  grid.addAcLine(line);
  auto source = testing::makeInjection<Generator>(1, slack);
  source->setAllVset(1.0);
  grid.addGenerator(source);

  ContinuationPowerFlowInputs inputs;
  inputs.voltage = {arma::cx_double(1.0, 0.0), arma::cx_double(1.0, 0.0)};
  inputs.Sbus_base.zeros(2);
  inputs.Sbus_target = {arma::cx_double(0.0, 0.0), arma::cx_double(-1.0, 0.0)};
  const ContinuationPowerFlowOptions nose = options(CpfParametrization::PseudoArcLength, CpfStopAt::Nose, 0.02);
  const ContinuationPowerFlowResults res = runContinuationPowerFlowAt(0, grid, inputs, nose, PowerFlowOptions());
  ASSERT_EQ(res.results.size(), 1u);
  const arma::vec& lmbda = res.results[0].lmbda;
  EXPECT_NEAR(lmbda.max(), 1.0, 2e-3);
  EXPECT_LE(lmbda.max(), 1.0 + 1e-9);
  EXPECT_TRUE(res.results[0].convergedAt);

  // Refused before tracing.
  auto refused = [&](const ContinuationPowerFlowInputs& in, const ContinuationPowerFlowOptions& o) {
    EXPECT_THROW(runContinuationPowerFlowAt(0, grid, in, o, PowerFlowOptions()), std::invalid_argument);
  };
  ContinuationPowerFlowInputs short_column = inputs;
  short_column.Sbus_target = {arma::cx_double(0.0, 0.0)};
  refused(short_column, nose);
  ContinuationPowerFlowInputs still = inputs;
  still.Sbus_target = inputs.Sbus_base;
  refused(still, nose);
  for (const auto& [step, step_min, step_max] :
       std::vector<std::tuple<double, double, double>>{{0.0, 1e-4, 0.2}, {-0.1, 1e-4, 0.2}, {0.1, 0.0, 0.2},
                                                       {0.1, 0.3, 0.2}}) {
    ContinuationPowerFlowOptions bad = nose;
    bad.step = step;
    bad.step_min = step_min;
    bad.step_max = step_max;
    refused(inputs, bad);
  }
  EXPECT_ANY_THROW(runContinuationPowerFlowAt(1, grid, inputs, nose, PowerFlowOptions()));
}

}  // namespace tarvik
