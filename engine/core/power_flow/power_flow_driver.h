#pragma once

#include <armadillo>
#include <cstdint>
#include <optional>
#include <vector>

#include "numeric/circuit_compiler.h"
#include "power_flow/power_flow_options.h"
#include "power_flow/power_flow_results.h"

namespace tarvik {

class HybridCircuit;
class NumericCircuit;
class RetryRunner;

// Solves the circuit at the requested time steps (every step when the list is empty), in the
// order given, duplicates included: row k of the results belongs to time_indices[k]. Each step is
// compiled into a numeric circuit of its own, split into islands and solved island by island.
// The steps run on the calling thread or on worker threads by scheduleTimeSteps; the results do
// not depend on the thread count, bit for bit. Time indices beyond the circuit's time steps
// (std::out_of_range) and a V0 without one voltage per calculation node ("V0 size must match the
// number of calculation nodes") are refused before any work starts. V0 is the start point only
// with initialize_with_existing_solution. The Newton-Raphson solves borrow their workspaces from
// the circuit's solver cache, so that its next run starts from what this one kept; no result
// depends on it.
PowerFlowResults runPowerFlow(const HybridCircuit& circuit, const PowerFlowOptions& pf_options,
                              const std::vector<uint64_t>& time_indices, uint64_t n_threads,
                              bool mute_pg_bar, const std::optional<arma::cx_vec>& V0);

// The start voltages of an island (a slice of the circuit V0 holds one voltage per bus of) from
// the caller's voltages: their angles everywhere, their magnitudes except at voltage-controlled
// buses, which start at their set points (a start magnitude there would silently replace the set
// point).
arma::cx_vec startVoltages(NumericCircuit& island, const arma::cx_vec& V0);

// One power flow of an already compiled circuit; results with one row whose time value is 0.
// Without any active bus the results have no columns and the circuit's log says so. V0, when
// given, must hold one voltage per bus of the circuit. The Newton-Raphson solves borrow their
// workspaces from numeric_circuit's solver cache, as runPowerFlow's from the grid's.
PowerFlowResults runSingleTimePowerFlow(NumericCircuit& numeric_circuit, const PowerFlowOptions& pf_options,
                                        const std::optional<arma::cx_vec>& V0);

// The same, with the retry order's tries run side by side on the threads `runner` lends
// (runIslandPowerFlow): the same results and log.
PowerFlowResults runSingleTimePowerFlowWith(NumericCircuit& numeric_circuit, const PowerFlowOptions& pf_options,
                                            const std::optional<arma::cx_vec>& V0, RetryRunner& runner);

}  // namespace tarvik
