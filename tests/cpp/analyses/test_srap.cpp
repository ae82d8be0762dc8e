/*
 * Checks how generation reduction relieves an overloaded branch. A dense row of sensitivities is
 * first cut to its significant buses, then combined with the flow, the limits and the generation
 * per bus to give the relief and whether it covers the overload.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "analyses/srap.h"

namespace tarvik {

namespace {

SparseSensitivity sensitivity(const arma::vec& row) { return makeSparseSensitivity(0, row, 0.001); }

// The comparison is strict: 0.001 and -0.001 are dropped, while -0.0011 stays with its sign.
TEST(Srap, TheSparseSensitivityKeepsOnlyMagnitudesAboveTheThreshold) {
  const SparseSensitivity s = sensitivity({0.5, 0.001, -0.001, -0.0011, 0.0});
  EXPECT_TRUE(arma::all(s.buses == arma::uvec{0, 3}));
  EXPECT_TRUE(arma::all(s.values == arma::vec{0.5, -0.0011}));
}

struct ReliefCase {
  const char* what;
  arma::vec row;   // sensitivity per bus
  arma::vec genP;  // MW per bus
  double flow;
  double rating;
  double max_power;
  uint64_t top_n;
  // MW, with the sign of the flow and not capped at the overload: 300 * 0.5 gives 150 for an
  // overload of 100.
  double relief;
  // Exact cover counts: 0.6 * 100 + 0.4 * 100 = 100 relieves 1100 against 1000.
  bool relieved;
};

TEST(Srap, ReliefOfTheStrongestGeneratorsWithinTheLimits) {
  const ReliefCase cases[] = {
      {"one candidate covers 100 MW of overload", {0.5}, {300.0}, 1100.0, 1000.0, 1400.0, 5, 150.0, true},
      {"no candidate allowed", {0.5}, {300.0}, 1100.0, 1000.0, 1400.0, 0, 0.0, false},
      {"the second unit moves only what max_power leaves", {0.5, 0.4}, {1000.0, 800.0}, 2000.0, 1000.0, 1400.0, 5,
       500.0 + 400.0 * 0.4, false},
      {"strongest first, cut to top_n", {0.2, 0.6, 0.4}, {100.0, 100.0, 100.0}, 1100.0, 1000.0, 1400.0, 2, 100.0,
       true},
      {"wrong-sign and idle buses are no candidates", {-0.5, 0.5, 0.3}, {300.0, 0.0, 100.0}, 1100.0, 1000.0, 1400.0,
       5, 30.0, false},
      {"a bus at exactly 0.001 is no candidate", {0.001}, {300.0}, 1100.0, 1000.0, 1400.0, 5, 0.0, false},
      // Negative flows: the buses with negative sensitivity, whose reduction raises the flow.
      {"negative flow relieved", {0.5, -0.5}, {300.0, 300.0}, -1100.0, 1000.0, 1400.0, 5, -150.0, true},
      {"negative flow not relieved", {-0.2}, {300.0}, -1100.0, 1000.0, 1400.0, 5, -60.0, false},
  };
  for (const ReliefCase& c : cases) {
    const SrapResult r = computeSrapRelief(sensitivity(c.row), c.flow, c.rating, c.max_power, c.genP, c.top_n);
    EXPECT_NEAR(r.relief, c.relief, 1e-9) << c.what;
    EXPECT_EQ(r.relieved, c.relieved) << c.what;
  }
}

TEST(Srap, MismatchedGenerationFailsTheCheck) {
  SparseSensitivity s = sensitivity({0.5, 0.5});
  // Leaves two bus positions with a single value, which the solve must reject rather than pair up.
  s.values = arma::vec{0.5};
  EXPECT_THROW(computeSrapRelief(s, 1100.0, 1000.0, 1400.0, arma::vec{1.0, 2.0}, 5), std::runtime_error);
}

}  // namespace

}  // namespace tarvik
