/*
 * Compares the exact bytes that a progress bar writes to standard output with lines built by hand.
 * Bars are ticked while the output is captured, and the text is then cut at the carriage returns
 * that open every redraw. Further tests cover muted bars, a total of zero and ticks from several
 * threads. The capture must be open before the first tick and closed before the text is compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/progress_bar.h"

namespace tarvik {

namespace {

// The line drawn for `done` of `total` items, width 50, fill '.'.
std::string lineAt(std::uint64_t done, std::uint64_t total) {
  ProgressBar bar(total, "run", false, 50, '.');
  ::testing::internal::CaptureStdout();
  for (std::uint64_t i = 0; i < done; ++i) bar.tick();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // A redraw starts with a carriage return, so the text from the last one on is the final state of
  // the bar. With no ticks there is none, and the whole output is returned.
  const auto last = out.rfind('\r');
  return last == std::string::npos ? out : out.substr(last);
}

// The percentage must come padded to three characters, such as " 25", and the dots must lie
// between 0 and 50, or the padding length would wrap around.
std::string expectedLine(const std::string& percent, int dots) {
  return "\r" + percent + "% (" + std::string(dots, '.') + std::string(50 - dots, ' ') + ") run";
}

}  // namespace

struct ProgressCase {
  std::uint64_t done, total;
  const char* percent;
  // The filled width is rounded down: 1 of 4 is 12.5 cells and draws 12, 57 of 100 is 28.5 and
  // draws 28.
  int dots;
};

class ProgressBarLine : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressBarLine, DrawsPercentAndBar) {
  const ProgressCase& c = GetParam();
  EXPECT_EQ(lineAt(c.done, c.total), expectedLine(c.percent, c.dots));
}

// Single-precision arithmetic: 29/100 and 57/100 would show 28% and 56% in double precision.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarLine,
                         ::testing::Values(ProgressCase{1, 4, " 25", 12},
                                         ProgressCase{29, 100, " 29", 14},
                                         ProgressCase{57, 100, " 57", 28},
                                         ProgressCase{3, 3, "100", 50},
                                         ProgressCase{1, 1, "100", 50}));

TEST(ProgressBar, EveryTickRedrawsAndFinishEndsTheLine) {
  ProgressBar bar(2, "short", false, 50, '.');
  bar.setLabel("Power flow (2 steps, single thread)");
  ::testing::internal::CaptureStdout();
  bar.tick();
  bar.tick();
  bar.finish();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string half = "\r 50% (" + std::string(25, '.') + std::string(25, ' ') +
                           ") Power flow (2 steps, single thread)";
  const std::string full =
      "\r100% (" + std::string(50, '.') + ") Power flow (2 steps, single thread)";
  // The two redraws follow each other without a line break; finish adds the single one at the end.
  EXPECT_EQ(out, half + full + "\n");
}

TEST(ProgressBar, MutedBarWritesNothingButCounts) {
  ProgressBar bar(3, "quiet", true, 50, '.');
  ::testing::internal::CaptureStdout();
  bar.tick();
  bar.print();
  bar.finish();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Only the tick counts; print and finish leave the counter alone.
  EXPECT_EQ(bar.doneCount(), 1u);
}

TEST(ProgressBar, ZeroTotalDrawsNothing) {
  // No percentage can be formed from a total of zero, so nothing is drawn, yet the tick still
  // raises the count to 1, past the total.
  ProgressBar bar(0, "nothing", false, 50, '.');
  ::testing::internal::CaptureStdout();
  bar.print();
  bar.tick();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_EQ(bar.doneCount(), 1u);
}

TEST(ProgressBar, TicksFromSeveralThreadsAllCount) {
  constexpr int kThreads = 8;
  constexpr int kTicksEach = 250;
  ProgressBar bar(kThreads * kTicksEach, "threads", false, 50, '.');
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&bar] {
      for (int i = 0; i < kTicksEach; ++i) bar.tick();
    });
  }
  // All threads must be done before the output and the count are read.
  for (auto& w : workers) w.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(bar.doneCount(), static_cast<std::uint64_t>(kThreads * kTicksEach));
  // Every redraw is a whole line: as many lines as ticks, none torn by another thread.
  const std::string line_end = ") threads";
  std::size_t lines = 0;
  for (auto pos = out.find('\r'); pos != std::string::npos; pos = out.find('\r', pos + 1)) {
    ++lines;
    const auto next = out.find('\r', pos + 1);
    // The last line has no carriage return after it, so npos as the length takes the rest of the
    // text.
    const std::string line = out.substr(pos, next == std::string::npos ? next : next - pos);
    // Carriage return 1, percentage with its sign 4, space and bracket 2, bar 50, ending 9: 66
    // characters.
    ASSERT_EQ(line.size(), 1 + 4 + 2 + 50 + line_end.size()) << line;
    ASSERT_EQ(line.substr(line.size() - line_end.size()), line_end);
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kTicksEach));
  // The full bar must appear somewhere in the output; the check does not ask for it to be the last
  // line.
  EXPECT_NE(out.find("\r100% (" + std::string(50, '.') + ") threads"), std::string::npos);
}

}  // namespace tarvik
