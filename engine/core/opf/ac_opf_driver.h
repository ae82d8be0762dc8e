#pragma once

#include <armadillo>
#include <cstdint>
#include <optional>
#include <vector>

#include "opf/ac_opf_options.h"
#include "opf/ac_opf_results.h"

namespace tarvik {

class HybridCircuit;
class NumericCircuit;

// The AC optimal power flow at the requested time steps (every step when the list is empty), in
// the order given: row k of the results belongs to time_indices[k]. Each step is compiled and
// solved on its own, on the calling thread or on worker threads; the results do not depend on the
// thread count, bit for bit. Refused before any work: max_iter below 2 (std::invalid_argument),
// a V0 without one voltage per calculation node ("V0 size must match the number of calculation
// nodes", std::runtime_error), a V0 that is not finite (std::invalid_argument) and time indices
// beyond the circuit's steps (std::out_of_range).
// V0 is the start point only with initialize_with_existing_solution. The elements attached to a
// bus out of service are out of service with it, and such a bus has no voltage in the results.
NonlinearOpfResults runNonlinearOpf(const HybridCircuit& circuit, const NonlinearOpfOptions& options,
                                    const std::vector<uint64_t>& time_indices, uint64_t n_threads, bool mute_pg_bar,
                                    const std::optional<arma::cx_vec>& V0);

// The AC optimal power flow of one compiled circuit: results with one row whose time value is 0,
// or with no rows and no columns when no bus is active (the circuit's log says so). V0, when
// given, holds one voltage per bus of the circuit, in its bus order.
NonlinearOpfResults runSingleTimeNonlinearOpf(NumericCircuit& numeric_circuit, const NonlinearOpfOptions& options,
                                              const std::optional<arma::cx_vec>& V0);

}  // namespace tarvik
