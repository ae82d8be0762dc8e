#pragma once

#include <armadillo>
#include <cstdint>
#include <deque>
#include <string>

#include "analyses/empirical_distribution.h"
#include "analyses/knn_regression.h"
#include "analyses/random_numbers.h"
#include "model/enums.h"

namespace tarvik {

class HybridCircuit;

// Load and generation scenarios from a circuit's time series. Inputs: every load, then every
// generator not dispatchable at step 0; outputs: the generators dispatchable at step 0 (their
// active power per step). Training learns each input's empirical distribution and a k-nearest-
// neighbour regression from inputs to outputs, on every step or on cluster representatives.
// Sampling draws inputs by Latin hypercube through the inverse empirical CDFs. The clustering and
// the samples draw from the sampler's own random stream, started at the same seed for every
// sampler: a sampler's draws depend on its own calls only, and equal calls repeat in any process.
class CircuitSampler {
 public:
  explicit CircuitSampler(const HybridCircuit& circuit);

  // std::invalid_argument when a load or generator P it learns from is not finite (naming the
  // first such device and step).
  // cluster_number 0: every step, with cluster_probabilities all ones; otherwise the
  // representatives of that many k-means clusters of the inputs (std::invalid_argument when it
  // exceeds the time steps). k: the neighbours averaged (at least 1).
  void train(std::uint64_t cluster_number = 0, std::uint64_t k = 3);

  // n_samples by n_inputs; std::runtime_error "train() must be called first" before training.
  arma::mat getSample(std::uint64_t n_samples);
  // One row per row of X, one column per output; std::invalid_argument for a value of X that is
  // not finite.
  arma::mat predict(const arma::mat& X) const;
  arma::mat sampleAndPredict(std::uint64_t n_samples);

  const arma::uvec& getClusterIndices() const { return cluster_indices; }
  const arma::vec& getClusterProbabilities() const { return cluster_probabilities; }
  std::uint64_t getInputNumber() const { return n_inputs; }
  std::uint64_t getOutputNumber() const { return n_outputs; }
  const std::deque<DeviceType>& getInputTypes() const { return input_types; }
  const std::deque<std::uint64_t>& getInputIndices() const { return input_indices; }
  const std::deque<std::uint64_t>& getOutputIndices() const { return output_indices; }
  const arma::mat& getX() const { return X; }
  const arma::mat& getY() const { return Y; }

 private:
  std::uint64_t n_inputs = 0;
  std::uint64_t n_outputs = 0;
  std::uint64_t time_steps = 0;
  std::deque<DeviceType> input_types;
  std::deque<DeviceType> output_types;
  std::deque<std::uint64_t> input_indices;
  std::deque<std::uint64_t> output_indices;
  arma::uvec cluster_indices;
  arma::vec cluster_probabilities;
  arma::mat X;
  arma::mat Y;
  kNNRegression knn;
  std::deque<EmpiricalDistribution> distributions;
  RandomStream random{RandomNumbers::kSeed};
  bool trained = false;
  // The first P of the time series that is not finite, described; empty when all are.
  std::string non_finite_input;
};

}  // namespace tarvik
