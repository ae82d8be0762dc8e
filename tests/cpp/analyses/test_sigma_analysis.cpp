#include <gtest/gtest.h>

#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "analyses/sigma_analysis.h"
#include "numeric/model_fixtures.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/helm_solver.h"
#include "run/compilation_maps.h"

namespace tarvik {

namespace {

using testing::makeInjection;
using testing::makeNode;

constexpr double kX = 0.5;  // line reactance, per unit

// A slack unit at vs behind a line of reactance 0.5 p.u. feeding a load of p per unit at bus b.
NumericCircuit twoBusCircuit(double vs, double p) {
  HybridCircuit circuit("", "two buses", 1, 100.0, 50.0);
  auto a = makeNode(circuit, "a");
  auto b = makeNode(circuit, "b");
  a->setSlack(true);
  auto line = testing::makeBranch<AcLine>(1, a, b);
  line->setAllR(0.0);
  line->setX(kX);
  circuit.addAcLine(line);
  auto source = makeInjection<Generator>(1, a);
  source->setAllVset(vs);
  circuit.addGenerator(source);
  auto load = makeInjection<Load>(1, b);
  load->setAllP(p * circuit.getSbase());
  circuit.addLoad(load);
  const CompilationMaps maps(circuit);
  std::vector<NumericCircuit> islands = maps.compile(circuit, 0).splitIntoIslands();
  EXPECT_EQ(islands.size(), 1u);
  return std::move(islands.front());
}

struct IslandSeries {
  SimulationIndices indices;
  HelmSeries series;
};

IslandSeries seriesOf(NumericCircuit& island, std::size_t orders) {
  const Injections injections = island.getInjections();
  IslandSeries out{island.getSimulationIndices(injections.S0), {}};
  const SeriesAdmittanceMatrices y = island.getSeriesAdmittances(island.getConnectivity());
  out.series = helmCore({.Yseries = y.Yseries, .Yshunt = y.Yshunt, .V0 = island.Vbus(), .Sbus = injections.S0,
                         .indices = out.indices},
                        orders, HelmStartFailure::Throw, HelmStart::SlackVoltage);
  return out;
}

}  // namespace

// On two buses sigma = -Z S* / |Vs|^2 = j x p / |Vs|^2 for a load p; the slack keeps sigma 0 and the
// distance of sigma 0, -1/4.
TEST(ComputeSigmaIndices, TwoBusesGiveTheClosedFormAndTheSlackKeepsZero) {
  for (const double vs : {1.0, 1.05, 0.95}) {
    SCOPED_TRACE(vs);
    const double p = 0.6 * vs * vs / (2 * kX);  // 60 % of the nose
    NumericCircuit island = twoBusCircuit(vs, p);
    const IslandSeries s = seriesOf(island, 30);
    SigmaIslandResults record(2);
    computeSigmaIndices(record, s.series, island, s.indices);
    const arma::uword slack = s.indices.vd[0];
    const arma::uword load_bus = s.indices.no_slack[0];
    EXPECT_NEAR(record.sigma_re[load_bus], 0.0, 1e-9);
    EXPECT_NEAR(record.sigma_im[load_bus], kX * p / (vs * vs), 1e-9);
    EXPECT_EQ(record.sigma_re[slack], 0.0);
    EXPECT_EQ(record.sigma_im[slack], 0.0);
    EXPECT_NEAR(record.distances[slack], -0.25, 1e-15);
    const arma::vec expected = sigmaDistances({record.sigma_re[load_bus]}, {record.sigma_im[load_bus]});
    EXPECT_EQ(record.distances[load_bus], expected[0]);
  }
}

// Two orders (a = 1): the approximant is sigma = -U'(1) / X'(0) with U' = U / Vs and X' = X conj(Vs),
// at the voltage of the island's slack bus.
TEST(ComputeSigmaIndices, TwoOrdersUseTheFirstCoefficients) {
  const double vs = 1.05;
  NumericCircuit island = twoBusCircuit(vs, 0.3);
  IslandSeries s = seriesOf(island, 30);
  s.series.U.set_size(2, 1);
  s.series.X.set_size(2, 1);
  s.series.U(0, 0) = {0.9, 0.1};
  s.series.U(1, 0) = {-0.2, 0.05};
  s.series.X(0, 0) = {1.1, -0.1};
  s.series.X(1, 0) = {0.3, 0.02};
  s.series.count = 1;
  SigmaIslandResults record(2);
  computeSigmaIndices(record, s.series, island, s.indices);
  const std::complex<double> Vs = island.Vbus()[s.indices.vd[0]];
  ASSERT_EQ(Vs, std::complex<double>(vs, 0.0));
  const std::complex<double> sigma = -(s.series.U(1, 0) / Vs) / (s.series.X(0, 0) * std::conj(Vs));
  const arma::uword load_bus = s.indices.no_slack[0];
  EXPECT_NEAR(record.sigma_re[load_bus], sigma.real(), 1e-15);
  EXPECT_NEAR(record.sigma_im[load_bus], sigma.imag(), 1e-15);
}

// A series that does not match the island's non-slack buses, a record of another size or an island
// without a slack bus are refused.
TEST(ComputeSigmaIndices, RefusesSeriesAndRecordsThatDoNotFitTheIsland) {
  NumericCircuit island = twoBusCircuit(1.0, 0.3);
  const IslandSeries s = seriesOf(island, 10);

  HelmSeries wide = s.series;
  wide.U = arma::join_rows(wide.U, wide.U);
  wide.X = arma::join_rows(wide.X, wide.X);
  SigmaIslandResults record(2);
  try {
    computeSigmaIndices(record, wide, island, s.indices);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "indices array size ir biggest than subarray size");
  }

  SigmaIslandResults small(1);
  EXPECT_THROW(computeSigmaIndices(small, s.series, island, s.indices), std::invalid_argument);
  SimulationIndices no_slack = s.indices;
  no_slack.vd.reset();
  EXPECT_THROW(computeSigmaIndices(record, s.series, island, no_slack), std::invalid_argument);
}

}  // namespace tarvik
