// k-nearest-neighbour regression: with N_k(x) the k training rows nearest to the query x in the
// Euclidean norm |x - x_i|, the prediction is
//   y(x) = (1 / k) sum_{i in N_k(x)} y_i
// found by an exact search over a kd-tree of the training rows.
#include "analyses/knn_regression.h"

#include <nanoflann.hpp>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/assert.h"

namespace tarvik {

namespace {

// Points per leaf of the kd-tree: the search looks at every point of a leaf it reaches.
constexpr std::size_t kLeafSize = 20;

// The training points as nanoflann sees them: the columns of a matrix.
struct ColumnPoints {
  arma::mat points;  // one column per training row
  std::size_t kdtree_get_point_count() const { return points.n_cols; }
  double kdtree_get_pt(std::size_t index, std::size_t dim) const { return points(dim, index); }
  template <class BoundingBox>
  bool kdtree_get_bbox(BoundingBox&) const {
    return false;
  }
};

using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, ColumnPoints>, ColumnPoints,
                                                   -1, std::size_t>;

}  // namespace

struct kNNRegression::Tree {
  ColumnPoints data;
  std::unique_ptr<KdTree> index;
};

kNNRegression::kNNRegression() : tree(std::make_unique<Tree>()) {}
kNNRegression::~kNNRegression() = default;
kNNRegression::kNNRegression(kNNRegression&&) noexcept = default;
kNNRegression& kNNRegression::operator=(kNNRegression&&) noexcept = default;

void kNNRegression::fit(const arma::mat& X, const arma::mat& Y) {
  assertTrue(X.n_rows == Y.n_rows, "kNNRegression: the number of rows in X and Y must be equal");
  auto fresh = std::make_unique<Tree>();
  fresh->data.points = X.t();
  if (X.n_rows > 0 && X.n_cols > 0) {
    fresh->index = std::make_unique<KdTree>(X.n_cols, fresh->data, nanoflann::KDTreeSingleIndexAdaptorParams(kLeafSize));
    fresh->index->buildIndex();
  }
  tree = std::move(fresh);
  n_features = X.n_cols;
  Yt = Y.t();
}

arma::mat kNNRegression::predict(const arma::mat& new_X) const {
  assertTrue(new_X.n_cols == n_features, "kNNRegression: the number of columns in new_X must match the training X");
  const std::uint64_t n_points = Yt.n_cols;
  if (k > n_points)
    throw std::invalid_argument("Requested value of k (" + std::to_string(k) +
                                ") is greater than the number of points in the reference set (" +
                                std::to_string(n_points) + ")");
  arma::mat out(new_X.n_rows, Yt.n_rows, arma::fill::zeros);
  if (k == 0) {
    out.fill(arma::datum::nan);
    return out;
  }
  std::vector<std::size_t> neighbours(k);
  std::vector<double> distances(k);
  std::vector<double> query(n_features);
  arma::vec sum(Yt.n_rows);
  for (arma::uword q = 0; q < new_X.n_rows; ++q) {
    for (arma::uword d = 0; d < n_features; ++d) query[d] = new_X(q, d);
    std::size_t found = k;
    if (tree->index) {
      found = tree->index->knnSearch(query.data(), k, neighbours.data(), distances.data());
    } else {
      for (std::size_t i = 0; i < k; ++i) neighbours[i] = i;  // no coordinates: every point is as near
    }
    if (found < k) {  // a NaN coordinate compares with no distance
      out.row(q).fill(arma::datum::nan);
      continue;
    }
    sum.zeros();
    for (std::size_t i = 0; i < k; ++i) sum += Yt.col(neighbours[i]);
    out.row(q) = (sum / static_cast<double>(k)).t();
  }
  return out;
}

}  // namespace tarvik
