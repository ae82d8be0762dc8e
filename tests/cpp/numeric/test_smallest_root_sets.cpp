#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "numeric/smallest_root_sets.h"

namespace tarvik {

namespace {

struct JoinCase {
  const char* name;
  arma::uword n;
  std::vector<std::pair<arma::uword, arma::uword>> joins;
  std::vector<arma::uword> roots;  // of every position after the joins
  std::vector<bool> joined;        // what each join returned
};

}  // namespace

// The root of a set is its smallest position whatever the order and direction of the joins, and a
// join within one set reports that it joined nothing.
TEST(SmallestRootSets, RootIsTheSmallestPositionOfItsSet) {
  const std::vector<JoinCase> cases = {
      {"no joins", 3, {}, {0, 1, 2}, {}},
      {"larger first", 4, {{3, 1}, {2, 3}}, {0, 1, 1, 1}, {true, true}},
      {"chain from the top", 5, {{4, 3}, {3, 2}, {2, 1}, {1, 0}}, {0, 0, 0, 0, 0}, {true, true, true, true}},
      {"two sets, then a loop", 6, {{5, 2}, {4, 1}, {2, 4}, {1, 5}}, {0, 1, 1, 3, 1, 1}, {true, true, true, false}},
      {"a position with itself", 2, {{1, 1}}, {0, 1}, {false}},
  };
  for (const JoinCase& c : cases) {
    SmallestRootSets sets(c.n);
    std::vector<bool> joined;
    for (const auto& [a, b] : c.joins) joined.push_back(sets.join(a, b));
    std::vector<arma::uword> roots;
    for (arma::uword i = 0; i < c.n; ++i) roots.push_back(sets.root(i));
    EXPECT_EQ(roots, c.roots) << c.name;
    EXPECT_EQ(joined, c.joined) << c.name;
  }
}

}  // namespace tarvik
