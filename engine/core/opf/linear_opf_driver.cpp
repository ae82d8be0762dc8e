// The linear optimal power flow over time: the requested steps are cut into groups (the options'
// grouping); each group is one problem of linear_opf_model.cpp, min sum over its steps of the
// cost, solved once by solveLpModel. Groups share nothing, so they run on worker threads, each
// writing only the result rows of its own steps.
#include "opf/linear_opf_driver.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/utils.h"
#include "lp_interface/lp_solve.h"
#include "model/hybrid_circuit.h"
#include "opf/linear_opf_model.h"
#include "run/run_frame.h"

namespace tarvik {

namespace {

constexpr double kLinearIpmTolerance = 1e-8;

// Builds, solves and reads back one group; returns the group's log lines.
Logger solveGroup(const HybridCircuit& circuit, const LinearOpfOptions& options, const std::vector<uint64_t>& steps,
                  const std::vector<uint64_t>& rows, bool serial, uint64_t n_threads, LinearOpfResults& results) {
  LinearOpfProblem problem = buildLinearOpfModel(circuit, steps, options, serial ? n_threads : 1);
  LpSolveResult answer;
  if (problem.model.getVars().empty()) {
    // Nothing to decide: every row is the constant 0, so the group is optimal when each row's
    // bounds hold 0; the rows' duals are 0.
    const LpConstraintVector& rows = problem.model.getConstraints();
    answer.solution = LpSolution(0, rows.size());
    bool feasible = true;
    for (const auto& row : rows) feasible = feasible && row->getLowerBound() <= 0.0 && 0.0 <= row->getUpperBound();
    answer.solution.setSolved(true);
    answer.solution.setOptimal(feasible);
  } else {
    // Every group is solved with the same settings (no parallel solver), so a serial and a
    // threaded run give the same answers. The solver's log is shown only when asked for (the
    // options' pf_options.verbose), and only by a serial run, whose groups never interleave.
    const bool show_log = serial && options.pf_options.verbose();
    const bool parallel_solver = false;
    answer = solveLpModel(problem.model, options.solver, parallel_solver, n_threads, kLinearIpmTolerance, show_log,
                          std::nullopt);
  }
  results.fill(problem, answer, rows);
  results.markViolations(problem, rows, steps, problem.logger);
  if (answer.relaxed) {
    LogLine(problem.logger, "Time steps ")
        << steps.front() << " to " << steps.back()
        << ": no dispatch meets every limit; the rows that could not be met were relaxed";
    // The infeasibility analysis names each row and the slack it needed (p.u. of Sbase).
    for (const LogEntry& entry : answer.report.entries) {
      LogLine(problem.logger, "Time steps ")
          << steps.front() << " to " << steps.back() << ": row " << (entry.name.empty() ? entry.message : entry.name)
          << " cannot be met: it needs a slack of " << entry.value << " (p.u. of Sbase)";
    }
  }
  if (!answer.solution.isOptimal()) {
    LogLine(problem.logger, "Time steps ") << steps.front() << " to " << steps.back() << ": no optimal dispatch found";
  }
  return std::move(problem.logger);
}

}  // namespace

LinearOpfResults runLinearOpf(const HybridCircuit& circuit, const LinearOpfOptions& options,
                              const std::vector<uint64_t>& time_indices, uint64_t n_threads, bool mute_pg_bar) {
  if (!(std::isfinite(options.lodf_threshold) && options.lodf_threshold >= 0.0)) {
    throw std::invalid_argument("lodf_threshold must be a finite number of 0 or more, not " +
                                std::to_string(options.lodf_threshold));
  }
  const arma::uvec& time_array = circuit.getTimeArray();
  const std::vector<uint64_t> list = requestedTimeSteps(time_indices, time_array.n_elem);
  const uint64_t N = list.size();

  LinearOpfResults results(N, circuit.getCalculationNodeNumber(), circuit.getCalculationBranchNumber(),
                           circuit.getGeneratorNumber(), circuit.getCalculationLoadNumber(),
                           circuit.getBatteryNumber(), circuit.getHvdcLineNumber());
  if (N == 0) return results;

  const TimeGroups groups = getTimeGroups(selectByIndices(time_array, list), options.grouping);
  const uint64_t G = groups.size();
  std::vector<std::vector<uint64_t>> group_rows(G), group_steps(G);
  for (uint64_t k = 0; k < G; ++k) {
    for (const arma::uword p : groups[k]) {
      group_rows[k].push_back(p);
      group_steps[k].push_back(list[p]);
    }
  }

  const uint64_t n = threadCountOrDefault(n_threads);
  const bool serial = n == 1 || N <= n || G == 1;
  // Groups write disjoint rows of the results, so the workers need no lock. Their models hold
  // dense products, which keep the BLAS threads as set.
  RunFrame frame(positionsBelow(G), TimeStepSchedule{.serial = serial, .chunk_count = serial ? 1 : std::min(n, G)},
                 LoopBlas::AsSet);
  frame.progress("Linear OPF", mute_pg_bar, "Linear OPF", std::min(n, G));
  frame.run([&](const RunStep& step) {
    frame.log(step.row) = solveGroup(circuit, options, group_steps[step.item], group_rows[step.item], serial, n, results);
  });
  frame.joinLogs(results.logger, RunFrame::Lines::DropRepeats);
  results.scale(circuit.getSbase());
  return results;
}

}  // namespace tarvik
