/*
 * Draws many identifiers, as text and as pairs of 64-bit halves, and checks their fixed digits and
 * that none repeats across threads or copied streams. Drawn values are gathered in a set, which
 * merges equal ones, so its size reveals a repeat. The last test covers the assertion helper and
 * its messages.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/assert.h"
#include "common/uuid.h"

namespace tarvik {

TEST(Uuid, LayoutIsVersion4WithoutDashes) {
  // 12 digits, the 4, 3 more, one of 8, 9, a or b, and 15 more make 32.
  const std::regex layout("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(std::regex_match(generateUuid(), layout));
  const std::regex dashed("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(generateUuid(true), dashed));
}

TEST(Uuid, BitsCarryTheVersionAndVariantDigits) {
  for (int i = 0; i < 200; ++i) {
    const UuidBits b = generateUuidBits();
    // The version is the 13th hex digit, bits 12 to 15 of the upper half.
    EXPECT_EQ((b.hi >> 12) & 0xF, 4u);
    // The top two bits are binary 10, which is why the text form has 8, 9, a or b in that place.
    EXPECT_EQ(b.lo >> 62, 2u);
  }
}

TEST(Uuid, ConcurrentCallsNeverRepeat) {
  constexpr int kThreads = 8, kEach = 2000;
  // One slot for each thread, created beforehand, lets the threads append without a lock.
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> workers;
  // The index is captured by value, since the loop changes it while the threads run.
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(generateUuid());
    });
  for (auto& w : workers) w.join();
  std::set<std::string> all;
  for (auto& v : drawn) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(Uuid, ConcurrentBitsNeverRepeatAcrossThreads) {
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> drawn(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const UuidBits b = generateUuidBits();
        drawn[t].emplace_back(b.hi, b.lo);
      }
    });
  for (auto& w : workers) w.join();
  std::set<std::pair<std::uint64_t, std::uint64_t>> all;
  for (auto& v : drawn) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

// Streams (and copies of a stream) are seeded apart: no two draw the same identifiers.
TEST(UuidStream, StreamsAndTheirCopiesNeverRepeatEachOther) {
  UuidStream first;
  (void)first.next();
  // Taken after a draw, when the source is already in use. A plain copy of its state would go on
  // to produce the same values as the source.
  UuidStream copy = first;
  UuidStream assigned;
  // Assigning to a stream that already exists must keep it apart from its source too.
  assigned = first;
  std::set<std::pair<std::uint64_t, std::uint64_t>> all;
  for (UuidStream* stream : {&first, &copy, &assigned}) {
    for (int i = 0; i < 2000; ++i) {
      const UuidBits b = stream->next();
      EXPECT_EQ((b.hi >> 12) & 0xF, 4u);
      EXPECT_EQ(b.lo >> 62, 2u);
      all.emplace(b.hi, b.lo);
    }
  }
  // Three streams with 2000 draws each, all different.
  EXPECT_EQ(all.size(), 6000u);
}

TEST(Assert, FalseConditionThrowsItsMessage) {
  EXPECT_NO_THROW(assertTrue(true));
  try {
    assertTrue(false);
    FAIL();
  } catch (const std::runtime_error& e) {
    // The message used when the caller gives none.
    EXPECT_STREQ(e.what(), "Tarvik assertion error");
  }
  EXPECT_THROW(assertTrue(false, "V0 size must match the number of calculation nodes"), std::runtime_error);
  EXPECT_NO_THROW(assertTrue(true, std::string("built ") + "text"));
  // Messages can also be strings built at run time, and they arrive unchanged.
  try {
    assertTrue(false, std::string("built ") + "text");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "built text");
  }
}

}  // namespace tarvik
