// The report table shows flows and ratings as magnitudes (MVA) and loadings in % (100 times the
// per-unit loading, sign kept).
#include "analyses/contingency_results.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/table.h"
#include "common/text.h"
#include "power_flow/numeric_power_flow_results.h"

namespace tarvik {

ContingencyAnalysisOptions::ContingencyAnalysisOptions(LinearAnalysisOptions lin_options, PowerFlowOptions pf_options,
                                                       ContingencyAnalysisMode mode, bool using_srap,
                                                       double srap_max_loading, double srap_max_power,
                                                       uint64_t srap_top_n)
    : lin_options(std::move(lin_options)),
      pf_options(std::move(pf_options)),
      using_srap(using_srap),
      srap_max_loading(srap_max_loading),
      srap_max_power(srap_max_power),
      srap_top_n(srap_top_n) {
  // The mode is missing from the initialiser list so that it passes through the check in setMode.
  // A refused mode throws out of the constructor and no object comes into being.
  setMode(mode);
}

void ContingencyAnalysisOptions::setMode(ContingencyAnalysisMode value) {
  // An enum with a fixed underlying type can hold any int32_t after a cast, such as 7, so the
  // value is compared with both enumerators. On a throw the previous mode stays.
  if (value != ContingencyAnalysisMode::Full && value != ContingencyAnalysisMode::Linear) {
    throw std::invalid_argument("Unknown contingency analysis mode " + std::to_string(static_cast<int>(value)));
  }
  mode = value;
}

void ContingencyResultsTable::addEntry(ContingencyTableEntry entry) {
  entries.push_back(std::move(entry));
}

Table ContingencyResultsTable::table(int max_rows, int precision) const {
  Table table;
  table.addRow({"Time index", "Monitored branch", "Contingency branch", "Base flow (MVA)", "Base rating (MVA)",
                "Base loading (%)", "Contingency flow (MVA)", "Contingency Rating (MVA)", "Contingency loading (%)"});
  // The test for max_rows <= 0 precedes the minimum because 0 asks for all rows: of 12 entries, 5
  // shows 5, while 0 or 50 shows 12.
  const std::size_t n =
      max_rows <= 0 ? entries.size() : std::min(entries.size(), static_cast<std::size_t>(max_rows));
  const auto fixed = [precision](double value) { return doubleToString(value, precision); };
  for (std::size_t i = 0; i < n; ++i) {
    const ContingencyTableEntry& e = entries[i];
    // For complex flows std::abs is the apparent power: -30 + 40j is shown as 50. A loading of
    // -1.25 becomes -125, so the sign shows only there.
    table.addRow({std::to_string(e.time_index), e.base_name, e.contingency_name, fixed(std::abs(e.base_flow)),
                  fixed(e.base_rating), fixed(100.0 * e.base_loading), fixed(std::abs(e.post_contingency_flow)),
                  fixed(e.contingency_rating), fixed(100.0 * e.post_contingency_loading)});
    // Entry i sits in table row i + 1, below the header. The first entry keeps its top border,
    // which separates it from the header.
    if (i > 0) table.hideTopBorder(i + 1);
  }
  return table;
}

ContingencyAnalysisResults::ContingencyAnalysisResults(uint64_t n_bus, uint64_t n_branch, uint64_t n_groups,
                                                       uint64_t rows)
    : n_bus(n_bus),
      n_branch(n_branch),
      n_groups(n_groups),
      contingency_flows(rows, n_branch, arma::fill::zeros),
      contingency_loading(rows, n_branch, arma::fill::zeros),
      contingency_voltages(rows, n_bus, arma::fill::zeros),
      max_mismatch(rows, arma::fill::zeros),
      flow_violation_probabilities(n_branch, n_groups, arma::fill::none) {
  // The matrix is created unfilled so that the advice comes before the first write; zeros() then
  // touches the memory and gives the defined start value.
  adviseHugePages(flow_violation_probabilities);
  flow_violation_probabilities.zeros();
}

void ContingencyAnalysisResults::startClock() { start_time = steadyClockNanoseconds(); }

// Needs startClock to have run before. The start time is kept, so a second call overwrites elapsed
// with the time since that same start.
void ContingencyAnalysisResults::stopClock() { elapsed = secondsSince(start_time); }

}  // namespace tarvik
