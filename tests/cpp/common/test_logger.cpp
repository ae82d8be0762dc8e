/*
 * Streams mixed values into two temporary LogLine objects and expects one joined string for each,
 * in order.
 */
#include <gtest/gtest.h>

#include "common/logger.h"

namespace tarvik {

TEST(Logger, EachLineEndsAsOneEntryInOrder) {
  Logger log;
  LogLine(log, "nbatt: ") << 3;
  LogLine(log, "") << "a" << 1.5 << ' ' << 2u;
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "nbatt: 3");
  EXPECT_EQ(log.lines[1], "a1.5 2");
}

}  // namespace tarvik
