#pragma once

#include <cstdint>
#include <vector>

#include "opf/linear_opf_options.h"
#include "opf/linear_opf_results.h"

namespace tarvik {

class HybridCircuit;

// The linear optimal power flow of the requested time steps (every step when the list is empty),
// row k of the results belonging to time_indices[k]. The steps are cut into groups by the
// options' grouping and each group is solved as one problem, serially or with the groups on
// worker threads; the results do not depend on the thread count, bit for bit. Time indices
// beyond the circuit's time steps are refused (std::out_of_range) before any work starts.
LinearOpfResults runLinearOpf(const HybridCircuit& circuit, const LinearOpfOptions& options,
                              const std::vector<uint64_t>& time_indices, uint64_t n_threads, bool mute_pg_bar);

}  // namespace tarvik
