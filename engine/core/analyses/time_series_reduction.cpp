// Time-series reduction. Step t is the point x_t: the loads' P at t, or Re S0 per calculation node
// of the circuit compiled at t (per unit). k-means groups the points into clusters C_c with
// centroids m_c; each cluster keeps its member argmin_{t in C_c} |x_t - m_c| (the earliest on a
// tie), and the circuit keeps those k steps in chronological order. The share of cluster c is
// |C_c| / n.
#include "analyses/time_series_reduction.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "analyses/kmeans.h"
#include "analyses/random_numbers.h"
#include "common/allocation.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "numeric/numeric_circuit.h"
#include "run/compilation_maps.h"
#include "run/parallel_for.h"

namespace tarvik {

namespace {

// Clusters the columns of points and returns each cluster's representative, with the clustering.
arma::uvec representativesOf(const arma::mat& points, arma::uword k, arma::uvec* counts, RandomStream& random) {
  const KMeansClustering clustering = kmeansCluster(points, k, random);
  if (counts) {
    counts->zeros(k);
    for (const arma::uword c : clustering.assignments) ++(*counts)[c];
  }
  return arma::sort(nearestMembers(points, clustering));
}

}  // namespace

ClusterRepresentatives kmeansRepresentatives(const arma::mat& X, arma::uword k, RandomStream& random) {
  ClusterRepresentatives result;
  arma::uvec counts;
  result.indices = representativesOf(X.t(), k, &counts, random);
  result.probabilities = arma::conv_to<arma::vec>::from(counts) / static_cast<double>(X.n_rows);
  return result;
}

void nodalInjectionWorker(const NodalInjectionFeatures& run, uint64_t t) {
  if (t >= run.features.n_cols) {
    throw std::out_of_range("time step " + std::to_string(t) + " out of range for a feature matrix of " +
                            std::to_string(run.features.n_cols) + " steps");
  }
  const NumericCircuit nc = run.maps.compile(run.circuit, t);
  const arma::cx_vec S0 = nc.getInjections().S0;
  const auto& nodes = nc.bus_data.original_indices;
  for (arma::uword b = 0; b < S0.n_elem; ++b) {
    if (nodes[b] >= run.features.n_rows) throw std::out_of_range("calculation node outside the feature matrix");
  }
  for (arma::uword b = 0; b < S0.n_elem; ++b) run.features(nodes[b], t) = S0[b].real();
}

arma::mat buildFeatureMatrix(const HybridCircuit& circuit, bool use_nodal_injections) {
  const arma::uword n = circuit.getTimeSteps();
  if (!use_nodal_injections) {
    const auto& loads = circuit.getLoads();
    requireAllocatable({loads.size(), n}, sizeof(double), "A feature matrix (loads x time steps)");
    arma::mat features(loads.size(), n);
    for (arma::uword i = 0; i < loads.size(); ++i)
      for (arma::uword t = 0; t < n; ++t) features(i, t) = loads[i]->getPAt(t);
    // A NaN has no distance to any step: the clustering would quietly group by garbage.
    if (!features.is_finite()) {
      for (arma::uword i = 0; i < loads.size(); ++i)
        for (arma::uword t = 0; t < n; ++t)
          if (!std::isfinite(features(i, t)))
            throw std::invalid_argument("Load " + loads[i]->getName() + " (" + loads[i]->getUuid() + "): P at step " +
                                        std::to_string(t) + " is " + (std::isnan(features(i, t)) ? "NaN" : "infinite") +
                                        "; time steps are clustered by finite powers only");
    }
    return features;
  }
  const arma::uword nbus = circuit.getCalculationNodeNumber();
  requireAllocatable({nbus, n}, sizeof(double), "A feature matrix (calculation nodes x time steps)");
  arma::mat features(nbus, n, arma::fill::zeros);
  if (n > static_cast<arma::uword>(std::numeric_limits<int>::max()))
    throw std::length_error("too many time steps for the nodal-injection features");
  const CompilationMaps maps(circuit);
  const NodalInjectionFeatures run{circuit, maps, features};
  parallelForPowerFlow(0, static_cast<int>(n), [&](int t) { nodalInjectionWorker(run, static_cast<uint64_t>(t)); }, 0);
  return features;
}

arma::uvec buildResampleFeatures(const HybridCircuit& circuit, arma::uword k, bool use_nodal_injections,
                                 std::uint64_t seed) {
  RandomStream random(seed);
  return representativesOf(buildFeatureMatrix(circuit, use_nodal_injections), k, nullptr, random);
}

void resampleCircuit(HybridCircuit& circuit, std::uint64_t k, bool use_nodal_injections,
                     std::optional<std::uint64_t> seed) {
  if (k == 0) throw std::invalid_argument("a circuit cannot be resampled to 0 time steps (k = 0)");
  if (k >= circuit.getTimeSteps()) return;
  const std::uint64_t used = seed ? *seed : RandomNumbers::seed();
  circuit.resample(buildResampleFeatures(circuit, k, use_nodal_injections, used));
}

}  // namespace tarvik
