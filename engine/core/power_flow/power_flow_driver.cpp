#include "power_flow/power_flow_driver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/cancellation.h"
#include "common/console.h"
#include "common/assert.h"
#include "common/progress_bar.h"
#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "numeric/step_compiler.h"
#include "power_flow/island_power_flow.h"
#include "run/compilation_maps.h"
#include "run/run_frame.h"

namespace tarvik {

arma::cx_vec startVoltages(NumericCircuit& island, const arma::cx_vec& V0) {
  const arma::uvec& buses = island.getBusOriginalIndices();
  arma::cx_vec start = V0.elem(buses);
  const arma::cx_vec& set_points = island.Vbus();
  const std::vector<BusType>& types = island.bus_data.types;
  for (arma::uword k = 0; k < start.n_elem; ++k) {
    if (types[k] == BusType::PV || types[k] == BusType::VD || types[k] == BusType::PQV)
      start[k] = std::polar(std::abs(set_points[k]), std::arg(start[k]));
  }
  return start;
}

namespace {

// Whether positions are 0, 1, 2, ...
bool isIdentity(const arma::uvec& positions) {
  for (arma::uword k = 0; k < positions.n_elem; ++k)
    if (positions[k] != k) return false;
  return true;
}

// Whether slicing a circuit to all of its buses keeps every element of the injection block: each
// one is in service and attached to a bus, and its original index is its position.
bool keepsEveryElement(const InjectionData& block, const arma::uvec& original) {
  if (block.active.n_elem != block.nelm || block.C.n_cols != block.nelm || !isIdentity(original)) return false;
  block.C.sync();
  for (arma::uword e = 0; e < block.nelm; ++e) {
    if (block.active[e] == 0) return false;
    bool attached = false;
    for (arma::uword k = block.C.col_ptrs[e]; k < block.C.col_ptrs[e + 1]; ++k) attached = attached || block.C.values[k] != 0;
    if (!attached) return false;
  }
  return true;
}

// What a worker keeps from one step to the next: the islands' buses, whether they are one island
// of every bus and branch, and the matrices of a step solved as one island, all while the step's
// branch block (its generation) and the buses in service stay the same.
struct StepReuse {
  uint64_t generation = 0;  // of the branch block the island buses were found for; 0: none
  arma::uvec bus_active;
  std::vector<arma::uvec> bus_sets;
  bool whole_branches = false;  // one island of every bus, keeping every branch
  IslandMatrixReuse matrices;

  const std::vector<arma::uvec>& islandBuses(const NumericCircuit& nc, uint64_t branch_generation) {
    const arma::uvec& active = nc.bus_data.active;
    const bool same = branch_generation != 0 && branch_generation == generation &&
                      active.n_elem == bus_active.n_elem &&
                      std::equal(active.begin(), active.end(), bus_active.begin());
    if (!same) {
      generation = 0;
      bus_sets = nc.getIslandBuses();
      const BranchData& branches = nc.branch_data;
      whole_branches = bus_sets.size() == 1 && bus_sets[0].n_elem == nc.getBusCount() && isIdentity(bus_sets[0]) &&
                       isIdentity(branches.original_indices) &&
                       branches.getIslandIndices(bus_sets[0]).n_elem == branches.nelm;
      bus_active = active;
      generation = branch_generation;
    }
    return bus_sets;
  }

