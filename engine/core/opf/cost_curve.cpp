#include "opf/cost_curve.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tarvik {

namespace {

void requireFinite(const char* name, double value) {
  if (!std::isfinite(value)) {
    std::ostringstream text;
    text << "The cost curve's " << name << " must be a finite number, not " << value;
    throw std::invalid_argument(text.str());
  }
}

}  // namespace

double quadraticCost(double cost_0, double cost_1, double cost_2, double P) {
  return cost_0 + (cost_1 + cost_2 * P) * P;
}

double CostCurve::operator()(double P) const {
  if (slopes.empty()) return base_cost;
  double cost = base_cost;
  const std::size_t n = size();
  if (P <= breakpoints.front()) return cost + slopes.front() * (P - breakpoints.front());
  for (std::size_t k = 0; k < n; ++k) {
    const double top = k + 1 < n ? std::min(P, breakpoints[k + 1]) : P;  // the last segment runs on
    cost += slopes[k] * (top - breakpoints[k]);
    if (P <= breakpoints[k + 1]) break;
  }
  return cost;
}

double CostCurve::marginalCost(double P) const {
  if (slopes.empty()) return 0.0;
  const auto above = std::lower_bound(breakpoints.begin() + 1, breakpoints.end() - 1, P);
  return slopes[static_cast<std::size_t>(above - (breakpoints.begin() + 1))];
}

CostCurve piecewiseCostCurve(double cost_0, double cost_1, double cost_2, double Pmin, double Pmax, int segments,
                             double reach) {
  requireFinite("cost_0", cost_0);
  requireFinite("cost_1", cost_1);
  requireFinite("cost_2", cost_2);
  requireFinite("Pmin", Pmin);
  requireFinite("Pmax", Pmax);
  if (cost_2 < 0.0) {
    std::ostringstream text;
    text << "A negative cost_2 (" << cost_2 << ") makes the cost curve concave: it has no convex piecewise-linear model";
    throw std::invalid_argument(text.str());
  }
  if (Pmin > Pmax) {
    std::ostringstream text;
    text << "The cost curve's Pmin (" << Pmin << ") is above its Pmax (" << Pmax << ")";
    throw std::invalid_argument(text.str());
  }
  if (std::isnan(reach)) throw std::invalid_argument("The cost curve's reach must be a number, not NaN");
  if (segments < 1) {
    throw std::invalid_argument("A cost curve needs at least one segment, not " + std::to_string(segments));
  }

  CostCurve curve;
  curve.base_cost = quadraticCost(cost_0, cost_1, cost_2, Pmin);
  if (cost_2 == 0.0 || Pmin == Pmax) {
    curve.breakpoints = {Pmin, Pmax};
    curve.slopes = {cost_1 + cost_2 * 2.0 * Pmin};
    return curve;
  }
  // The segments end half a segment past the reach when the unit cannot run beyond it, so that a
  // unit at its reach (serving the whole load) is inside a segment and priced at its slope, not
  // at a breakpoint. A reach at or below Pmin leaves the unit Pmin or nothing, and the whole range
  // is cut as usual.
  const auto n = static_cast<std::size_t>(segments);
  const double past = reach + (reach - Pmin) / (2.0 * static_cast<double>(n));
  const bool short_reach = reach > Pmin && past < Pmax;
  const double top = short_reach ? past : Pmax;
  const double h = (top - Pmin) / static_cast<double>(n);
  curve.breakpoints.resize(n + 1);
  for (std::size_t k = 0; k < n; ++k) curve.breakpoints[k] = Pmin + static_cast<double>(k) * h;
  curve.breakpoints[n] = top;  // exactly, whatever the rounding of the sums
  if (short_reach) curve.breakpoints.push_back(Pmax);
  curve.slopes.resize(curve.breakpoints.size() - 1);
  for (std::size_t k = 0; k < curve.slopes.size(); ++k)
    curve.slopes[k] = cost_1 + cost_2 * (curve.breakpoints[k] + curve.breakpoints[k + 1]);
  return curve;
}

}  // namespace tarvik
