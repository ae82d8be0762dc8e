#include <gtest/gtest.h>

#include <stdexcept>

#include "analyses/time_series_reduction.h"
#include "numeric/model_fixtures.h"
#include "run/compilation_maps.h"

namespace tarvik {

namespace {

using testing::makeInjection;
using testing::makeNode;

// Two buses joined by a line, a slack unit, a load and a second unit; n steps.
HybridCircuit twoBusCircuit(arma::uword n) {
  HybridCircuit circuit("", "two", n, 100.0, 50.0);
  auto a = makeNode(circuit, "a");
  auto b = makeNode(circuit, "b");
  a->setSlack(true);
  auto line = testing::makeBranch<AcLine>(n, a, b);
  line->setAllR(0.01);
  line->setX(0.1);
  circuit.addAcLine(line);
  circuit.addGenerator(makeInjection<Generator>(n, a));
  circuit.addGenerator(makeInjection<Generator>(n, b));
  for (int i = 0; i < 2; ++i) circuit.addLoad(makeInjection<Load>(n, i == 0 ? a : b));
  return circuit;
}

}  // namespace

TEST(TimeSeriesReduction, FourRegimesKeepTheFirstStepOfEachWhateverTheStart) {
  // 96 steps cycling through four exact load regimes of six steps each.
  const arma::mat regimes = {{10, 20}, {40, 5}, {25, 25}, {0, 60}};
  for (int run = 0; run < 10; ++run) {
    HybridCircuit circuit = twoBusCircuit(96);
    for (int i = 0; i < 2; ++i) {
      arma::vec p(96);
      for (arma::uword t = 0; t < 96; ++t) p[t] = regimes(t / 6 % 4, i);
      circuit.getLoads()[i]->setPValues(p);
    }
    const arma::uvec stamps = circuit.getTimeArray();
    resampleCircuit(circuit, 4);
    ASSERT_EQ(circuit.getTimeSteps(), 4u);
    EXPECT_TRUE(arma::all(circuit.getTimeArray() == stamps.elem(arma::uvec{0, 6, 12, 18})));
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(arma::all(circuit.getLoads()[i]->getP() == regimes.col(i))) << circuit.getLoads()[i]->getP().t();
      EXPECT_EQ(circuit.getLoads()[i]->getTimeSteps(), 4u);
    }
  }
}

TEST(TimeSeriesReduction, NodalInjectionsSeeAGeneratorChangeThatTheLoadsDoNotShow) {
  HybridCircuit circuit = twoBusCircuit(20);
  for (const auto& load : circuit.getLoads()) load->setAllP(30.0);
  arma::vec level(20);
  for (arma::uword t = 0; t < 20; ++t) level[t] = t % 5 < 3 ? 10.0 : 50.0;  // steps 3, 4, 8, 9, ... high
  circuit.getGenerators()[1]->setPValues(level);

  const arma::mat features = buildFeatureMatrix(circuit, true);
  ASSERT_EQ(features.n_rows, 2u);
  EXPECT_DOUBLE_EQ(features(1, 3) - features(1, 0), 0.4);  // 40 MW more at bus b, per unit
  EXPECT_TRUE(arma::all(buildResampleFeatures(circuit, 2, true, 0) == arma::uvec{0, 3}));
  resampleCircuit(circuit, 2, true);
  EXPECT_TRUE(arma::all(circuit.getGenerators()[1]->getP() == arma::vec{10.0, 50.0}));
}

TEST(TimeSeriesReduction, KNotBelowTheStepsChangesNothingAndZeroIsRefused) {
  for (const std::uint64_t k : {std::uint64_t{24}, std::uint64_t{25}, std::uint64_t{0}}) {
    HybridCircuit circuit = twoBusCircuit(24);
    circuit.getLoads()[0]->setPValues(arma::regspace<arma::vec>(0, 23));
    if (k == 0)
      EXPECT_THROW(resampleCircuit(circuit, k), std::invalid_argument);
    else
      resampleCircuit(circuit, k);
    EXPECT_EQ(circuit.getTimeSteps(), 24u);
    EXPECT_TRUE(arma::all(circuit.getLoads()[0]->getP() == arma::regspace<arma::vec>(0, 23)));
  }
  HybridCircuit circuit = twoBusCircuit(24);
  circuit.getLoads()[0]->setPValues(arma::regspace<arma::vec>(0, 23));
  resampleCircuit(circuit, 23);
  EXPECT_EQ(circuit.getTimeSteps(), 23u);
  EXPECT_TRUE(circuit.getTimeArray().is_sorted("strictascend"));
}

// One step fills its own column, and only it, with each node's generation minus load of that step
// in per unit of the 100 MVA base; a step or a node outside the matrix is refused untouched.
TEST(TimeSeriesReduction, NodalInjectionWorkerFillsOnlyItsOwnColumn) {
  HybridCircuit circuit = twoBusCircuit(6);
  circuit.getLoads()[0]->setAllP(20.0);
  circuit.getLoads()[1]->setPValues(arma::vec{5, 10, 15, 20, 25, 30});
  circuit.getGenerators()[0]->setAllP(0.0);
  circuit.getGenerators()[1]->setPValues(arma::vec{0, 0, 0, 70, 0, 0});
  const CompilationMaps maps(circuit);
  arma::mat features(2, 6, arma::fill::value(-7.0));
  const NodalInjectionFeatures run{circuit, maps, features};
  nodalInjectionWorker(run, 3);
  EXPECT_DOUBLE_EQ(features(0, 3), -0.2);               // bus a: the 20 MW load
  EXPECT_DOUBLE_EQ(features(1, 3), (70.0 - 20.0) / 100);  // bus b: 70 MW unit, 20 MW load
  features.col(3).fill(-7.0);
  EXPECT_TRUE(arma::all(arma::vectorise(features) == -7.0));

  EXPECT_THROW(nodalInjectionWorker(run, 6), std::out_of_range);
  EXPECT_TRUE(arma::all(arma::vectorise(features) == -7.0));
  arma::mat one_row(1, 6, arma::fill::zeros);
  EXPECT_THROW(nodalInjectionWorker({circuit, maps, one_row}, 0), std::out_of_range);
  EXPECT_TRUE(arma::all(arma::vectorise(one_row) == 0.0));

  // The whole matrix is the worker's columns side by side.
  const arma::mat all = buildFeatureMatrix(circuit, true);
  for (arma::uword t = 0; t < 6; ++t) {
    arma::mat single(2, 6, arma::fill::zeros);
    nodalInjectionWorker({circuit, maps, single}, t);
    EXPECT_TRUE(arma::all(all.col(t) == single.col(t))) << t;
  }
}

}  // namespace tarvik
