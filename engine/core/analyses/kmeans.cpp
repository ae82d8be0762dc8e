// Lloyd's k-means over the columns x_j of a matrix (one point per column):
//   assign  c_j = argmin_c |x_j - m_c|^2        (the lower cluster number on a tie)
//   update  m_c = mean of the x_j with c_j = c  (a cluster without members keeps its centroid)
// from a random partition, until no point changes cluster or no centroid moves. A cluster left
// empty takes the point farthest from its centroid in the cluster of largest variance
// sum |x_j - m_c|^2 / n_c. The representative of cluster c is its member nearest to m_c.
#include "analyses/kmeans.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "analyses/random_numbers.h"

namespace tarvik {

namespace {

// The distance every cluster's search for its nearest member starts from: farther than any point.
constexpr double kNoMemberYet = 1e20;

double squaredDistance(const arma::mat& points, arma::uword j, const arma::mat& centroids, arma::uword c) {
  const double* p = points.colptr(j);
  const double* q = centroids.colptr(c);
  double sum = 0.0;
  for (arma::uword r = 0; r < points.n_rows; ++r) {
    const double d = p[r] - q[r];
    sum += d * d;
  }
  return sum;
}

// The centroids as the means of their members; a cluster without members keeps its centroid.
void updateCentroids(const arma::mat& points, const arma::uvec& labels, arma::mat& centroids,
                     arma::uvec& counts) {
  arma::mat sums(points.n_rows, centroids.n_cols, arma::fill::zeros);
  counts.zeros(centroids.n_cols);
  for (arma::uword j = 0; j < points.n_cols; ++j) {
    sums.col(labels[j]) += points.col(j);
    ++counts[labels[j]];
  }
  for (arma::uword c = 0; c < centroids.n_cols; ++c)
    if (counts[c] > 0) centroids.col(c) = sums.col(c) / static_cast<double>(counts[c]);
}

// Moves into each empty cluster the point farthest from its centroid in the cluster of largest
// variance (among those with two members or more, so none is emptied in turn). True when a point
// moved.
bool refillEmptyClusters(const arma::mat& points, arma::uvec& labels, arma::mat& centroids, arma::uvec& counts) {
  bool moved = false;
  for (arma::uword empty = 0; empty < centroids.n_cols; ++empty) {
    if (counts[empty] != 0) continue;
    arma::vec spread(centroids.n_cols, arma::fill::zeros);
    for (arma::uword j = 0; j < points.n_cols; ++j) spread[labels[j]] += squaredDistance(points, j, centroids, labels[j]);
    arma::uword source = centroids.n_cols;
    double largest = -1.0;
    for (arma::uword c = 0; c < centroids.n_cols; ++c) {
      if (counts[c] < 2) continue;
      const double variance = spread[c] / static_cast<double>(counts[c]);
      if (variance > largest) largest = variance, source = c;
    }
    if (source == centroids.n_cols) break;  // every cluster holds a single point
    arma::uword farthest = 0;
    double distance = -1.0;
    for (arma::uword j = 0; j < points.n_cols; ++j) {
      if (labels[j] != source) continue;
      const double d = squaredDistance(points, j, centroids, source);
      if (d > distance) distance = d, farthest = j;
    }
    labels[farthest] = empty;
    updateCentroids(points, labels, centroids, counts);
    moved = true;
  }
  return moved;
}

}  // namespace

KMeansClustering kmeansCluster(const arma::mat& points, arma::uword k, RandomStream& random,
                               arma::uword max_iterations) {
  const arma::uword n = points.n_cols;
  if (k == 0) throw std::invalid_argument("at least one cluster must be requested (k = 0)");
  if (k > n)
    throw std::invalid_argument("more clusters requested than points given (" + std::to_string(k) + " > " +
                                std::to_string(n) + ")");
  KMeansClustering result;
  const arma::vec spacing = arma::linspace(0.0, static_cast<double>(k - 1), n);
  const arma::uvec order = random.permutation(n);
  result.assignments.set_size(n);
  for (arma::uword j = 0; j < n; ++j) result.assignments[order[j]] = static_cast<arma::uword>(spacing[j]);
  result.centroids.zeros(points.n_rows, k);
  arma::uvec counts;
  updateCentroids(points, result.assignments, result.centroids, counts);

  arma::mat previous;
  for (arma::uword iteration = 0; iteration < max_iterations; ++iteration) {
    previous = result.centroids;
    bool changed = false;
    for (arma::uword j = 0; j < n; ++j) {
      arma::uword best = 0;
      double best_distance = std::numeric_limits<double>::infinity();
      for (arma::uword c = 0; c < k; ++c) {
        const double d = squaredDistance(points, j, result.centroids, c);
        if (d < best_distance) best_distance = d, best = c;
      }
      if (best != result.assignments[j]) {
        result.assignments[j] = best;
        changed = true;
      }
    }
    updateCentroids(points, result.assignments, result.centroids, counts);
    if (refillEmptyClusters(points, result.assignments, result.centroids, counts)) changed = true;
    // Equal points can pass between a refilled cluster and another one forever without moving
    // any centroid: that is convergence too.
    if (!changed || arma::approx_equal(result.centroids, previous, "absdiff", 0.0)) break;
  }
  return result;
}

arma::uvec nearestMembers(const arma::mat& points, const KMeansClustering& clustering) {
  const arma::uword k = clustering.centroids.n_cols;
  arma::uvec representatives(k, arma::fill::zeros);
  arma::vec best(k, arma::fill::value(kNoMemberYet));
  for (arma::uword j = 0; j < points.n_cols; ++j) {
    const arma::uword c = clustering.assignments[j];
    const double d = std::sqrt(squaredDistance(points, j, clustering.centroids, c));
    if (d < best[c]) best[c] = d, representatives[c] = j;
  }
  return representatives;
}

}  // namespace tarvik
