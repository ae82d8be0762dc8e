// The AC optimal power flow over time: each requested step is compiled on its own and solved by
// solveAcOpfTimeStep (ac_opf_solver.cpp) from V0 or the compiled voltages, the island matrices
// handed along; steps share nothing, so they run on worker threads writing their own result rows.
#include "opf/ac_opf_driver.h"

#include <cmath>
#include <complex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/console.h"
#include "common/assert.h"
#include "common/logger.h"
#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "numeric/numeric_circuit_matrices.h"
#include "opf/ac_opf_solver.h"
#include "opf/ac_opf_state.h"
#include "opf/opf_input_check.h"
#include "run/compilation_maps.h"
#include "run/run_frame.h"

namespace tarvik {
namespace {

void requireOptions(const NonlinearOpfOptions& options) {
  // With fewer iterations no step is ever made.
  if (options.max_iter() < 2)
    throw std::invalid_argument("max_iter must be at least 2, not " + std::to_string(options.max_iter()));
}

// A start voltage that is not a number would reach the LP as a coefficient.
void requireFinite(const std::optional<arma::cx_vec>& V0) {
  if (!V0.has_value()) return;
  for (arma::uword k = 0; k < V0->n_elem; ++k) {
    const std::complex<double> v = (*V0)[k];
    if (std::isfinite(v.real()) && std::isfinite(v.imag())) continue;
    std::ostringstream text;
    text << "V0 must hold finite voltages: entry " << k << " is " << v;
    throw std::invalid_argument(text.str());
  }
}

SimulationStats statsOf(const AcOpfState& s) {
  SimulationStats stats;
  stats.converged.push_back(s.converged);
  stats.norm_f.push_back(s.error);
  stats.iterations.push_back(s.iterations);
  stats.solver.push_back(s.solver);
  stats.nbus.push_back(s.V.n_elem);
  stats.nbranch.push_back(s.Sf.n_elem);
  stats.elapsed.push_back(s.elapsed);
  return stats;
}

// Elements attached to a bus out of service are out of service too, as the islands see them, so
// that the whole circuit's matrices hold only what is energised.
void deactivateAtInactiveBuses(NumericCircuit& nc) {
  const arma::uvec in_service = arma::find(nc.bus_data.active != 0);
  if (in_service.n_elem == nc.getBusCount()) return;
  const auto keepOnly = [](arma::uvec& active, const arma::uvec& kept) {
    arma::uvec next(active.n_elem, arma::fill::zeros);
    next.elem(kept) = active.elem(kept);
    active = next;
  };
  keepOnly(nc.branch_data.active, nc.branch_data.getIslandIndices(in_service));
  keepOnly(nc.hvdc_data.active, nc.hvdc_data.getIslandIndices(in_service));
  keepOnly(nc.load_data.active, nc.load_data.getIslandIndices(in_service));
  keepOnly(nc.generator_data.active, nc.generator_data.getIslandIndices(in_service));
  keepOnly(nc.battery_data.active, nc.battery_data.getIslandIndices(in_service));
  keepOnly(nc.shunt_data.active, nc.shunt_data.getIslandIndices(in_service));
}

// Solves one compiled step into row `row`. The islands enter only as their matrices; a circuit
// that is one island with everything in service is solved on its own matrices alone.
void solveStep(NumericCircuit& nc, const NonlinearOpfOptions& options, const arma::cx_vec& V_start,
               NonlinearOpfResults& results, arma::uword row, uint64_t t, Logger& log) {
  results.initStatsAt(row, 1);
  results.initBusTypesAt(row, nc.getBusCount());
  // The simulation indices as compiled: no trace, no PV bus turned PQ.
  const bool verbose = false, pv2pq = false;
  std::vector<NumericCircuitMatrices> islands;
  const std::vector<arma::uvec> bus_sets = nc.getIslandBuses();
  if (bus_sets.size() > 1 || (bus_sets.size() == 1 && !nc.slicesToItself(bus_sets[0]))) {
    islands.reserve(bus_sets.size());
    for (const arma::uvec& buses : bus_sets) {
      NumericCircuit island = nc.slice(buses);
      islands.push_back(island.getMatrices(verbose, pv2pq));
    }
  }
  const NumericCircuitMatrices matrices = nc.getMatrices(verbose, pv2pq);
  const AcOpfState state = solveAcOpfTimeStep(nc, matrices, islands, V_start, options);
  results.setStatsAt(row, 0, statsOf(state));
  results.fill(state, row);
  for (const std::string& note : state.notes)
    LogLine(log, "Time step ") << t << (state.converged ? ": " : ": not converged: ") << note;
}

}  // namespace

NonlinearOpfResults runNonlinearOpf(const HybridCircuit& circuit, const NonlinearOpfOptions& options,
                                    const std::vector<uint64_t>& time_indices, uint64_t n_threads, bool mute_pg_bar,
                                    const std::optional<arma::cx_vec>& V0) {
  requireOptions(options);
  const uint64_t nbus = circuit.getCalculationNodeNumber();
  if (V0.has_value()) assertTrue(V0->n_elem == nbus, "V0 size must match the number of calculation nodes");
  requireFinite(V0);
  std::vector<uint64_t> requested = requestedTimeSteps(time_indices, circuit.getTimeArray().n_elem);
  const arma::uword N = requested.size();
  // A single step always runs on the calling thread.
  RunFrame frame(std::move(requested), N == 1 ? TimeStepSchedule{} : scheduleTimeSteps(N, n_threads));
  const std::vector<uint64_t>& steps = frame.items();

  NonlinearOpfResults results(nbus, circuit.getCalculationBranchNumber(), circuit.getHvdcLineNumber(),
                              circuit.getGeneratorNumber(), circuit.getBatteryNumber(),
                              circuit.getCalculationLoadNumber(),
                              time_indices.empty() ? circuit.getTimeArray() : circuit.getTimesAt(steps));
  results.setGeneratorNames(circuit.getGeneratorNames());
  results.setBatteryNames(circuit.getBatteryNames());
  results.setLoadNames(circuit.getCalculationLoadNames());
  if (!results.startRun(circuit)) return results;

  const CompilationMaps maps(circuit);
  frame.progress("optimal power flow", mute_pg_bar, "Non linear OPF", frame.schedule().chunk_count);
  const bool use_V0 = options.initialize_with_existing_solution() && V0.has_value();
  // Every step starts afresh from its own data, so any thread may take any step.
  frame.run([&](const RunStep& step) {
    NumericCircuit nc = maps.compile(circuit, step.item);
    checkOpfInputs(nc, kAcOpfInputs);
    deactivateAtInactiveBuses(nc);
    const arma::cx_vec V_start = use_V0 ? *V0 : arma::cx_vec(nc.Vbus());
    solveStep(nc, options, V_start, results, step.row, step.item, frame.log(step.row));
  });
  frame.joinLogs(results.logger);
  results.stopClock();
  return results;
}

NonlinearOpfResults runSingleTimeNonlinearOpf(NumericCircuit& nc, const NonlinearOpfOptions& options,
                                              const std::optional<arma::cx_vec>& V0) {
  requireOptions(options);
  if (V0.has_value()) {
    assertTrue(V0->n_elem == nc.getBusCount(), "V0 size must match the number of calculation nodes");
  }
  requireFinite(V0);
  checkOpfInputs(nc, kAcOpfInputs);
  const bool verbose = options.verbose() != 0;
  if (verbose) ConsoleText() << "Splitting into islands..." << std::endl;
  if (nc.getIslandBuses().empty()) {
    if (verbose) ConsoleText() << "No islands located!" << std::endl;
    LogLine(nc.logger, "runSingleTimeNonlinearOpf(): NO ISLANDS !");
    return NonlinearOpfResults(0, 0, 0, 0, 0, 0, arma::uvec());
  }
  NonlinearOpfResults results(nc.getBusCount(), nc.getBranchCount(), nc.getHvdcCount(), nc.getGeneratorCount(),
                              nc.getBatteryCount(), nc.getLoadCount(), arma::uvec{0});
  results.setBusNames(nc.bus_data.names);
  results.setBranchNames(nc.branch_data.names);
  results.setHvdcNames(nc.hvdc_data.names);
  results.setGeneratorNames(nc.generator_data.names);
  results.setLoadNames(nc.load_data.names);
  results.setBatteryNames(nc.battery_data.names);
  const bool use_V0 = options.initialize_with_existing_solution() && V0.has_value();
  const arma::cx_vec V_start = use_V0 ? *V0 : arma::cx_vec(nc.Vbus());
  const uint64_t t = 0;  // the one step of the compiled circuit
  if (arma::all(nc.bus_data.active != 0)) {
    solveStep(nc, options, V_start, results, 0, t, results.logger);
  } else {
    NumericCircuit energised = nc;  // the caller's circuit stays as compiled
    deactivateAtInactiveBuses(energised);
    solveStep(energised, options, V_start, results, 0, t, results.logger);
  }
  return results;
}

}  // namespace tarvik
