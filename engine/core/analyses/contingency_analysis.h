#pragma once

// Contingency analysis: per analysed time step and contingency group, the flows after the group's
// outages, the worst of them per branch, and the monitored branches they overload.
//
// Full:   an AC power flow per group on a copy of the compiled step with the group's changes
//         applied ("active", "perc", and "%" v as "perc" 100 + v), started from the base-case
//         voltages and loaded against the contingency ratings. A monitored branch counts as
//         overloaded when its loading exceeds 1 and its flow grew.
// Linear: post = f + F f(b) + G (s o P(g)) from the step's PTDF and LODF (contingency_groups.h),
//         loading = post / contingency rating; every monitored branch above 1 counts, unless the
//         generation re-dispatch check (srap.h) relieves it. Groups that split an island are left
//         out and named in the log.
//
// In both modes every branch enters the worst values (contingency_flows, contingency_loading),
// and only monitored branches (monitor_loading) the report and flow_violation_probabilities.
//
// Threads: the groups of one step on threads (default), or the steps on threads with their groups
// in order (parallel_then_serial_strategy). Every worker keeps its own running maxima over its
// groups and merges them into the results under the run's own lock, a tie going to the earlier
// group, so any thread count gives the serial numbers bit for bit; report rows may come in another
// order.

#include <cstdint>
#include <vector>

#include "analyses/contingency_results.h"

namespace tarvik {

class HybridCircuit;

// The steps time_indices (every step when empty) in order, row k for time_indices[k]. A time
// index beyond the circuit's steps is refused with std::out_of_range before any work.
// flow_violation_probabilities is divided by the number of steps.
ContingencyAnalysisResults runContingencyAnalysis(const HybridCircuit& circuit, const ContingencyAnalysisOptions& options,
                                                  const std::vector<uint64_t>& time_indices, uint64_t n_threads = 0,
                                                  bool parallel_then_serial_strategy = false);

// One step t into a results object of one row; with parallel its groups run on n_threads threads.
ContingencyAnalysisResults runContingencyAnalysisAt(uint64_t t, const HybridCircuit& circuit,
                                                    const ContingencyAnalysisOptions& options, bool show_pg_bar = true,
                                                    bool parallel = false, uint64_t n_threads = 0);

}  // namespace tarvik