  // nc.slicesToItself(bus_sets[0]) for the circuit islandBuses was last asked for, with what
  // depends on the branch block alone taken from then.
  bool slicesToItself(const NumericCircuit& nc) const {
    return whole_branches && isIdentity(nc.bus_data.original_indices) &&
           keepsEveryElement(nc.load_data, nc.load_data.original_indices) &&
           keepsEveryElement(nc.generator_data, nc.generator_data.original_idx) &&
           keepsEveryElement(nc.battery_data, nc.battery_data.original_idx) &&
           keepsEveryElement(nc.shunt_data, nc.shunt_data.original_indices) &&
           isIdentity(nc.hvdc_data.original_indices) &&
           (nc.hvdc_data.nelm == 0 || nc.hvdc_data.getIslandIndices(bus_sets[0]).n_elem == nc.hvdc_data.nelm);
  }
};

// The islands of a compiled step. A step that is one island with every element in service (the
// usual case) is solved on the compiled circuit itself rather than on a copy of it, when the
// circuit is the run's own (solving may add to its log).
// Whose circuit a step is solved on: the run's own, which solving may change (its log), or the
// caller's, which it must not.
enum class CircuitOwner { Run, Caller };

class StepIslands {
 public:
  // With reuse (a worker's), the island buses and the matrices of a whole-circuit island are
  // taken from it while the branch block of the given generation holds.
  StepIslands(NumericCircuit& nc, CircuitOwner owner, StepReuse* reuse = nullptr, uint64_t generation = 0)
      : nc_(nc) {
    if (!reuse) own_sets_ = nc.getIslandBuses();
    bus_sets_ = reuse ? &reuse->islandBuses(nc, generation) : &own_sets_;
    if (owner == CircuitOwner::Run && bus_sets_->size() == 1 &&
        (reuse ? reuse->slicesToItself(nc) : nc.slicesToItself((*bus_sets_)[0]))) {
      whole_ = true;
      if (reuse) {
        matrices_ = &reuse->matrices;
        generation_ = generation;
      }
      return;
    }
    copies_.resize(bus_sets_->size());
  }
  std::size_t size() const { return whole_ ? 1 : copies_.size(); }
  bool empty() const { return size() == 0; }
  // Island i: the circuit itself, or its slice, cut when first asked for and kept until released
  // (a compiled island holds some 30 KB whatever its size, so a step of many small islands keeps
  // only the ones it still needs).
  NumericCircuit& operator[](std::size_t i) {
    if (whole_) return nc_;
    if (!copies_[i]) copies_[i] = std::make_unique<NumericCircuit>(nc_.slice((*bus_sets_)[i]));
    return *copies_[i];
  }
  void release(std::size_t i) {
    if (!whole_) copies_[i].reset();
  }
  // The kept matrices of a step solved on the circuit itself (null otherwise) and the generation
  // of its branch block.
  IslandMatrixReuse* matrices() const { return matrices_; }
  uint64_t generation() const { return generation_; }

 private:
  NumericCircuit& nc_;
  std::vector<arma::uvec> own_sets_;
  const std::vector<arma::uvec>* bus_sets_ = nullptr;
  bool whole_ = false;
  std::vector<std::unique_ptr<NumericCircuit>> copies_;
  IslandMatrixReuse* matrices_ = nullptr;
  uint64_t generation_ = 0;
};

// What a worker of a run builds for itself: its step compiler, what it keeps from step to step,
// and its row block of the results.
struct StepWorker {
  template <typename... CompilerArgs>
  StepWorker(PowerFlowResults& results, CompilerArgs&&... args)
      : compiler(std::forward<CompilerArgs>(args)...), rows(results) {}

