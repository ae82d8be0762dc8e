#pragma once

// The cost of a unit producing P (MW), in money per hour:
//   C(P) = cost_0 + cost_1 P + cost_2 P^2,  cost_2 >= 0,  Pmin <= P <= Pmax,
// and its convex piecewise-linear model for the optimisers. [Pmin, Pmax] is cut into n segments
// of equal width h = (Pmax - Pmin) / n; segment k runs from x_k = Pmin + k h to x_(k+1) and costs
// its chord slope
//   s_k = (C(x_(k+1)) - C(x_k)) / h = cost_1 + cost_2 (x_k + x_(k+1)),
// so the slopes rise with k and filling the segments in order is what a minimisation does by
// itself. The model meets C at every breakpoint and lies above it in between, by at most
//   cost_2 h^2 / 4
// at the middle of a segment (equal widths make that largest gap the smallest possible). A unit
// dispatched by the model therefore costs, at its true C, no more than the true optimum plus the
// sum of its units' gaps.

#include <cstdint>
#include <limits>
#include <vector>

namespace tarvik {

// Segments of the cost model when the caller does not choose: 20 keeps the gap of every unit
// below 1/1600 of cost_2 (Pmax - Pmin)^2, within 0.1 % of the optimum on the IEEE 14 and 30 bus
// grids with their own quadratic costs.
inline constexpr int kDefaultCostSegments = 20;

// C(P) as written above.
double quadraticCost(double cost_0, double cost_1, double cost_2, double P);

// The piecewise-linear model of one unit's cost curve.
struct CostCurve {
  std::vector<double> breakpoints;  // x_0 = Pmin < x_1 < ... < x_n = Pmax (MW)
  std::vector<double> slopes;       // s_0 <= ... <= s_(n-1), money per MWh
  double base_cost = 0.0;           // C(Pmin)

  std::size_t size() const { return slopes.size(); }
  double width(std::size_t k) const { return breakpoints[k + 1] - breakpoints[k]; }
  // The model's cost at P, the end segments extended beyond [Pmin, Pmax].
  double operator()(double P) const;
  // The slope of the segment that holds P (the lower one at a breakpoint): the marginal cost
  // of the model there.
  double marginalCost(double P) const;
};

// The model of C on [Pmin, Pmax] with `segments` segments. A linear curve (cost_2 = 0) is exact
// with one segment and gets one; so does a unit with Pmin = Pmax (a segment of width 0 whose
// slope is the marginal cost C'(Pmin)). `reach` is the most the unit can produce in the problem
// at hand (a unit cannot make more than the grid can take): when reach + h/2 is below Pmax, with
// h = (reach - Pmin) / segments, the segments cover [Pmin, reach + h/2] and one more runs on to
// Pmax, so that a unit of Pmax 9999 MW is modelled as closely where it can run as one whose Pmax
// is its real size (the bound above holds with the segments' width (reach - Pmin + h/2) / segments),
// and a unit at its reach sits inside a segment rather than on a breakpoint. Refused with std::invalid_argument: a coefficient or
// limit that is NaN or infinite, a negative cost_2 (a concave curve has no convex model),
// Pmin > Pmax, a NaN reach, and fewer than one segment.
CostCurve piecewiseCostCurve(double cost_0, double cost_1, double cost_2, double Pmin, double Pmax, int segments,
                             double reach = std::numeric_limits<double>::infinity());

}  // namespace tarvik
