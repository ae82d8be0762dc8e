#pragma once

#include <armadillo>
#include <cstdint>
#include <memory>

namespace tarvik {

// k-nearest-neighbour regression: the prediction for a query is the mean of the outputs of the k
// training rows nearest to it (Euclidean distance, exact search over a kd-tree of leaf size 20).
class kNNRegression {
 public:
  kNNRegression();
  ~kNNRegression();
  kNNRegression(kNNRegression&&) noexcept;
  kNNRegression& operator=(kNNRegression&&) noexcept;

  // Replaces the training set: X one row per sample, Y as many rows.
  void fit(const arma::mat& X, const arma::mat& Y);

  // One row per row of new_X, one column per output. new_X must have the training columns; k must
  // not exceed the training rows (std::invalid_argument). A query holding NaN gives a NaN row.
  arma::mat predict(const arma::mat& new_X) const;

  std::uint64_t k = 2;

 private:
  struct Tree;
  std::unique_ptr<Tree> tree;
  arma::mat Yt;  // the training outputs, one column per training row
  std::uint64_t n_features = 0;
};

}  // namespace tarvik