  StepCompiler compiler;
  StepReuse reuse;  // a run of one step has nothing to keep for a next one
  PowerFlowResults::RowBlock rows;
};

// Where the solution of one step goes: row `row` of the results, its bus and branch values through
// the writer's row block, and the messages of time step t to `log`.
struct StepRow {
  PowerFlowResults& results;
  PowerFlowResults::RowBlock& rows;
  arma::uword row;
  uint64_t t;
  Logger& log;
  RetryRunner* runner = nullptr;
  SolverCache* workspaces = nullptr;  // the solver cache of the grid the run reads
};

// Solves the islands of one compiled step and writes its row. Island messages go to the row's log,
// each line prefixed with the step's time index and the island's position.
void solveStep(const NumericCircuit& nc, StepIslands& islands, const PowerFlowOptions& options,
               const std::optional<arma::cx_vec>& V0, const StepRow& out) {
  PowerFlowResults& results = out.results;
  PowerFlowResults::RowBlock& rows = out.rows;
  const arma::uword row = out.row;
  const uint64_t t = out.t;
  Logger& step_log = out.log;
  const bool verbose = options.verbose();
  const arma::uword nbus = nc.getBusCount();
  rows.begin(row);
  // Row 0 belongs to one writer only, and the ends are read after every writer is done.
  // F, T, hvdc_F and hvdc_T hold the bus positions of the ends as compiled at the first row's step.
  if (row == 0) {
    results.F = nc.branch_data.getF();
    results.T = nc.branch_data.getT();
    results.hvdc_F = nc.hvdc_data.F;
    results.hvdc_T = nc.hvdc_data.T;
  }
  for (const std::string& line : nc.logger.lines) LogLine(step_log, "") << "time step " << t << ": " << line;
  results.initStatsAt(row, islands.size());
  results.initBusTypesAt(row, nbus);

  HvdcFlows flows = nc.hvdc_data.computeFlows(nc.Sbase, arma::vec(nbus, arma::fill::zeros));
  const bool use_V0 = options.initialize_with_existing_solution() && V0.has_value();
  Logger island_log;
  // A link in angle droop depends on the solved angles: the step is solved a second time with the
  // flows of the first solution's angles.
  const int passes = flows.recompute != 0 && !islands.empty() ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    if (pass == 1) flows = nc.hvdc_data.computeFlows(nc.Sbase, arma::arg(rows.voltage()));
    for (arma::uword i = 0; i < islands.size(); ++i) {
      NumericCircuit& island = islands[i];
      if (verbose) ConsoleText() << "Island index = " << i << std::endl << "Running outer loop pf on island...\n";
      const arma::uvec& buses = island.getBusOriginalIndices();
      const arma::cx_vec start = use_V0 ? startVoltages(island, *V0) : arma::cx_vec(island.Vbus());
      const arma::vec Pbus = flows.Pbus.elem(buses);

      island_log.lines.clear();
      IslandPowerFlow solved =
          runIslandPowerFlow(island, options, Pbus, start, island_log,
                             {.reuse = islands.matrices(), .generation = islands.generation(), .runner = out.runner,
                              .workspaces = out.workspaces});
      for (const std::string& line : island_log.lines) {
        LogLine(step_log, "") << "time step " << t << ", island " << i << ": " << line;
      }
      results.setStatsAt(row, i, solved.stats);
      if (verbose) ConsoleText() << "Applying results from island...\n";
      rows.applyIsland(solved.results, buses, island.getBranchOriginalIndices());
      if (verbose) ConsoleText() << "Run island ok\n";
      if (pass + 1 == passes) islands.release(i);
    }
  }

  const double Sbase = nc.Sbase;
  results.setHvdcResultsAt(row, -flows.Pf * Sbase, -flows.Pt * Sbase, flows.losses * Sbase,
                           flows.loading * 100.0);
}

}  // namespace

