// Scenario sampler. X (steps x inputs) holds the P profiles of the loads and of the generators not
// dispatchable at step 0, Y (steps x outputs) those of the dispatchable generators. Training on the
// rows R (every step, or the k-means representatives of X):
//   F_j = the empirical distribution of X(R, j), per input j
//   y(x) = (1 / k) sum of Y(i, :) over the k rows i of R whose X(i, :) are nearest to x
// A sample of n scenarios is x_ij = F_j^-1(u_ij), u a Latin hypercube sample of n x inputs.
#include "analyses/circuit_sampler.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "analyses/random_numbers.h"
#include "analyses/time_series_reduction.h"
#include "common/allocation.h"
#include "model/generator.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"

namespace tarvik {

namespace {

// The device's P at every step of the circuit, as a column; the first value that is not finite
// is described in `non_finite` unless an earlier one is.
template <typename Device>
void copyProfile(const Device& device, const char* kind, arma::mat& target, arma::uword column,
                 std::string& non_finite) {
  for (arma::uword t = 0; t < target.n_rows; ++t) target(t, column) = device.getPAt(t);
  if (!non_finite.empty() || target.col(column).is_finite()) return;
  for (arma::uword t = 0; t < target.n_rows; ++t) {
    if (!std::isfinite(target(t, column))) {
      non_finite = std::string(kind) + device.getName() + " (" + device.getUuid() + "): P at step " +
                   std::to_string(t) + " is " + (std::isnan(target(t, column)) ? "NaN" : "infinite");
      return;
    }
  }
}

}  // namespace

CircuitSampler::CircuitSampler(const HybridCircuit& circuit) : time_steps(circuit.getTimeSteps()) {
  const auto& loads = circuit.getLoads();
  const auto& generators = circuit.getGenerators();
  for (arma::uword i = 0; i < loads.size(); ++i) {
    input_types.push_back(DeviceType::DeviceTypeLoad);
    input_indices.push_back(i);
  }
  std::deque<bool> dispatchable;
  for (arma::uword i = 0; i < generators.size(); ++i) {
    dispatchable.push_back(generators[i]->getDispatchableAt(0) != 0);
    auto& types = dispatchable.back() ? output_types : input_types;
    auto& indices = dispatchable.back() ? output_indices : input_indices;
    types.push_back(DeviceType::DeviceTypeGenerator);
    indices.push_back(i);
  }
  n_inputs = input_indices.size();
  n_outputs = output_indices.size();
  requireAllocatable({time_steps, n_inputs + n_outputs}, sizeof(double), "A sampler's training data");
  X.zeros(time_steps, n_inputs);
  Y.zeros(time_steps, n_outputs);
  arma::uword x = 0;
  arma::uword y = 0;
  for (const auto& load : loads) copyProfile(*load, "Load ", X, x++, non_finite_input);
  for (arma::uword i = 0; i < generators.size(); ++i) {
    if (dispatchable[i])
      copyProfile(*generators[i], "Generator ", Y, y++, non_finite_input);
    else
      copyProfile(*generators[i], "Generator ", X, x++, non_finite_input);
  }
}

void CircuitSampler::train(std::uint64_t cluster_number, std::uint64_t k) {
  if (k == 0) throw std::invalid_argument("the regression needs at least one neighbour (k = 0)");
  if (!non_finite_input.empty())
    throw std::invalid_argument(non_finite_input + "; the sampler learns from finite powers only");
  arma::uvec indices;
  arma::vec probabilities;
  arma::mat inputs;
  arma::mat outputs;
  if (cluster_number != 0) {
    const ClusterRepresentatives representatives = kmeansRepresentatives(X, cluster_number, random);
    indices = representatives.indices;
    probabilities = representatives.probabilities;
    inputs = X.rows(indices);
    outputs = Y.rows(indices);
  } else {
    indices = time_steps == 0 ? arma::uvec() : arma::regspace<arma::uvec>(0, time_steps - 1);
    probabilities.ones(time_steps);
    inputs = X;
    outputs = Y;
  }
  std::deque<EmpiricalDistribution> fitted;
  for (arma::uword j = 0; j < inputs.n_cols; ++j) fitted.emplace_back(inputs.col(j), j);
  kNNRegression regression;
  regression.k = k;
  regression.fit(inputs, outputs);
  // Only a complete training replaces the previous one.
  cluster_indices = std::move(indices);
  cluster_probabilities = std::move(probabilities);
  distributions = std::move(fitted);
  knn = std::move(regression);
  trained = true;
}

arma::mat CircuitSampler::getSample(std::uint64_t n_samples) {
  if (!trained) throw std::runtime_error("train() must be called first");
  const arma::mat u = latinHypercubeSample(n_samples, n_inputs, random);
  arma::mat sample(n_samples, n_inputs);
  for (arma::uword j = 0; j < n_inputs; ++j) sample.col(j) = distributions[j].sample(u.col(j));
  return sample;
}

arma::mat CircuitSampler::predict(const arma::mat& X_new) const {
  if (!X_new.is_finite()) {
    for (arma::uword k = 0; k < X_new.n_elem; ++k) {
      if (!std::isfinite(X_new[k]))
        throw std::invalid_argument("predict: row " + std::to_string(k % X_new.n_rows) + ", column " +
                                    std::to_string(k / X_new.n_rows) + " of X is " +
                                    (std::isnan(X_new[k]) ? "NaN" : "infinite") + "; powers must be finite");
    }
  }
  return knn.predict(X_new);
}

arma::mat CircuitSampler::sampleAndPredict(std::uint64_t n_samples) { return predict(getSample(n_samples)); }

}  // namespace tarvik
