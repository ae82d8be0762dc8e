#pragma once

// What a contingency analysis reports. Per analysed step (results row) and branch k or bus n:
//   contingency_flows(row, k)    post-outage from-end power of k, MW + j MVAr (MW in Linear mode),
//   contingency_loading(row, k)  that flow over k's contingency rating (signed where the flow is
//                                taken real: Linear mode, use_real_flow_for_loading),
//   contingency_voltages(row, n) post-outage complex voltage of n, per unit,
// each the value of largest magnitude over the groups, with its sign or angle. A report row is
// one overload (|loading| > 1) of one branch after one group; flow_violation_probabilities(k, g)
// is the share of the analysed steps in which group g overloads branch k.

#include <armadillo>
#include <complex>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyses/contingency_analysis_mode.h"
#include "analyses/linear_analysis.h"
#include "common/logger.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

class Table;

// What the generation re-dispatch check found for one overload: the flow change it could bring
// (in the units of the flows, signed like the flow it relieves) and whether that removes it.
struct SrapResult {
  double relief = 0.0;
  bool relieved = false;
};

struct ContingencyAnalysisOptions {
  LinearAnalysisOptions lin_options;
  PowerFlowOptions pf_options;
  ContingencyAnalysisMode mode = ContingencyAnalysisMode::Full;
  bool using_srap = false;        // leave overloads that re-dispatch relieves out of the counts
  double srap_max_loading = 1.4;  // largest loading (p.u.) re-dispatch may relieve
  double srap_max_power = 1400.0;  // largest generation (MW) re-dispatch may move
  uint64_t srap_top_n = 5;        // largest number of generator buses it may use

  ContingencyAnalysisOptions() = default;
  // A mode outside the enumeration is refused with std::invalid_argument.
  ContingencyAnalysisOptions(LinearAnalysisOptions lin_options, PowerFlowOptions pf_options,
                             ContingencyAnalysisMode mode, bool using_srap, double srap_max_loading,
                             double srap_max_power, uint64_t srap_top_n);

  void setMode(ContingencyAnalysisMode value);
};

// One overload found: a monitored branch after a contingency group.
struct ContingencyTableEntry {
  uint64_t time_index = 0;  // row of the results
  uint64_t monitored_index = 0;
  std::string base_name;
  std::string base_uuid;
  std::complex<double> base_flow;
  double base_rating = 0.0;
  double base_loading = 0.0;
  uint64_t contingency_idx = 0;
  std::string contingency_name;
  std::string contingency_uuid;
  std::complex<double> post_contingency_flow;
  double contingency_rating = 0.0;
  double post_contingency_loading = 0.0;  // per unit of the contingency rating
  std::optional<SrapResult> srap;         // present when the re-dispatch check ran
};

class ContingencyResultsTable {
 public:
  std::deque<ContingencyTableEntry> entries;  // elements never move while a run appends to it

  // Appends one row (a run's workers merge their rows under the run's own lock).
  void addEntry(ContingencyTableEntry entry);
  // The first max_rows rows (all when max_rows <= 0 or beyond the count) with `precision`
  // decimals.
  Table table(int max_rows, int precision) const;
};

class ContingencyAnalysisResults {
 public:
  uint64_t n_bus = 0;
  uint64_t n_branch = 0;
  uint64_t n_groups = 0;
  double elapsed = 0.0;
  int64_t start_time = 0;
  arma::uvec time_array;
  std::vector<std::string> bus_names;
  std::vector<std::string> branch_names;
  // Per analysed step (row) and branch or bus: the post-contingency value of largest magnitude
  // over the groups, with its sign (a tie keeps the earlier group's).
  arma::cx_mat contingency_flows;
  arma::mat contingency_loading;
  arma::cx_mat contingency_voltages;
  arma::vec max_mismatch;
  arma::mat flow_violation_probabilities;  // branch x group: share of the steps it overloads
  ContingencyResultsTable report;
  Logger logger;

  ContingencyAnalysisResults(uint64_t n_bus, uint64_t n_branch, uint64_t n_groups, uint64_t rows);

  void startClock();
  void stopClock();
};

}  // namespace tarvik
