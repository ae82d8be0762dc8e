#pragma once

// Reduction of a circuit's time series to k representative steps: each step is a point whose
// coordinates are its features (the loads' active power, or the active nodal injections of the
// compiled step per calculation node); k-means groups the steps; each group is represented by
// its member nearest to the group's centroid; the circuit keeps the representatives in
// chronological order.

#include <armadillo>
#include <optional>
#include <cstdint>

namespace tarvik {

class HybridCircuit;
struct CompilationMaps;

// The shares of the time steps per cluster, in the clustering's own numbering, and the
// representative time steps sorted ascending. The two are not aligned: probabilities[i] belongs
// to cluster i, not to indices[i].
struct ClusterRepresentatives {
  arma::vec probabilities;
  arma::uvec indices;
};

// k representative rows of X (one row per time step, one column per variable), the clustering's
// random partition drawn from random. k = 0 or k above the row count: std::invalid_argument.
class RandomStream;
ClusterRepresentatives kmeansRepresentatives(const arma::mat& X, arma::uword k, RandomStream& random);

// The feature matrix: one column per time step; one row per calculation node (the real part of
// its constant-power injection, per unit, each step compiled on a worker thread) or one row per
// load (its P profile).
arma::mat buildFeatureMatrix(const HybridCircuit& circuit, bool use_nodal_injections);

// What the steps of the nodal-injection features share: the circuit (read only), its compilation
// maps and the feature matrix, one row per calculation node and one column per time step.
struct NodalInjectionFeatures {
  const HybridCircuit& circuit;
  const CompilationMaps& maps;
  arma::mat& features;
};

// One step of the nodal-injection features: compiles the circuit at t and writes column t, the real
// part of each calculation node's constant-power injection S0, per unit. It writes nothing else,
// so steps run side by side. A step or a calculation node outside the matrix: std::out_of_range,
// nothing written.
void nodalInjectionWorker(const NodalInjectionFeatures& run, uint64_t t);

// The k representative time steps of the circuit, ascending; the clustering's random partition is
// drawn from a stream of the given seed.
arma::uvec buildResampleFeatures(const HybridCircuit& circuit, arma::uword k, bool use_nodal_injections,
                                 std::uint64_t seed);

// Keeps only k representative time steps of the circuit, in chronological order. k not smaller
// than the time steps changes nothing; k = 0 fails with std::invalid_argument and changes nothing.
// Equal seeds give equal steps for equal circuits, in any process; without one, each call takes a
// new seed from RandomNumbers::seed().
void resampleCircuit(HybridCircuit& circuit, std::uint64_t k, bool use_nodal_injections = false,
                     std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace tarvik