PowerFlowResults runPowerFlow(const HybridCircuit& circuit, const PowerFlowOptions& pf_options,
                              const std::vector<uint64_t>& time_indices, uint64_t n_threads,
                              bool mute_pg_bar, const std::optional<arma::cx_vec>& V0) {
  const uint64_t nbus = circuit.getCalculationNodeNumber();
  if (V0.has_value()) assertTrue(V0->n_elem == nbus, "V0 size must match the number of calculation nodes");
  RunFrame frame(requestedTimeSteps(time_indices, circuit.getTimeArray().n_elem), n_threads);
  const std::vector<uint64_t>& steps = frame.items();
  const arma::uword N = steps.size();
  const TimeStepSchedule& schedule = frame.schedule();
  // Steps compiled on this thread spread their work over the threads asked for: every step of a
  // single worker, or the first step, which workers side by side then share when the circuit's
  // compilation spreads (workers run on other threads, which have none to lend). A circuit whose
  // compilation spreads has the threads from here on, so they are running by its first step.
  const bool threaded_compile = N > 0 && compilesOnThreads(circuit);
  const bool share_first_step = schedule.chunk_count > 1 && threaded_compile;
  const StepThreads lent = stepThreadsHere(schedule.chunk_count == 1 || share_first_step ? n_threads : 1);
  if (threaded_compile) wakeStepThreads(lent);
  PowerFlowResults results(nbus, circuit.getCalculationBranchNumber(), circuit.getHvdcLineNumber(),
                           time_indices.empty() ? circuit.getTimeArray() : circuit.getTimesAt(steps),
                           schedule.chunk_count, PowerFlowResults::Start::WrittenByRowBlocks);
  if (!results.startRun(circuit)) return results;

  const CompilationMaps maps(circuit);
  // Without a branch profile that varies over the requested steps, each worker compiles the branch
  // block once and builds the islands and admittances from it once (one step has nothing to share).
  const bool fixed_branches = steps.size() > 1 && branchProfilesFixedOver(circuit, steps);
  frame.progress("power flow", mute_pg_bar, "Power flow", schedule.chunk_count);

  std::optional<StepCompiler> first_step;
  if (share_first_step) {
    try {
      first_step.emplace(circuit, maps.buses, maps.areas, maps.zones, fixed_branches);
      first_step->compile(steps[0], lent);
      first_step->prepareRefresh();
    } catch (...) {
      first_step.reset();  // the worker of the first step meets the error and reports it
    }
  }

  // A single worker runs on this thread, with the threads it lends; workers side by side have one each.
  const StepThreads worker_threads = frame.workers() == 1 ? lent : StepThreads{};
  frame.run<StepWorker>(
      [&](uint64_t) {
        return first_step ? std::make_unique<StepWorker>(results, *first_step)
                          : std::make_unique<StepWorker>(results, circuit, maps.buses, maps.areas, maps.zones,
                                                         fixed_branches);
      },
      [&](StepWorker& worker, const RunStep& step) {
        NumericCircuit& nc = worker.compiler.compile(step.item, worker_threads);
        StepIslands islands(nc, CircuitOwner::Run, N > 1 ? &worker.reuse : nullptr, worker.compiler.branchGeneration());
        solveStep(nc, islands, pf_options, V0,
                  {.results = results, .rows = worker.rows, .row = step.row, .t = step.item, .log = frame.log(step.row),
                   .workspaces = &circuit.solverCache()});
      },
      [](StepWorker& worker) { worker.rows.flush(); });

  frame.joinLogs(results.logger);
  results.stopClock();
  return results;
}

namespace {

PowerFlowResults solveCompiledStep(NumericCircuit& nc, const PowerFlowOptions& pf_options,
                                   const std::optional<arma::cx_vec>& V0, RetryRunner* runner) {
  if (V0.has_value()) assertTrue(V0->n_elem == nc.getBusCount(), "V0 size must match the number of buses");
  const bool verbose = pf_options.verbose();
  if (verbose) ConsoleText() << "Splitting into islands..." << std::endl;
  StepIslands islands(nc, CircuitOwner::Caller);
  if (islands.empty()) {
    if (verbose) ConsoleText() << "No islands located!" << std::endl;
    nc.logger.lines.push_back("run(): NO ISLANDS LOCATED !");
    return PowerFlowResults(0, 0, 0, arma::uvec{0});
  }
  if (verbose) ConsoleText() << "More than one island located..." << std::endl;

  PowerFlowResults results(nc.getBusCount(), nc.getBranchCount(), nc.getHvdcCount(), arma::uvec{0});
  results.setBusNames(nc.bus_data.names);
  results.setBranchNames(nc.branch_data.names);
  results.setHvdcNames(nc.hvdc_data.names);
  throwIfCancelled();
  LogLine(results.logger, "BEGIN run( ). islands located: ") << islands.size();
  PowerFlowResults::RowBlock rows(results);
  solveStep(nc, islands, pf_options, V0,
            {.results = results, .rows = rows, .row = 0, .t = 0, .log = results.logger, .runner = runner,
             .workspaces = &nc.solverCache()});
  rows.flush();
  return results;
}

}  // namespace

PowerFlowResults runSingleTimePowerFlow(NumericCircuit& nc, const PowerFlowOptions& pf_options,
                                        const std::optional<arma::cx_vec>& V0) {
  return solveCompiledStep(nc, pf_options, V0, nullptr);
}

PowerFlowResults runSingleTimePowerFlowWith(NumericCircuit& nc, const PowerFlowOptions& pf_options,
                                            const std::optional<arma::cx_vec>& V0, RetryRunner& runner) {
  return solveCompiledStep(nc, pf_options, V0, &runner);
}

}  // namespace tarvik
