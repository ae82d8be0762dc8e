/*
 * Checks the container behind the per-step values, which stores either each value (dense) or a
 * default with the entries that differ from it (sparse). The number of distinct values decides the
 * form when a profile is built from a series, and again when resampling leaves a sparse one with
 * many entries. The two forms differ on purpose in places: growing repeats the last value in one
 * and the default in the other, and reading past the end throws only in the dense form. Refused
 * calls have to leave the contents unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "model/calculation_node.h"
#include "model/enums.h"
#include "model/profile.h"

namespace tarvik {
namespace {

// Puts 1, 2, 3 and so on in front of zeros: 24 and 3 give 1, 2, 3 and 21 zeros, which is four
// distinct values with the zero. distinct must not exceed n, because the [] of Armadillo does not
// check bounds.
arma::vec withDistinct(arma::uword n, arma::uword distinct) {
  arma::vec values(n, arma::fill::zeros);
  for (arma::uword i = 0; i < distinct; ++i) values[i] = static_cast<double>(i + 1);
  return values;
}

struct SparsityCase {
  arma::uword n;
  arma::uword distinct;  // values that differ from the most frequent one, plus that one
  double threshold;
  bool sparse;
};

TEST(Profile, SparsityDecisionCountsDistinctValues) {
  // A series becomes sparse when its distinct values number at most k, the whole part of (1 -
  // threshold) * n. For 24 values at 0.8 that is 4.8, so k = 4: four distinct values are sparse
  // and five are dense. The last row gives k = 2 * 5 = 10 for five values, which is out of range
  // and ends up dense.
  const std::vector<SparsityCase> cases{
      {10, 1, 0.8, true},     // k = 1 up to 10 values
      {10, 2, 0.8, false},    // (1 - 0.8) * 10 is just below 2
      {24, 4, 0.8, true},     // k = 4
      {24, 5, 0.8, false},
      {100, 19, 0.8, true},   // k = 19
      {100, 20, 0.8, false},
      {100, 9, 0.995, true},  // a threshold above 0.99 counts as 0.9: k = 9
      {100, 10, 0.995, false},
      {5, 1, -1.0, false},    // k above n
  };
  for (const auto& c : cases) {
    // withDistinct sets distinct - 1 leading values apart from the zeros
    const auto profile = Profile<double>::fromVec(withDistinct(c.n, c.distinct - 1), true,
                                                  c.threshold);
    EXPECT_EQ(profile.isSparse(), c.sparse) << c.n << " values, " << c.distinct << " distinct";
    EXPECT_EQ(profile.size(), c.n);
    EXPECT_TRUE(arma::approx_equal(profile.toVec(), withDistinct(c.n, c.distinct - 1), "absdiff",
                                   0.0));
  }
}

TEST(Profile, SparseFormKeepsOnlyValuesOtherThanTheMostFrequent) {
  // 22 of the 24 values are 3.0, so it becomes the default, and only the 1.0 and the 2.0 are
  // stored as entries. Three distinct values stay within k = 4.
  const arma::vec values{3.0, 1.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0,
                         3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 2.0};
  const auto profile = Profile<double>::fromVec(values);
  ASSERT_TRUE(profile.isSparse());
  EXPECT_EQ(profile.getSparseArray().getDefaultValue(), 3.0);
  EXPECT_EQ(profile.getSparseArray().getEntries().size(), 2u);
  EXPECT_TRUE(profile.getDenseArray().empty());
}

TEST(Profile, EmptyValuesGiveAnEmptyDenseProfile) {
  const auto profile = Profile<double>::fromVec(arma::vec());
  EXPECT_FALSE(profile.isSparse());
  EXPECT_EQ(profile.size(), 0u);
}

TEST(Profile, NanIsAlwaysAnEntryAndNegativeZeroIsTheDefault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  arma::vec values(24, arma::fill::zeros);
  // NaN is unequal to everything including itself, so it can never match the default and is stored
  // as an entry. -0.0 compares equal to 0.0 and is dropped, which is why step 7 reads back without
  // its sign.
  values[3] = nan;
  values[7] = -0.0;
  const auto profile = Profile<double>::fromVec(values);
  ASSERT_TRUE(profile.isSparse());
  EXPECT_EQ(profile.getSparseArray().getEntries().size(), 1u);
  EXPECT_TRUE(std::isnan(profile.getAt(3)));
  EXPECT_FALSE(std::signbit(profile.getAt(7)));

  values.fill(nan);  // every NaN is a value of its own: 24 distinct values
  EXPECT_FALSE(Profile<double>::fromVec(values).isSparse());
}

TEST(Profile, NodeProfileComparesNodesByIdentity) {
  auto a = std::make_shared<CalculationNode>(1);
  // A second node built in the same way is still a different value, since the pointers are
  // compared and not what they point to.
  auto twin = std::make_shared<CalculationNode>(1);
  std::vector<std::shared_ptr<CalculationNode>> nodes(24, a);
  Profile<std::shared_ptr<CalculationNode>> same(nodes, true, 0.8);
  ASSERT_TRUE(same.isSparse());
  EXPECT_EQ(same.getSparseArray().getDefaultValue(), a);
  EXPECT_TRUE(same.getSparseArray().getEntries().empty());

  nodes[5] = twin;
  Profile<std::shared_ptr<CalculationNode>> one_other(nodes, true, 0.8);
  EXPECT_EQ(one_other.getSparseArray().getEntries().size(), 1u);
  EXPECT_EQ(one_other.getAt(5), twin);
}

TEST(Profile, ResizeRepeatsTheLastDenseValueAndExtendsTheSparseDefault) {
  auto dense = Profile<double>::fromVec(arma::vec{1, 2, 3});
  ASSERT_FALSE(dense.isSparse());
  dense.resize(5);
  EXPECT_EQ(dense.getDenseArray(), (std::vector<double>{1, 2, 3, 3, 3}));
  dense.resize(2);
  EXPECT_EQ(dense.getDenseArray(), (std::vector<double>{1, 2}));

  // A dense profile without values has no last one to repeat, so growing it fills in zeros.
  Profile<double> empty_dense(false, SparseArray<double>(), {});
  empty_dense.resize(2);
  EXPECT_EQ(empty_dense.getDenseArray(), (std::vector<double>{0, 0}));

  Profile<double> sparse(3, 0.0);
  // Writing single steps never turns the profile dense, even when all three differ from the
  // default. The steps added by resize then read 0, not the last value 3.
  sparse.setAt(0, 1);
  sparse.setAt(1, 2);
  sparse.setAt(2, 3);
  sparse.resize(5);
  EXPECT_TRUE(arma::approx_equal(sparse.toVec(), arma::vec{1, 2, 3, 0, 0}, "absdiff", 0.0));
  // Shrinking has to delete the entry at step 2 and not just hide it; otherwise growing back to 3
  // would bring the old value 3 back where the default 0 is expected.
  sparse.resize(2);
  EXPECT_EQ(sparse.getSparseArray().getEntries().size(), 2u);
  sparse.resize(3);
  EXPECT_EQ(sparse.getAt(2), 0.0);
  EXPECT_TRUE(sparse.isSparse());
}

TEST(Profile, ResampleRebuildsASparseProfileWithManyEntries) {
  Profile<double> profile(3, 0.0);
  profile.setAt(0, 5.0);
  profile.resample(arma::uvec{2, 0});
  // one entry in two values is above a fifth: rebuilt from [0, 5], two distinct values, k = 1
  EXPECT_FALSE(profile.isSparse());
  EXPECT_EQ(profile.getDenseArray(), (std::vector<double>{0.0, 5.0}));

  Profile<double> few(10, 1.0);
  few.setAt(9, 2.0);
  // The one entry is picked once among 11 indices, which is below a fifth, so the profile is not
  // rebuilt and stays sparse. It moves from step 9 to step 0, and the repeated index 8 is allowed.
  few.resample(arma::uvec{9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8});
  EXPECT_TRUE(few.isSparse());
  EXPECT_EQ(few.size(), 11u);
  EXPECT_EQ(few.getAt(0), 2.0);
  EXPECT_EQ(few.getAt(10), 1.0);
}

TEST(Profile, ResampleOfASparseProfileRefusesAnIndexPastItsEnd) {
  Profile<double> few(10, 1.0);
  few.setAt(9, 2.0);
  // A plain sparse read at 42 would just return the default, so resample needs a bounds check of
  // its own. Size and entry are as before, so the check precedes any change.
  EXPECT_THROW(few.resample(arma::uvec{9, 0, 42}), std::out_of_range);
  EXPECT_EQ(few.size(), 10u);
  EXPECT_EQ(few.getAt(9), 2.0);
}

TEST(Profile, ResampleOfADenseProfileRefusesAnIndexPastItsEnd) {
  auto dense = Profile<double>::fromVec(arma::vec{1, 2, 3});
  dense.resample(arma::uvec{2, 2, 0});
  EXPECT_EQ(dense.getDenseArray(), (std::vector<double>{3, 3, 1}));
  // Index 3 equals the size and is the first one outside. The valid 0 before it must not have been
  // applied when the exception leaves the call.
  EXPECT_THROW(dense.resample(arma::uvec{0, 3}), std::out_of_range);
  EXPECT_EQ(dense.getDenseArray(), (std::vector<double>{3, 3, 1}));
}

TEST(Profile, EnumProfilesResampleAndFill) {
  Profile<BranchControlModes> modes(4, BranchControlModes::Fixed);
  modes.setAt(1, BranchControlModes::BranchPf);
  modes.resample(arma::uvec{1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(modes.isSparse());  // 3 entries of 10: rebuilt, and 2 distinct values exceed k = 1
  EXPECT_EQ(modes.getAt(2), BranchControlModes::BranchPf);
  EXPECT_EQ(modes.getAt(3), BranchControlModes::Fixed);
  // After fill the length is still the 10 that resample left, and not the 4 the profile was built
  // with.
  modes.fill(BranchControlModes::BranchQt);
  EXPECT_EQ(modes.size(), 10u);
  EXPECT_EQ(modes.getAt(9), BranchControlModes::BranchQt);
}

TEST(Profile, FillMakesADenseProfileSparseAndReleasesItsValues) {
  auto profile = Profile<double>::fromVec(arma::linspace(0.0, 23.0, 24));
  ASSERT_FALSE(profile.isSparse());
  profile.fill(3.5);
  EXPECT_TRUE(profile.isSparse());
  EXPECT_EQ(profile.size(), 24u);
  // Capacity is tested and not just emptiness: clear() on a vector keeps its buffer, so fill has
  // to give the memory back in another way.
  EXPECT_EQ(profile.getDenseArray().capacity(), 0u);
  EXPECT_EQ(profile.getAt(23), 3.5);
}

TEST(Profile, WritesPastTheEndFailInEitherForm) {
  Profile<double> sparse(3, 1.0);
  // An index equal to the size is refused in both forms, because a write must not lengthen the
  // profile. The failed write is a runtime_error while the failed dense read below is an
  // out_of_range, which is a logic_error, so one handler does not cover both.
  EXPECT_THROW(sparse.setAt(3, 2.0), std::runtime_error);
  auto dense = Profile<double>::fromVec(arma::vec{1, 2, 3});
  EXPECT_THROW(dense.setAt(3, 2.0), std::runtime_error);
  EXPECT_EQ(dense.getDenseArray(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(sparse.getAt(100), 1.0);  // sparse reads past the end give the default
  EXPECT_THROW(dense.getAt(3), std::out_of_range);
}

}  // namespace
}  // namespace tarvik
