#pragma once

#include <armadillo>

namespace tarvik {

// Lloyd's k-means over the columns of points (one point per column), Euclidean distance:
//   start: the points take the labels floor(linspace(0, k-1, n)) in a random order, and the
//          first centroids are the means of that partition;
//   step:  every point joins its nearest centroid (the lower cluster number on a tie); a cluster
//          left empty takes the point farthest from its centroid in the cluster of largest
//          variance; the centroids become the means of their members;
//   stop:  when no point changes cluster or no centroid moves, or after max_iterations steps.
// k = 0 and k > n fail with std::invalid_argument before anything is drawn.
struct KMeansClustering {
  arma::uvec assignments;  // cluster of each point
  arma::mat centroids;     // one column per cluster
};

// The random partition is drawn from random.
class RandomStream;
KMeansClustering kmeansCluster(const arma::mat& points, arma::uword k, RandomStream& random,
                               arma::uword max_iterations = 1000);

// Per cluster, the member nearest to its centroid (the earliest on equal distances); a cluster
// without members keeps 0.
arma::uvec nearestMembers(const arma::mat& points, const KMeansClustering& clustering);

}  // namespace tarvik
