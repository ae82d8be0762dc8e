/*
 * Checks how a quadratic cost c0 + c1 P + c2 P^2 is replaced by straight segments between
 * breakpoints, as a linear program needs it. The curve is compared with quadraticCost at the
 * breakpoints, where both must agree, and inside the segments, where the chord lies above by a
 * known gap. Further tests cover ranges that need only one segment, the finer split up to a given
 * reach, and inputs that are refused. The last two follow the segment count through the linear and
 * AC options, where a refused count must not replace the stored one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "opf/cost_curve.h"
#include "opf/ac_opf_options.h"
#include "opf/linear_opf_options.h"

namespace tarvik {
namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(CostCurve, MeetsTheQuadraticAtEveryBreakpointAndStaysWithinTheChordGap) {
  // IEEE 14's first unit: 0.0430293 P^2 + 20 P on [0, 332.4] MW.
  const double c0 = 5.0, c1 = 20.0, c2 = 0.0430293, Pmin = 10.0, Pmax = 332.4;
  const int n = 8;
  const CostCurve curve = piecewiseCostCurve(c0, c1, c2, Pmin, Pmax, n);
  ASSERT_EQ(curve.size(), 8u);
  ASSERT_EQ(curve.breakpoints.size(), 9u);
  EXPECT_EQ(curve.breakpoints.front(), Pmin);
  EXPECT_EQ(curve.breakpoints.back(), Pmax);
  // The width is (332.4 - 10) / 8 = 40.3 MW, which makes the largest gap 0.0430293 * 40.3^2 / 4,
  // about 17.47.
  const double h = (Pmax - Pmin) / n;
  EXPECT_NEAR(curve.base_cost, c0 + c1 * Pmin + c2 * Pmin * Pmin, 1e-12);
  for (std::size_t k = 0; k < curve.size(); ++k) {
    EXPECT_NEAR(curve.width(k), h, 1e-9);
    const double x0 = curve.breakpoints[k], x1 = curve.breakpoints[k + 1];
    // The slope is that of the chord, which equals c1 + c2 (x0 + x1). For the first segment, 10 to
    // 50.3 MW, this is 20 + 0.0430293 * 60.3, about 22.59.
    EXPECT_NEAR(curve.slopes[k], (quadraticCost(c0, c1, c2, x1) - quadraticCost(c0, c1, c2, x0)) / (x1 - x0), 1e-9);
    if (k > 0) EXPECT_GT(curve.slopes[k], curve.slopes[k - 1]);  // convex: filled in order
    EXPECT_NEAR(curve(x0), quadraticCost(c0, c1, c2, x0), 1e-9);
    // Largest gap at the middle of the segment: cost_2 h^2 / 4, never below the curve.
    const double mid = 0.5 * (x0 + x1);
    EXPECT_NEAR(curve(mid) - quadraticCost(c0, c1, c2, mid), c2 * h * h / 4.0, 1e-9);
    // A quarter of the way in, the gap is c2 * (h/4) * (3h/4), three quarters of the one in the
    // middle. Only the sign is checked: the chord of a convex curve never runs below it.
    const double quarter = x0 + 0.25 * h;
    EXPECT_GE(curve(quarter), quadraticCost(c0, c1, c2, quarter));
  }
  EXPECT_NEAR(curve(Pmax), quadraticCost(c0, c1, c2, Pmax), 1e-9);
  // The marginal cost is the slope of the segment in use, the lower one at a breakpoint.
  EXPECT_EQ(curve.marginalCost(Pmin), curve.slopes[0]);
  // Breakpoint 3 ends segment 2 and starts segment 3. The tie goes to segment 2, and a step of
  // 1e-6 MW further selects segment 3.
  EXPECT_EQ(curve.marginalCost(curve.breakpoints[3]), curve.slopes[2]);
  EXPECT_EQ(curve.marginalCost(curve.breakpoints[3] + 1e-6), curve.slopes[3]);
  EXPECT_EQ(curve.marginalCost(Pmax), curve.slopes[7]);
}

TEST(CostCurve, LinearCurvesAndFixedUnitsTakeOneExactSegment) {
  struct Case {
    double c2, Pmin, Pmax, slope;
  };
  // Twenty segments are asked for but one is enough. With c2 = 0 they would all have the same
  // slope. With Pmin = Pmax = 40 a chord would divide zero by zero, so the slope is the
  // derivative, 20 + 2 * 0.1 * 40 = 28.
  for (const Case c : {Case{0.0, 0.0, 100.0, 20.0}, Case{0.0, -50.0, 50.0, 20.0},
                       Case{0.1, 40.0, 40.0, 20.0 + 2 * 0.1 * 40.0}, Case{0.0, 0.0, 0.0, 20.0}}) {
    SCOPED_TRACE(c.Pmin);
    const CostCurve curve = piecewiseCostCurve(3.0, 20.0, c.c2, c.Pmin, c.Pmax, 20);
    ASSERT_EQ(curve.size(), 1u);
    EXPECT_EQ(curve.breakpoints.front(), c.Pmin);
    EXPECT_EQ(curve.breakpoints.back(), c.Pmax);
    EXPECT_DOUBLE_EQ(curve.slopes[0], c.slope);
    EXPECT_DOUBLE_EQ(curve(c.Pmax), quadraticCost(3.0, 20.0, c.c2, c.Pmax));
  }
  // A negative range is modelled like any other.
  const CostCurve below = piecewiseCostCurve(0.0, 10.0, 0.5, -20.0, -10.0, 2);
  // Two segments split the range at -15, so the first slope is 10 + 0.5 * (-35) = -7.5. From a
  // cost of 0 at -20, five MW at that slope give -37.5, the exact value at -15.
  EXPECT_DOUBLE_EQ(below.slopes[0], 10.0 + 0.5 * (-20.0 - 15.0));
  EXPECT_DOUBLE_EQ(below(-15.0), quadraticCost(0.0, 10.0, 0.5, -15.0));
}

TEST(CostCurve, SpendsTheSegmentsWhereTheUnitCanRun) {
  // Pmax 9999 MW on a grid that can take 150 MW: 20 segments on [10, 153.5] (half a segment of
  // 7 MW past the reach), one more to 9999.
  const double c1 = 10.0, c2 = 0.1;
  const CostCurve curve = piecewiseCostCurve(0.0, c1, c2, 10.0, 9999.0, 20, 150.0);
  ASSERT_EQ(curve.size(), 21u);
  EXPECT_EQ(curve.breakpoints[20], 153.5);
  EXPECT_EQ(curve.breakpoints.back(), 9999.0);
  const double h = 143.5 / 20;
  EXPECT_NEAR(curve.width(0), h, 1e-12);
  for (std::size_t k = 1; k < curve.size(); ++k) EXPECT_GT(curve.slopes[k], curve.slopes[k - 1]);
  // 50 MW lies inside a segment of 7.175 MW, not on a breakpoint, so the curve may differ from the
  // quadratic by up to 0.1 * 7.175^2 / 4, about 1.29.
  EXPECT_NEAR(curve(50.0) - quadraticCost(0.0, c1, c2, 50.0), 0.0, c2 * h * h / 4.0 + 1e-9);
  // At its reach the unit is inside the last fine segment.
  EXPECT_EQ(curve.marginalCost(150.0), curve.slopes[19]);
  // The last fine segment starts at 153.5 - 7.175 = 146.325 MW, so the half segment of margin
  // keeps 150 MW away from the jump to the coarse slope.
  EXPECT_LT(curve.breakpoints[19], 150.0);
  EXPECT_NEAR(curve(9999.0), quadraticCost(0.0, c1, c2, 9999.0), 1e-6);
  // A reach at or above Pmax, or at or below Pmin, leaves the whole range to the segments.
  for (const double reach : {9999.0, 9990.0, 1e6, 10.0, 0.0}) {
    const CostCurve whole = piecewiseCostCurve(0.0, c1, c2, 10.0, 9999.0, 20, reach);
    EXPECT_EQ(whole.size(), 20u);
    EXPECT_EQ(whole.breakpoints.back(), 9999.0);
  }
  EXPECT_THROW(piecewiseCostCurve(0.0, c1, c2, 10.0, 9999.0, 20, std::nan("")), std::invalid_argument);
}

TEST(CostCurve, RefusesWhatHasNoConvexModel) {
  struct Case {
    double c0, c1, c2, Pmin, Pmax;
    int n;
    const char* says;
  };
  // Each case spoils one input and names a word the message must contain, so a refusal for another
  // reason does not count. A concave cost is refused because its slopes would fall, and a
  // minimising program would fill the cheaper, later segments first.
  for (const Case c : {Case{0, 20, -0.01, 0, 100, 20, "concave"}, Case{kNotANumber, 20, 0, 0, 100, 20, "cost_0"},
                       Case{0, kNotANumber, 0, 0, 100, 20, "cost_1"}, Case{0, 20, kInfinity, 0, 100, 20, "cost_2"},
                       Case{0, 20, 0, kNotANumber, 100, 20, "Pmin"}, Case{0, 20, 0, 0, kNotANumber, 20, "Pmax"},
                       Case{0, 20, 0, 0, kInfinity, 20, "Pmax"}, Case{0, 20, 0.1, 50, 40, 20, "above its Pmax"},
                       Case{0, 20, 0.1, 0, 40, 0, "at least one segment"}}) {
    SCOPED_TRACE(c.says);
    try {
      piecewiseCostCurve(c.c0, c.c1, c.c2, c.Pmin, c.Pmax, c.n);
      // ADD_FAILURE records the failure without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(CostCurve, SegmentCountIsALinearOpfOption) {
  LinearOpfOptions options;
  EXPECT_EQ(options.cost_segments, kDefaultCostSegments);
  options.setCostSegments(5);
  EXPECT_EQ(options.cost_segments, 5);
  EXPECT_THROW(options.setCostSegments(0), std::invalid_argument);
  EXPECT_EQ(options.cost_segments, 5);
}

TEST(CostCurve, SegmentCountIsAnAcOpfOptionKeptByCopies) {
  NonlinearOpfOptions options;
  EXPECT_EQ(options.cost_segments(), kDefaultCostSegments);
  options.set_cost_segments(7);
  EXPECT_THROW(options.set_cost_segments(0), std::invalid_argument);
  EXPECT_THROW(options.set_cost_segments(-3), std::invalid_argument);
  // The copy is taken after two refused values, so reading 7 shows both that the refusals stored
  // nothing and that copying keeps the count.
  const NonlinearOpfOptions copy = options;
  EXPECT_EQ(copy.cost_segments(), 7);
}

}  // namespace
}  // namespace tarvik
