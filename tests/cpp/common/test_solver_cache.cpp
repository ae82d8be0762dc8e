#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "common/solver_cache.h"

namespace tarvik {

namespace {

struct Box {
  int value = 0;
  std::atomic<int> holders{0};
};

struct OtherBox {
  int value = 0;
};

}  // namespace

TEST(SolverCache, LendsTheWorkspaceGivenBackLastAndANewOneWhenNoneIsKept) {
  SolverCache cache;
  const std::shared_ptr<Box> a = cache.take<Box>();
  const std::shared_ptr<Box> b = cache.take<Box>();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a, b);
  a->value = 1;
  b->value = 2;
  EXPECT_EQ(cache.size(), 0u);
  cache.giveBack(a);
  cache.giveBack(b);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.take<Box>(), b);
  EXPECT_EQ(cache.take<Box>(), a);
  const std::shared_ptr<Box> fresh = cache.take<Box>();
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);
  EXPECT_EQ(fresh->value, 0);
  cache.giveBack(std::shared_ptr<Box>());  // nothing to keep
  EXPECT_EQ(cache.size(), 0u);
}

TEST(SolverCache, LendsAWorkspaceOnlyOfTheTypeAskedFor) {
  SolverCache cache;
  const std::shared_ptr<Box> box = cache.take<Box>();
  cache.giveBack(box);
  const std::shared_ptr<OtherBox> other = cache.take<OtherBox>();
  other->value = 7;
  cache.giveBack(other);
  EXPECT_EQ(cache.take<Box>(), box);
  EXPECT_EQ(cache.take<OtherBox>(), other);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(SolverCache, KeepsAtMostItsCapacity) {
  SolverCache cache;
  const std::size_t n = SolverCache::capacity() + 2;
  std::vector<std::shared_ptr<Box>> lent;
  for (std::size_t k = 0; k < n; ++k) lent.push_back(cache.take<Box>());
  for (const std::shared_ptr<Box>& box : lent) cache.giveBack(box);
  EXPECT_EQ(cache.size(), SolverCache::capacity());
  // The first ones given back are kept, the last dropped.
  EXPECT_EQ(cache.take<Box>(), lent[SolverCache::capacity() - 1]);
}

// A copy of a grid starts with nothing kept; a grid assigned to keeps its own cache.
TEST(SolverCache, ACopyStartsEmptyAndAnAssignedOneKeepsItsOwn) {
  SolverCache cache;
  const std::shared_ptr<Box> box = cache.take<Box>();
  cache.giveBack(box);
  const SolverCache copy(cache);
  EXPECT_EQ(copy.size(), 0u);
  SolverCache assigned;
  const std::shared_ptr<Box> own = assigned.take<Box>();
  assigned.giveBack(own);
  assigned = cache;
  EXPECT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned.take<Box>(), own);
  EXPECT_EQ(cache.take<Box>(), box);
}

// Threads that take and give back side by side never hold one workspace at the same time.
TEST(SolverCache, NeverLendsOneWorkspaceToTwoHoldersAtOnce) {
  SolverCache cache;
  std::atomic<int> shared_holds{0};
  // No more threads than the cache keeps, so that none of theirs is dropped.
  const int n = static_cast<int>(std::min<std::size_t>(8, SolverCache::capacity()));
  std::vector<std::thread> threads;
  for (int k = 0; k < n; ++k) {
    threads.emplace_back([&] {
      for (int round = 0; round < 500; ++round) {
        const std::shared_ptr<Box> box = cache.take<Box>();
        if (box->holders.fetch_add(1) != 0) ++shared_holds;
        ++box->value;
        std::this_thread::yield();
        box->holders.fetch_sub(1);
        cache.giveBack(box);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared_holds.load(), 0);
  EXPECT_LE(cache.size(), static_cast<std::size_t>(n));
  int total = 0;
  while (cache.size() > 0) total += cache.take<Box>()->value;
  EXPECT_EQ(total, n * 500);  // every workspace lent came back, none dropped
}

}  // namespace tarvik
