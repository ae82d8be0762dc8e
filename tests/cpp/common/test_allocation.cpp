/*
 * Checks the guard that refuses matrix sizes too large to allocate, first with requests that must
 * pass, then with ones whose product overflows or exceeds physical memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/allocation.h"

namespace tarvik {

TEST(Allocation, SizesThatFitPass) {
  EXPECT_NO_THROW(requireAllocatable({}, 8, "nothing"));
  // Zero rows need no bytes, however large the other dimension is.
  EXPECT_NO_THROW(requireAllocatable({0, UINT64_MAX}, 16, "an empty matrix"));
  EXPECT_NO_THROW(requireAllocatable({1000, 1000}, 16, "a small matrix"));
}

TEST(Allocation, OverflowingOrOversizedRequestsNameWhatWasAsked) {
  // 2^33 x 2^31 wraps to 0 elements in 64 bits; 2^63 x 2 x 16 bytes overflows the byte count.
  const std::uint64_t cases[][3] = {{1ull << 33, 1ull << 31, 1}, {1ull << 63, 2, 16}, {UINT64_MAX, 1, 1},
                                    {physicalMemoryBytes(), 2, 1}};
  // The last case, twice the physical memory, is refused for its size alone, without overflowing.
  for (const auto& c : cases) {
    try {
      requireAllocatable({c[0], c[1]}, c[2], "A test matrix");
      ADD_FAILURE() << c[0] << " x " << c[1] << " passed";
    } catch (const std::length_error& e) {
      const std::string text = e.what();
      // rfind with position 0 can match only at the start, so this tests a prefix.
      EXPECT_EQ(text.rfind("A test matrix of " + std::to_string(c[0]) + " x " + std::to_string(c[1]), 0), 0u)
          << text;
      EXPECT_NE(text.find("does not fit in memory"), std::string::npos) << text;
    }
  }
}

}  // namespace tarvik
