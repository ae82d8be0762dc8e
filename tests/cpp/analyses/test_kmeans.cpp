#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "analyses/kmeans.h"
#include "analyses/random_numbers.h"
#include "analyses/time_series_reduction.h"

namespace tarvik {

namespace {

std::string errorOf(const arma::mat& X, arma::uword k) {
  RandomStream random(1);
  try {
    kmeansRepresentatives(X, k, random);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(KMeans, RepresentativesAreTheMembersNearestTheCentroidsWhateverTheStart) {
  // Steps 0-6 spread around 4 (centroid step 3), steps 7-9 around 21 (centroid step 8).
  arma::mat X(10, 2);
  X.col(0) = arma::vec{1, 2, 3, 4, 5, 6, 7, 20, 21, 22};
  X.col(1) = X.col(0) * -0.5;
  RandomStream random(3);
  for (int run = 0; run < 20; ++run) {  // each call continues the stream: other starts
    const ClusterRepresentatives r = kmeansRepresentatives(X, 2, random);
    EXPECT_TRUE(arma::all(r.indices == arma::uvec{3, 8})) << r.indices.t();
    ASSERT_EQ(r.probabilities.n_elem, 2u);
    // Shares in the clustering's own numbering: 0.3 and 0.7 in one order or the other.
    EXPECT_TRUE(arma::approx_equal(arma::sort(r.probabilities), arma::vec{0.3, 0.7}, "absdiff", 1e-15));
  }
}

TEST(KMeans, EqualDistancesGoToTheEarlierStep) {
  // Four exact regimes, each repeated: every member of a regime is at distance 0.
  arma::mat X(40, 3);
  for (arma::uword t = 0; t < 40; ++t) X.row(t) = arma::rowvec{double(t / 5 % 4), double(t / 5 % 4 == 2), 1.0};
  RandomStream random(4);
  for (int run = 0; run < 20; ++run)
    EXPECT_TRUE(arma::all(kmeansRepresentatives(X, 4, random).indices == arma::uvec{0, 5, 10, 15}));
}

TEST(KMeans, AClusterThatRunsEmptyIsRefilled) {
  // Three equal points and one apart in three clusters: the equal points always join one
  // centroid, so a cluster runs empty and must take one of them.
  const arma::mat X = arma::vec{0.0, 0.0, 0.0, 5.0};
  RandomStream random(5);
  for (int run = 0; run < 20; ++run) {
    const KMeansClustering c = kmeansCluster(X.t(), 3, random);
    for (arma::uword cluster = 0; cluster < 3; ++cluster)
      EXPECT_TRUE(arma::any(c.assignments == cluster)) << c.assignments.t();
    const ClusterRepresentatives r = kmeansRepresentatives(X, 3, random);
    EXPECT_DOUBLE_EQ(arma::accu(r.probabilities), 1.0);
    EXPECT_EQ(r.indices[2], 3u);
  }
}

TEST(KMeans, ClusterCountsOutsideOneToThePointCountAreRefused) {
  const arma::mat X(4, 2, arma::fill::randu);
  EXPECT_EQ(errorOf(X, 5), "more clusters requested than points given (5 > 4)");
  EXPECT_EQ(errorOf(X, 0), "at least one cluster must be requested (k = 0)");
  EXPECT_EQ(errorOf(arma::mat(0, 2), 1), "more clusters requested than points given (1 > 0)");
  RandomStream random(6);
  EXPECT_TRUE(arma::all(kmeansRepresentatives(X, 4, random).indices == arma::uvec{0, 1, 2, 3}));
}

TEST(RandomStream, LatinHypercubeHasOneValuePerStratumAndRepeatsFromTheSeed) {
  RandomStream random(RandomNumbers::kSeed);
  const arma::mat first = latinHypercubeSample(50, 3, random);
  for (arma::uword j = 0; j < 3; ++j) {
    const arma::uvec strata = arma::sort(arma::conv_to<arma::uvec>::from(arma::floor(first.col(j) * 50.0)));
    EXPECT_TRUE(arma::all(strata == arma::regspace<arma::uvec>(0, 49))) << j;
  }
  EXPECT_FALSE(arma::approx_equal(first.col(0), first.col(1), "absdiff", 0.0));
  RandomStream again(RandomNumbers::kSeed);
  EXPECT_TRUE(arma::approx_equal(latinHypercubeSample(50, 3, again), first, "absdiff", 0.0));
  EXPECT_FALSE(arma::approx_equal(latinHypercubeSample(50, 3, again), first, "absdiff", 0.0));  // the stream goes on
  EXPECT_EQ(latinHypercubeSample(0, 3, again).n_rows, 0u);
  const arma::uvec p = again.permutation(100);
  EXPECT_TRUE(arma::all(arma::sort(p) == arma::regspace<arma::uvec>(0, 99)));
}

TEST(RandomStream, EqualSeedsDrawEqualPartitionsWhateverThePoolDoes) {
  arma::mat points(2, 60);
  for (arma::uword j = 0; j < points.n_cols; ++j) {
    points(0, j) = std::sin(0.37 * static_cast<double>(j));
    points(1, j) = std::cos(1.9 * static_cast<double>(j));
  }
  RandomStream first(7);
  const KMeansClustering a = kmeansCluster(points, 5, first);
  (void)RandomNumbers::seed();  // the process's seeds move on; a stream does not see them
  RandomStream second(7);
  const KMeansClustering b = kmeansCluster(points, 5, second);
  EXPECT_TRUE(arma::all(a.assignments == b.assignments));
  EXPECT_TRUE(arma::approx_equal(a.centroids, b.centroids, "absdiff", 0.0));
  EXPECT_FALSE(arma::all(RandomStream(7).permutation(50) == RandomStream(8).permutation(50)));
  const arma::uvec drawn = RandomStream(9).permutation(50);
  EXPECT_TRUE(arma::all(arma::sort(drawn) == arma::regspace<arma::uvec>(0, 49)));
}

TEST(RandomNumbers, EachCallGivesANewSeed) {
  const std::uint64_t a = RandomNumbers::seed();
  const std::uint64_t b = RandomNumbers::seed();
  EXPECT_NE(a, b);
}

}  // namespace tarvik
