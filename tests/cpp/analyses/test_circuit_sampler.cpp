/*
 * Checks the path from recorded operating points to synthetic ones. Each input column becomes an
 * empirical distribution whose inverse CDF turns probabilities into values, and a nearest
 * neighbour regression maps such inputs to the outputs. The sampler joins the two, and its train()
 * has to come before sampling. The tests build a small circuit whose inputs and outputs are known
 * in advance, then compare shapes, strata, error texts and random streams with values worked out
 * here by simpler means.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "analyses/circuit_sampler.h"
#include "analyses/empirical_distribution.h"
#include "analyses/knn_regression.h"
#include "analyses/random_numbers.h"
#include "model/generator.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"

namespace tarvik {

namespace {

// 3 loads and 2 generators over n steps; the second generator is dispatchable at step 0 and
// follows the total load.
HybridCircuit samplerCircuit(arma::uword n) {
  HybridCircuit circuit("", "sampler", n, 100.0, 50.0);
  arma::vec total(n, arma::fill::zeros);
  for (int i = 0; i < 3; ++i) {
    auto load = std::make_shared<Load>(n);
    arma::vec p(n);
    for (arma::uword t = 0; t < n; ++t) p[t] = 10.0 * (i + 1) + 5.0 * std::sin(0.3 * t + i) + 0.01 * t;
    load->setPValues(p);
    total += p;
    circuit.addLoad(load);
  }
  auto fixed = std::make_shared<Generator>(n);
  fixed->setAllDispatchable(0);
  fixed->setPValues(arma::linspace(1.0, 2.0, n));
  auto flexible = std::make_shared<Generator>(n);
  flexible->setAllDispatchable(1);
  // The flexible unit covers what the fixed one leaves, so generation equals load at each step.
  flexible->setPValues(total - fixed->getP());
  // The order of the two calls sets the generator indices: flexible is 0 and fixed is 1, which the
  // index and column checks below rely on.
  circuit.addGenerator(flexible);
  circuit.addGenerator(fixed);
  return circuit;
}

// Gives the message of what f throws, or "no error", so that a call that wrongly succeeds shows up
// as a text mismatch. Only std::exception is caught.
template <typename F>
std::string errorText(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(EmpiricalDistribution, InverseCdfInterpolatesAndIsNanOutsideZeroToOne) {
  // The values come unsorted and are kept sorted, with CDF positions i / (n - 1): 0, 0.5 and 1.
  const EmpiricalDistribution d(arma::vec{3.0, 1.0, 2.0}, 4);
  EXPECT_TRUE(arma::all(d.getValues() == arma::vec{1, 2, 3}));
  EXPECT_TRUE(arma::approx_equal(d.getCdf(), arma::vec{0, 0.5, 1}, "absdiff", 0.0));
  // Between two CDF points the value is linear: 0.9 lies 0.8 of the way from 0.5 to 1, hence 2.0 +
  // 0.8 = 2.8. Probabilities outside 0 to 1, and NaN, give no number.
  const arma::vec x = d.sample(arma::vec{0.0, 0.25, 0.5, 0.9, 1.0, -0.1, 1.1, arma::datum::nan});
  EXPECT_TRUE(arma::approx_equal(x.head(5), arma::vec{1.0, 1.5, 2.0, 2.8, 3.0}, "absdiff", 1e-12));
  EXPECT_TRUE(x.tail(3).has_nan() && !arma::is_finite(x[5]) && !arma::is_finite(x[6]) && std::isnan(x[7]));

  const EmpiricalDistribution single(arma::vec{7.0}, 0);
  const arma::vec y = single.sample(arma::vec{0.0, 0.5, 1.0});
  EXPECT_EQ(y[0], 7.0);
  EXPECT_TRUE(std::isnan(y[1]) && std::isnan(y[2]));
}

TEST(KnnRegression, MeanOfTheNearestTrainingRowsAndItsErrors) {
  arma::arma_rng::set_seed(3);
  const arma::mat X(200, 3, arma::fill::randu);
  // Two targets, the row sum and the product of the first two columns, so a prediction has two
  // columns.
  const arma::mat Y = arma::join_rows(arma::sum(X, 1), X.col(0) % X.col(1));
  kNNRegression knn;
  knn.k = 4;
  knn.fit(X, Y);
  const arma::mat queries(30, 3, arma::fill::randu);
  const arma::mat predicted = knn.predict(queries);
  ASSERT_EQ(predicted.n_rows, 30u);
  ASSERT_EQ(predicted.n_cols, 2u);
  for (arma::uword q = 0; q < queries.n_rows; ++q) {
    arma::vec d(X.n_rows);
    // Reference by brute force: the Euclidean distance to all 200 rows, sorted, then the plain
    // mean of the four nearest.
    for (arma::uword i = 0; i < X.n_rows; ++i) d[i] = arma::norm(X.row(i) - queries.row(q));
    const arma::uvec order = arma::sort_index(d);
    const arma::uvec nearest = order.head(4);
    EXPECT_TRUE(arma::approx_equal(predicted.row(q), arma::mean(Y.rows(nearest), 0), "absdiff", 1e-12)) << q;
  }
  EXPECT_TRUE(predicted.is_finite());
  EXPECT_TRUE(knn.predict(arma::mat{{arma::datum::nan, 0.5, 0.5}}).has_nan());

  EXPECT_EQ(errorText([&] { knn.predict(arma::mat(1, 2)); }),
            "kNNRegression: the number of columns in new_X must match the training X");
  EXPECT_EQ(errorText([&] { knn.fit(X, Y.rows(0, 9)); }), "kNNRegression: the number of rows in X and Y must be equal");
  // k is a plain field read at prediction time, so raising it after the fit is enough to trigger
  // the refusal.
  knn.k = 201;
  EXPECT_EQ(errorText([&] { knn.predict(queries); }),
            "Requested value of k (201) is greater than the number of points in the reference set (200)");
}

TEST(CircuitSampler, InputsAreLoadsThenNonDispatchableGeneratorsAndOutputsTheOthers) {
  const HybridCircuit circuit = samplerCircuit(48);
  CircuitSampler sampler(circuit);
  EXPECT_EQ(sampler.getInputNumber(), 4u);
  EXPECT_EQ(sampler.getOutputNumber(), 1u);
  // The indices count within a device type: the last 1 is generator 1, not load 1, and only
  // getInputTypes tells them apart.
  EXPECT_EQ(sampler.getInputIndices(), (std::deque<std::uint64_t>{0, 1, 2, 1}));
  EXPECT_EQ(sampler.getInputTypes().back(), DeviceType::DeviceTypeGenerator);
  EXPECT_EQ(sampler.getOutputIndices(), (std::deque<std::uint64_t>{0}));
  EXPECT_TRUE(arma::all(sampler.getX().col(3) == circuit.getGenerators()[1]->getP()));
  EXPECT_TRUE(arma::all(sampler.getY().col(0) == circuit.getGenerators()[0]->getP()));

  EXPECT_EQ(errorText([&] { sampler.getSample(3); }), "train() must be called first");
  EXPECT_EQ(errorText([&] { sampler.sampleAndPredict(3); }), "train() must be called first");
  // predict() has no check of its own for training: the untrained regression refuses the four
  // columns first.
  EXPECT_EQ(errorText([&] { sampler.predict(arma::mat(1, 4)); }),
            "kNNRegression: the number of columns in new_X must match the training X");
  EXPECT_TRUE(sampler.getClusterIndices().is_empty());

  sampler.train();
  // Without a cluster number all 48 steps are training rows, each with probability 1.0 rather than
  // 1/48.
  EXPECT_TRUE(arma::all(sampler.getClusterIndices() == arma::regspace<arma::uvec>(0, 47)));
  EXPECT_TRUE(arma::all(sampler.getClusterProbabilities() == 1.0));
  EXPECT_EQ(sampler.getClusterProbabilities().n_elem, 48u);
}

TEST(CircuitSampler, SamplesFillEveryStratumWithinTheTrainingRange) {
  CircuitSampler sampler(samplerCircuit(48));
  sampler.train();
  const arma::mat sample = sampler.getSample(12);
  ASSERT_EQ(sample.n_rows, 12u);
  ASSERT_EQ(sample.n_cols, 4u);
  for (arma::uword j = 0; j < 4; ++j) {
    const arma::vec training = arma::sort(sampler.getX().col(j));
    // Back through the training data: the CDF position of each value, one per twelfth.
    std::vector<int> per_stratum(12, 0);
    for (const double v : sample.col(j)) {
      ASSERT_GE(v, training.front());
      ASSERT_LE(v, training.back());
      // Number of training values not above v. It is at least 1 because v is not below the
      // smallest, so above - 1 is a valid index.
      const arma::uword above = arma::uword(arma::accu(training <= v));
      const double low = training[above - 1];
      const double high = above < training.n_elem ? training[above] : low;
      // Turns v back into its probability: 48 sorted points make 47 intervals. With above = 10 and
      // v halfway to the next value, (9 + 0.5) / 47 = 0.202, which falls in stratum 2. Equal
      // neighbours, or the last point, would divide by zero and count as offset 0.
      const double position = (above - 1 + (high > low ? (v - low) / (high - low) : 0.0)) / 47.0;
      // A position of exactly 1 would give stratum 12, hence the cap at 11.
      ++per_stratum[std::min(11, int(position * 12.0))];
    }
    EXPECT_EQ(per_stratum, std::vector<int>(12, 1)) << "input " << j;
  }
  const arma::mat predicted = sampler.sampleAndPredict(7);
  EXPECT_EQ(predicted.n_rows, 7u);
  EXPECT_EQ(predicted.n_cols, 1u);
}

TEST(CircuitSampler, TrainingOnClusterRepresentatives) {
  CircuitSampler sampler(samplerCircuit(48));
  sampler.train(4, 3);
  const arma::uvec& indices = sampler.getClusterIndices();
  ASSERT_EQ(indices.n_elem, 4u);
  EXPECT_TRUE(indices.is_sorted("strictascend"));
  // With clusters the probabilities share out a total of 1, unlike the all-ones of the unclustered
  // training.
  EXPECT_NEAR(arma::accu(sampler.getClusterProbabilities()), 1.0, 1e-12);
  EXPECT_EQ(sampler.predict(sampler.getX().rows(0, 1)).n_rows, 2u);

  // The training itself succeeds; the neighbour count is compared with the rows only when
  // predicting.
  sampler.train(2);  // k = 3 neighbours among 2 training rows
  EXPECT_EQ(errorText([&] { sampler.sampleAndPredict(1); }),
            "Requested value of k (3) is greater than the number of points in the reference set (2)");
  EXPECT_EQ(errorText([&] { sampler.train(49); }), "more clusters requested than points given (49 > 48)");
  EXPECT_EQ(sampler.getClusterIndices().n_elem, 2u);  // a failed training keeps the last one
  EXPECT_EQ(errorText([&] { sampler.train(0, 0); }), "the regression needs at least one neighbour (k = 0)");

  sampler.train(1, 1);  // one training step: one-sample distributions
  const arma::mat sample = sampler.getSample(4);
  // NaN differs from itself, so this counts the NaN entries: 4 samples of 4 inputs.
  EXPECT_EQ(arma::uword(arma::accu(sample != sample)), 16u);  // only a draw of exactly 0 would be a number
}

// Each sampler draws from a stream of its own: what other samplers or other analyses drew before
// does not change its clustering or its samples, and its own calls go on drawing new numbers.
TEST(CircuitSampler, EachSamplerDrawsFromItsOwnStream) {
  CircuitSampler first(samplerCircuit(48));
  first.train(6);
  const arma::mat sample = first.getSample(5);
  // A second draw moves the stream on, so it must differ from the first.
  EXPECT_FALSE(arma::approx_equal(first.getSample(5), sample, "absdiff", 0.0));
  (void)RandomNumbers::seed();
  // The second sampler has to repeat the same calls in the same order, train(6) then getSample(5),
  // since the numbers drawn depend on how far the stream has advanced.
  CircuitSampler second(samplerCircuit(48));
  second.train(6);
  EXPECT_TRUE(arma::all(second.getClusterIndices() == first.getClusterIndices()));
  EXPECT_TRUE(arma::approx_equal(second.getSample(5), sample, "absdiff", 0.0));
}

}  // namespace tarvik
