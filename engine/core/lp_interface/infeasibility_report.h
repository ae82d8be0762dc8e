#pragma once

#include <cstddef>
#include <deque>

#include "common/report_log.h"

namespace tarvik {

// One row that could not be met: its position in the model and the slack it needed (positive when
// the row had to be raised, negative when it had to be lowered).
struct RowSlack {
  std::size_t row = 0;
  double slack = 0.0;
  // The coefficient of the row's relaxation variable.
  double sign() const { return slack > 0.0 ? 1.0 : -1.0; }
};

// The rows the infeasibility analysis found, in increasing row order, and their report entries.
struct InfeasibilityReport {
  bool feasible = true;
  std::deque<RowSlack> infeasible_rows;
  ReportLog report;

  void addRow(std::size_t row, double slack) {
    infeasible_rows.push_back({row, slack});
    feasible = false;
  }
};

}  // namespace tarvik
