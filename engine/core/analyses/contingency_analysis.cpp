// Contingency analysis of one step, per contingency group g (its opened branches b, its changed
// generators), from the step's base state: flows f (from end, MW + j MVAr; MW in Linear mode),
// ratings r and contingency ratings rc per branch.
//
// Full:    post = the AC power flow of the step with g applied, from the base voltages V0;
//          loading = post flow / rc (the power flow's own measure: |Sf|, or Re Sf).
// Linear:  post = f + F f(b) + G (s o P(g))   (contingency_groups.h), F = LODF(:, b) M^-1 with
//          PTDF(k, n) = dPf(k) / dP(n) (injection at bus n taken out at the slack) and
//          LODF(i, k) = dPf(i) / Pf(k) when branch k opens (LODF(k, k) = -1);
//          loading = post / rc.
// Per branch (bus) and results row, the value of largest magnitude over the groups is kept with
// its sign; a tie keeps the earlier group's. Overloads, in both modes of monitored branches only:
// |loading| > 1; in Full mode only where |post| also grew over |f|.
#include "analyses/contingency_analysis.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/cancellation.h"
#include "common/console.h"
#include "analyses/contingency_groups.h"
#include "analyses/linear_analysis.h"
#include "analyses/srap.h"
#include "common/assert.h"
#include "common/progress_bar.h"
#include "common/utils.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/hybrid_circuit.h"
#include "numeric/branch_data.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/island_power_flow.h"
#include "power_flow/outage_power_flow.h"
#include "power_flow/power_flow_driver.h"
#include "run/compilation_maps.h"
#include "run/parallel_for.h"
#include "run/retry_runner.h"
#include "run/run_frame.h"

namespace tarvik {

namespace {

constexpr double kSensitivityThreshold = 0.001;  // buses the re-dispatch check considers

// Added to the ratings a loading divides by, so a branch without a rating (0) gets a very large
// finite loading instead of an infinite or undefined one (0 / 0). The base loading and the
// post-outage loading have always used different guards; either change would move the loadings of
// branches with tiny ratings, so both stay as they are.
constexpr double kBaseRatingGuard = 1e-20;
constexpr double kContingencyRatingGuard = 1e-9;

// A single outage whose LODF column was computed: it does not split its island.
constexpr bool kNoBridge = false;

// How one step runs: the time step, its row of the results, whether it shows its progress line,
// and whether its groups run on threads (how many; 0: every core).
struct StepRun {
  uint64_t t = 0;
  uint64_t row = 0;
  bool show_progress = false;
  bool groups_on_threads = false;
  uint64_t n_threads = 0;
};

// One overload: branch `branch` in results row `row` after the outages of group `group`.
struct Overload {
  uint64_t row = 0;
  uint64_t branch = 0;
  std::complex<double> base_flow;
  double base_loading = 0.0;
  uint64_t group = 0;
  std::complex<double> post_flow;
  double post_loading = 0.0;
};

// A post-outage flow has grown over its base flow only when its magnitude exceeds the base's by
// more than this share of it. Below that the two differ by the round-off of the solves, and a
// branch the outage hardly touches would come and go in the report with it.
constexpr double kFlowGrowthTolerance = 1e-9;

bool flowGrew(std::complex<double> post, std::complex<double> base) {
  const double held = std::abs(base);
  return std::abs(post) - held > kFlowGrowthTolerance * held;
}

// Magnitudes that agree to about one part in 1e9 are a tie. An outage that leaves a value as it
// was gives it back with round-off in its last bits (a generator bus holds its set point in nearly
// every outage); were those bits to pick the worst case, the value reported (its angle, and the
// outage behind it) would change with any change of round-off. The key keeps the leading
// kTieMantissaBits of the mantissa, rounded: the bit pattern of a non-negative double grows with
// its value, so the keys keep the order of the magnitudes they tell apart.
constexpr unsigned kTieMantissaBits = 30;  // of the 52 stored: 2^-30 is about 9.3e-10

inline uint64_t tieKey(double magnitude) {
  constexpr unsigned kDropped = 52 - kTieMantissaBits;
  constexpr uint64_t kHalf = uint64_t{1} << (kDropped - 1);
  return (std::bit_cast<uint64_t>(magnitude) + kHalf) >> kDropped;
}

// A magnitude beats the one held when its key is larger, or equal and from an earlier group (-1:
// the initial zero, which no tied value replaces); a NaN never does. So the merge order does not
// matter.
inline bool magnitudeBeats(double a, int64_t group, double b, int64_t held_group) {
  if (std::isnan(a)) return false;
  const uint64_t ka = tieKey(a);
  const uint64_t kb = tieKey(b);
  return ka > kb || (ka == kb && group < held_group);
}

template <typename T>
bool beats(const T& value, int64_t group, const T& held, int64_t held_group) {
  return magnitudeBeats(std::abs(value), group, std::abs(held), held_group);
}

// The worst real values of one worker with the keys of their magnitudes kept beside them, so that
// each offer computes the key of the candidate alone: the same choice as beats().
struct HeldReals {
  arma::vec& values;
  std::vector<int64_t>& groups;
  std::vector<uint64_t> keys;

  HeldReals(arma::vec& values, std::vector<int64_t>& groups) : values(values), groups(groups), keys(values.n_elem) {
    for (arma::uword i = 0; i < values.n_elem; ++i) keys[i] = tieKey(std::abs(values[i]));
  }

  void offer(arma::uword i, double value, int64_t group) {
    const uint64_t key = tieKey(std::abs(value));
    if ((key > keys[i] || (key == keys[i] && group < groups[i])) && !std::isnan(value)) {
      values[i] = value;
      keys[i] = key;
      groups[i] = group;
    }
  }
};

// The group that set each value of one results row (-1: none yet).
struct RowWinners {
  std::vector<int64_t> flows, loading, voltages;
  RowWinners(arma::uword nbr, arma::uword nbus) : flows(nbr, -1), loading(nbr, -1), voltages(nbus, -1) {}
};

// What one worker found over its groups, merged into the results once at its end.
struct WorstCase {
  arma::cx_vec flows;
  arma::vec loading;
  arma::cx_vec voltages;
  RowWinners winners;
  std::vector<std::pair<arma::uword, arma::uword>> violations;  // (branch, group)
  std::deque<ContingencyTableEntry> rows;  // grows without moving what it holds
  std::vector<arma::uword> islanding;  // groups left out
  std::vector<std::pair<arma::uword, double>> unsolved;  // groups whose power flow did not converge, its error
  std::vector<arma::uword> retried;  // groups that only the solvers' retry order solved
  // The magnitudes of the complex values held, kept beside them: each offer then takes the
  // magnitude of the candidate alone.
  arma::vec flow_magnitudes, voltage_magnitudes;

  WorstCase(arma::uword nbr, arma::uword nbus)
      : flows(nbr, arma::fill::zeros),
        loading(nbr, arma::fill::zeros),
        voltages(nbus, arma::fill::zeros),
        winners(nbr, nbus),
        flow_magnitudes(nbr, arma::fill::zeros),
        voltage_magnitudes(nbus, arma::fill::zeros) {}

  // offer() for complex values, with the magnitudes held in `magnitudes`: the same choice, as
  // each held magnitude is the std::abs of its value.
  static void offer(arma::cx_vec& held, arma::vec& magnitudes, std::vector<int64_t>& held_group,
                    const arma::cx_vec& values, int64_t group) {
    for (arma::uword i = 0; i < values.n_elem; ++i) {
      const double a = std::abs(values[i]);
      if (magnitudeBeats(a, group, magnitudes[i], held_group[i])) {
        held[i] = values[i];
        magnitudes[i] = a;
        held_group[i] = group;
      }
    }
  }

  template <typename Column>
  static void offer(Column& held, std::vector<int64_t>& held_group, const Column& values, int64_t group) {
    for (arma::uword i = 0; i < values.n_elem; ++i) {
      if (beats(values[i], group, held[i], held_group[i])) {
        held[i] = values[i];
        held_group[i] = group;
      }
    }
  }
};

// Shared by the steps of one run; the results and the log flags only under the lock.
struct RunContext {
  const HybridCircuit& circuit;
  const CompilationMaps maps;
  const ContingencyGroupIndex index;
  const ContingencyAnalysisOptions& options;
  ContingencyAnalysisResults& results;
  std::vector<char> islanding_logged;

  RunContext(const HybridCircuit& circuit, const ContingencyAnalysisOptions& options, ContingencyAnalysisResults& results)
      : circuit(circuit),
        maps(circuit),
        index(buildContingencyGroupIndex(circuit)),
        options(options),
        results(results),
        islanding_logged(index.groups.size(), 0) {
    // A contingency that cannot be applied is left out of its group's outage, and the log says so.
    for (const ContingencyGroupEntry& entry : index.entries) {
      for (const std::string& line : entry.skipped) results.logger.lines.push_back(line);
    }
  }

  // Merges what one worker found; the groups it found splitting an island join `islanding`, which
  // logIslanding() writes once the step is done.
  void merge(arma::uword row, RowWinners& row_winners, WorstCase& worst, std::vector<arma::uword>& islanding) {
    const std::lock_guard<std::mutex> lock(contingencyResultsMutex());
    ContingencyAnalysisResults& r = results;
    for (arma::uword i = 0; i < worst.flows.n_elem; ++i) {
      if (beats(worst.flows[i], worst.winners.flows[i], r.contingency_flows(row, i), row_winners.flows[i])) {
        r.contingency_flows(row, i) = worst.flows[i];
        row_winners.flows[i] = worst.winners.flows[i];
      }
      if (beats(worst.loading[i], worst.winners.loading[i], r.contingency_loading(row, i), row_winners.loading[i])) {
        r.contingency_loading(row, i) = worst.loading[i];
        row_winners.loading[i] = worst.winners.loading[i];
      }
    }
    for (arma::uword i = 0; i < worst.voltages.n_elem; ++i) {
      if (beats(worst.voltages[i], worst.winners.voltages[i], r.contingency_voltages(row, i),
                row_winners.voltages[i])) {
        r.contingency_voltages(row, i) = worst.voltages[i];
        row_winners.voltages[i] = worst.winners.voltages[i];
      }
    }
    for (const auto& [branch, group] : worst.violations) r.flow_violation_probabilities(branch, group) += 1.0;
    if (r.report.entries.empty()) {
      r.report.entries.swap(worst.rows);
    } else {
      for (ContingencyTableEntry& entry : worst.rows) r.report.entries.push_back(std::move(entry));
    }
    islanding.insert(islanding.end(), worst.islanding.begin(), worst.islanding.end());
  }

  // The groups of a step that split an island, each named once in the run's log, in group order
  // whatever the threads.
  void logIslanding(std::vector<arma::uword>& islanding) {
    std::sort(islanding.begin(), islanding.end());
    const std::lock_guard<std::mutex> lock(contingencyResultsMutex());
    for (const arma::uword g : islanding) {
      if (islanding_logged[g] != 0) continue;
      islanding_logged[g] = 1;
      LogLine(results.logger, "Contingency group ") << index.groups[g]->getName()
                                                    << " splits an island: the linear method cannot evaluate it";
    }
  }

  // The power flows of step t that did not converge: the base one (its error, when it failed), then
  // the groups' in group order whatever the threads. The lines of one step stay together.
  void logUnsolved(uint64_t t, bool base_failed, double base_error,
                   std::vector<std::pair<arma::uword, double>>& unsolved) {
    std::sort(unsolved.begin(), unsolved.end());
    const std::lock_guard<std::mutex> lock(contingencyResultsMutex());
    if (base_failed) {
      LogLine(results.logger, "Time step ") << t << ": the base power flow did not converge (error " << base_error
                                            << ")";
    }
    for (const auto& [g, error] : unsolved) {
      LogLine(results.logger, "Contingency group ")
          << index.groups[g]->getName() << " at time step " << t << ": the power flow did not converge (error "
          << error << "), its flows are left out of the results";
    }
  }

  // The outages of step t that de-energise buses, in group order, with the load they leave unserved.
  void logUnserved(uint64_t t, std::vector<std::pair<arma::uword, std::complex<double>>>& unserved) {
    std::sort(unserved.begin(), unserved.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::lock_guard<std::mutex> lock(contingencyResultsMutex());
    for (const auto& [g, load] : unserved) {
      LogLine(results.logger, "Contingency group ")
          << index.groups[g]->getName() << " at time step " << t << ": de-energises buses, unserved load "
          << load.real() << " MW, " << load.imag() << " MVAr";
    }
  }

  // The outages of step t that the start from the base case did not solve and the retry order
  // did: their number and, in group order, the first of their names.
  void logRetried(uint64_t t, const std::optional<SolverType>& base_method, std::vector<arma::uword>& retried) {
    if (retried.empty()) return;
    std::sort(retried.begin(), retried.end());
    constexpr std::size_t kNamed = 20;
    const std::lock_guard<std::mutex> lock(contingencyResultsMutex());
    LogLine line(results.logger, "Time step ");
    line << t << ": " << retried.size() << " of " << index.groups.size()
         << " contingency groups were not solved from the base case";
    if (base_method) line << " (by " << getSolverTypeName(*base_method) << ", the method that solved it)";
    line << " but by the solvers' retry order:";
    for (std::size_t k = 0; k < retried.size() && k < kNamed; ++k) {
      line << (k == 0 ? " " : ", ") << index.groups[retried[k]]->getName();
    }
    if (retried.size() > kNamed) line << ", ...";
  }
};

// Whether a converged power flow with the retry order needed more than its first method: another
// method than the first made the run that converged in an island of more than one bus (a bus
// alone has nothing to solve). One that did not converge is logged as such.
bool solvedByRetry(const PowerFlowResults& pf, const PowerFlowOptions& options) {
  if (!pf.convergedAt(0) || pf.stats.empty()) return false;
  for (const SimulationStats& island : pf.stats[0]) {
    if (!island.solver.empty() && island.nbus.back() > 1 && island.solver.back() != options.solver_type()) {
      return true;
    }
  }
  return false;
}

// Runs worker(next) once per thread over the groups: on the calling thread with every group,
// or, when parallel, on as many worker threads as asked for (at most one per group), each taking
// blocks of consecutive groups from next() until none is left. Blocks shrink as the list runs
// out, so a worker whose groups solve slowly (or that gets less of the machine) does not hold up
// the end of the run.
// The groups are taken in the order given (every group once).
using NextGroups = NextTimeStepBlock;
void forEachGroupBlock(const std::vector<uint64_t>& groups, bool parallel, uint64_t n_threads,
                       const std::function<void(const NextGroups&)>& worker) {
  const uint64_t count = groups.size();
  TimeStepSchedule schedule;
  if (parallel && n_threads != 1 && count > 1) {
    schedule.serial = false;
    schedule.chunk_count = std::min<uint64_t>(n_threads == 0 ? defaultThreadCount() : n_threads, count);
  }
  runTimeStepBlocks(groups, schedule, worker);
}

// The report row of an overload; group is the group's model.
ContingencyTableEntry makeEntry(const Overload& overload, const NumericCircuit& nc, const ContingenciesGroup& group) {
  const uint64_t branch = overload.branch;
  ContingencyTableEntry entry;
  entry.time_index = overload.row;
  entry.monitored_index = branch;
  entry.base_name = nc.branch_data.names[branch];
  entry.base_flow = overload.base_flow;
  entry.base_rating = nc.branch_data.rates[branch];
  entry.base_loading = overload.base_loading;
  entry.contingency_idx = overload.group;
  entry.contingency_name = group.getName();
  entry.contingency_uuid = group.getUuid();
  entry.post_contingency_flow = overload.post_flow;
  entry.contingency_rating = nc.branch_data.contingency_rates[branch];
  entry.post_contingency_loading = overload.post_loading;
  return entry;
}

// The LODF columns of every group's branches are made one group at a time, from the PTDF, and
// used at once: no LODF of n_branch squared entries and no stored factors. A group that opens one
// branch and changes no generator (the usual N-1 case) is handled without its factors,
//   post(i) = f(i) + LODF(i, k) f(k) where |LODF(i, k)| > threshold, f(i) elsewhere, post(k) = 0,
// the same sums as its factors would make; any other group builds its own factors.
// A step whose base B matrix is singular has no linear result: it enters no maximum, no report row
// and no count, and the log names the step.
void runLinearContingencies(const StepRun& step, const NumericCircuit& nc, RunContext& run, ProgressBar& bar) {
  const uint64_t t = step.t;
  const uint64_t row = step.row;
  const bool show_pg_bar = step.show_progress;
  const bool parallel = step.groups_on_threads;
  const uint64_t n_threads = step.n_threads;
  const ContingencyAnalysisOptions& options = run.options;
  ConnectivityMatrices incidence(0, 0);
  const LinearAnalysisResults lin = runPtdfAnalysis(nc, options.lin_options, parallel ? n_threads : 1, incidence);
  if (lin.singular) {
    const std::lock_guard<std::mutex> lock(contingencyResultsMutex());
    LogLine(run.results.logger, "Time step ")
        << t << ": the base B matrix is singular; the linear results of this step are left out";
    return;
  }
  const LodfColumns lodf(incidence.Cf, incidence.Ct, lin.PTDF, options.lin_options.correct_values);
  const double threshold = options.lin_options.ptdf_threshold;
  const arma::vec base = lin.getBranchFlows(arma::real(nc.getInjections().S0));
  const arma::uvec monitored = nc.branch_data.getMonitoredIndices();
  const arma::vec& rates = nc.branch_data.rates;
  const arma::vec& contingency_rates = nc.branch_data.contingency_rates;
  const arma::vec loading_base = contingency_rates + kContingencyRatingGuard;
  const arma::vec genP = nc.generator_data.getPbus();
  const arma::vec generator_power = nc.generator_data.P % arma::conv_to<arma::vec>::from(nc.generator_data.active);
  const arma::vec base_loading = base / (rates + kBaseRatingGuard);
  const arma::uword nbr = nc.getBranchCount();

  RowWinners row_winners(nbr, 0);
  std::vector<arma::uword> islanding_groups;  // of every worker, merged
  forEachGroupBlock(getTimeIndices({}, run.index.entries.size()), parallel, n_threads, [&](const NextGroups& next) {
    WorstCase worst(nbr, 0);
    arma::vec flows(nbr, arma::fill::zeros);  // real: their magnitudes are compared without widening
    HeldReals held_flows(flows, worst.winners.flows);
    HeldReals held_loading(worst.loading, worst.winners.loading);
    arma::vec column(nbr);
    arma::vec post(nbr);
    arma::vec post_loading(nbr);
    arma::mat columns;
    StepBlock block;
    while (next(block)) {
      for (const uint64_t g : block.items) {
        const ContingencyGroupEntry& entry = run.index.entries[g];
        const arma::uvec& b = entry.branch_indices;
        std::optional<ContingencyGroupFactors> factors;
        const auto buildFactors = [&](const arma::mat& lodf_columns, bool any_bridge) {
          factors.emplace(buildContingencyGroupFactorsOf(entry, lodf_columns, any_bridge, lin.PTDF, threshold));
        };
        bool splits_island = false;
        bool offered = false;  // the worst values already hold this group's
        bool have_column = true;  // `column` holds the LODF column of a single outage
        const double* from = nullptr;
        const double* to = nullptr;
        if (b.n_elem == 1 && entry.generator_indices.is_empty() && lodf.plainEnds(b[0], from, to)) {
          // The LODF column, the flows, their loading and the worst values in one pass, with the
          // very operations of LodfColumns::column and of the general path below.
          const arma::uword k = b[0];
          const double d = 1.0 - (from[k] - to[k]);
          splits_island = std::abs(d) < kBridgeTolerance;
          have_column = false;
          if (!splits_island) {
            const double opened = base[k];
            const bool clip = lodf.correctsValues();
            const auto group = static_cast<int64_t>(g);
            for (arma::uword i = 0; i < nbr; ++i) {
              double c = (from[i] - to[i]) / d;
              if (i == k) c = -1.0;
              if (clip) c = std::clamp(c, -1.0, 1.0);
              const double p = i == k ? 0.0 : (std::abs(c) > threshold ? base[i] + c * opened : base[i]);
              const double l = p / loading_base[i];
              post[i] = p;
              post_loading[i] = l;
              held_flows.offer(i, p, group);
              held_loading.offer(i, l, group);
            }
            offered = true;
          }
        } else if (b.n_elem == 1 && entry.generator_indices.is_empty()) {
          const arma::uword k = b[0];
          splits_island = lodf.column(k, column.memptr());
          if (!splits_island) {
            const double opened = base[k];
            for (arma::uword i = 0; i < nbr; ++i) {
              const double c = column[i];
              post[i] = std::abs(c) > threshold ? base[i] + c * opened : base[i];
            }
            post[k] = 0.0;
          }
        } else {
          columns.set_size(nbr, b.n_elem);
          bool any_bridge = false;
          for (arma::uword j = 0; j < b.n_elem; ++j) any_bridge = lodf.column(b[j], columns.colptr(j)) || any_bridge;
          buildFactors(columns, any_bridge);
          splits_island = factors->islanding;
          if (!splits_island) post = factors->getContingencyFlows(base, generator_power);
        }
        if (splits_island) {
          worst.islanding.push_back(g);
        } else {
          const auto group = static_cast<int64_t>(g);
          if (!offered) {
            for (arma::uword i = 0; i < nbr; ++i) post_loading[i] = post[i] / loading_base[i];
            for (arma::uword i = 0; i < nbr; ++i) {
              held_flows.offer(i, post[i], group);
              held_loading.offer(i, post_loading[i], group);
            }
          }
          for (const arma::uword u : monitored) {
            const double loading = std::abs(post_loading[u]);
            if (!(loading > 1.0)) continue;
            std::optional<SrapResult> srap;
            if (options.using_srap && loading <= options.srap_max_loading) {
              if (!have_column) {
                lodf.column(b[0], column.memptr());
                have_column = true;
              }
              if (!factors) buildFactors(arma::mat(column), kNoBridge);
              const SparseSensitivity sensitivity = makeSparseSensitivity(
                  u, computePostContingencySensitivity(*factors, lin.PTDF, u), kSensitivityThreshold);
              srap = computeSrapRelief(sensitivity, post[u], contingency_rates[u], options.srap_max_power, genP,
                                       options.srap_top_n);
            }
            if (!srap || !srap->relieved) worst.violations.emplace_back(u, g);
            worst.rows.push_back(makeEntry({.row = row,
                                            .branch = u,
                                            .base_flow = base[u],
                                            .base_loading = base_loading[u],
                                            .group = g,
                                            .post_flow = post[u],
                                            .post_loading = post_loading[u]},
                                           nc, *run.index.groups[g]));
            worst.rows.back().srap = srap;
          }
        }
        throwIfCancelled();
        if (show_pg_bar) bar.tick();
      }
    }
    worst.flows = arma::cx_vec(flows, arma::vec(nbr, arma::fill::zeros));
    run.merge(row, row_winners, worst, islanding_groups);
  });
  run.logIslanding(islanding_groups);
}

// The options of the post-contingency power flows: the given method (with the retry order or
// alone), started from the given voltages and loaded against the contingency ratings.
PowerFlowOptions contingencyPowerFlowOptions(const PowerFlowOptions& o, SolverType solver, bool retry) {
  const bool initialize_with_existing_solution = true;
  PowerFlowOptions post(solver, retry, o.verbose(), initialize_with_existing_solution, o.tolerance(), o.max_iter(),
                        o.control_q_mode(), o.tap_control_mode(), o.distributed_slack(),
                        o.ignore_single_node_islands(), o.correction_parameter(), o.mu0());
  post.set_use_real_flow_for_loading(o.use_real_flow_for_loading());
  post.set_use_contingency_ratings(true);
  return post;
}

// The method that solved the base case when the retry order needed another one than the one
// asked for: every island's converged run was made by it. None otherwise.
std::optional<SolverType> retriedBaseMethod(const PowerFlowResults& base, const PowerFlowOptions& options) {
  if (base.stats.empty() || base.stats[0].empty()) return std::nullopt;
  std::optional<SolverType> method;
  for (const SimulationStats& island : base.stats[0]) {
    if (island.solver.empty() || !island.converged.back()) return std::nullopt;
    if (method && *method != island.solver.back()) return std::nullopt;
    method = island.solver.back();
  }
  if (!method || *method == options.solver_type()) return std::nullopt;
  return method;
}

// "%" v changes a generator by v %: the circuit's "perc" scales to 100 + v %.
void applyContingency(NumericCircuit& nc, const Contingency& contingency) {
  if (contingency.getProp() == "%") {
    nc.applyChange("perc", contingency.getDeviceUuid(), 100.0 + contingency.getValue());
  } else {
    nc.applyChange(contingency.getProp(), contingency.getDeviceUuid(), contingency.getValue());
  }
}

// The step's island prepared for outages that keep it whole (OutagePowerFlow), when the step is
// one island and the options allow it, and per group the island branches it opens, when it only
// opens branches.
struct OutagePlan {
  NumericCircuit island;
  OutagePowerFlow flow;
  std::vector<std::vector<arma::uword>> opened;  // per group, island positions, each once
  std::vector<char> plain;                       // per group: only opens branches

  OutagePlan(NumericCircuit island_, const PowerFlowOptions& options, const std::optional<arma::cx_vec>& V0)
      : island(std::move(island_)),
        flow(island, options,
             options.initialize_with_existing_solution() && V0 ? startVoltages(island, *V0)
                                                                : arma::cx_vec(island.Vbus())) {}
  // flow solves on island (it keeps its address): the plan stays where it was made.
  OutagePlan(const OutagePlan&) = delete;
  OutagePlan& operator=(const OutagePlan&) = delete;
};

// The plan of a compiled step, or none. A group takes the general path unless every contingency
// of it sets the state of a branch to 0 ("active" with a value that applyChange reads as state 0);
// branches out of the island already are out of service and change nothing.
std::unique_ptr<OutagePlan> planOutages(const NumericCircuit& nc, const RunContext& run,
                                        const PowerFlowOptions& options, const std::optional<arma::cx_vec>& V0) {
  const std::vector<arma::uvec> bus_sets = nc.getIslandBuses();
  if (bus_sets.size() != 1) return nullptr;
  auto plan = std::make_unique<OutagePlan>(nc.slice(bus_sets[0]), options, V0);
  if (!plan->flow.usable()) return nullptr;

  std::map<std::string, arma::uword> branch_of;  // the first branch of each UUID, as the circuit finds it
  for (arma::uword k = 0; k < nc.branch_data.uuids.size(); ++k) branch_of.emplace(nc.branch_data.uuids[k], k);
  constexpr arma::uword kOutside = arma::uword(-1);
  std::vector<arma::uword> island_position(nc.getBranchCount(), kOutside);
  const arma::uvec& original = plan->island.getBranchOriginalIndices();
  for (arma::uword k = 0; k < original.n_elem; ++k) island_position[original[k]] = k;

  const std::size_t n_groups = run.index.groups.size();
  plan->opened.resize(n_groups);
  plan->plain.assign(n_groups, 0);
  for (std::size_t g = 0; g < n_groups; ++g) {
    bool plain = true;
    std::vector<arma::uword>& opened = plan->opened[g];
    for (const auto& contingency : run.index.contingenciesOf(*run.index.groups[g])) {
      const double value = contingency->getValue();
      const auto branch = branch_of.find(contingency->getDeviceUuid());
      if (contingency->getProp() != "active" || !(value >= 0.0 && value < 1.0) || branch == branch_of.end()) {
        plain = false;
        break;
      }
      const arma::uword k = island_position[branch->second];
      if (k != kOutside && std::find(opened.begin(), opened.end(), k) == opened.end()) opened.push_back(k);
    }
    plan->plain[g] = plain ? 1 : 0;
    if (!plain) opened.clear();
  }
  return plan;
}

// A post-contingency power flow that does not converge gives no result: its voltages and flows
// enter no maximum, no report row and no count, and the log names the group, the step and the
// solver's last error. A base power flow that does not converge is logged the same way; the
// outages still start from and compare with its values.
void runNonlinearContingencies(const StepRun& step, NumericCircuit& nc, RunContext& run, ProgressBar& bar) {
  const uint64_t t = step.t;
  const uint64_t row = step.row;
  const bool show_pg_bar = step.show_progress;
  const bool parallel = step.groups_on_threads;
  const uint64_t n_threads = step.n_threads;
  const arma::uword nbus = nc.getBusCount();
  const arma::uword nbr = nc.getBranchCount();
  const PowerFlowResults base = runSingleTimePowerFlow(nc, run.options.pf_options, std::nullopt);
  const bool solved = base.voltage.n_cols == nbus && base.Sf.n_cols == nbr;
  const bool base_failed = solved && !base.convergedAt(0);
  const double base_error = base_failed ? base.getMaxErrorAt(0) : 0.0;
  const std::optional<arma::cx_vec> V0 =
      solved ? std::optional<arma::cx_vec>(base.voltage.row(0).st()) : std::nullopt;
  const arma::cx_vec base_flows = solved ? arma::cx_vec(base.Sf.row(0).st()) : arma::cx_vec(nbr, arma::fill::zeros);
  const arma::vec base_loading = solved ? arma::vec(base.Loading.row(0).t()) : arma::vec(nbr, arma::fill::zeros);
  const PowerFlowOptions& pf_options = run.options.pf_options;
  const PowerFlowOptions post_options =
      contingencyPowerFlowOptions(pf_options, pf_options.solver_type(), pf_options.retry_with_other_methods());
  // Every outage starts from the solved base case: its voltages, and, on a changed copy, where the
  // base case needed the retry order, the method that solved it first; the rest of the retry
  // order only when that fails.
  const std::optional<SolverType> base_method =
      solved && !base_failed ? retriedBaseMethod(base, pf_options) : std::nullopt;
  const PowerFlowOptions general_options =
      base_method ? contingencyPowerFlowOptions(pf_options, *base_method, pf_options.retry_with_other_methods())
                  : post_options;
  // As in the Linear mode: every branch enters the worst values, only monitored ones the report.
  const arma::uvec monitored = nc.branch_data.getMonitoredIndices();
  // Outages that keep the island whole, or only cut off buses that no power flow solves, are
  // solved on the step's own matrices with their values changed; any other group, and any such
  // solve that does not converge, on a changed copy of the step as a power flow of its own. Buses
  // cut off without a unit are a de-energised island: such an outage has its result, and its
  // unserved load is logged, on either path.
  const std::unique_ptr<OutagePlan> plan = planOutages(nc, run, post_options, V0);

  // Outages that keep the island whole come first, then the other ones solved on the kept
  // matrices, then those of the general path: each solve's Jacobian pattern is then mostly the
  // one before it, whose ordering and symbolic factorisation carry over. The order changes no
  // result: every solve depends on its own inputs alone, and ties go to the earlier group.
  std::vector<uint64_t> order;
  order.reserve(run.index.groups.size());
  for (const int pass : {0, 1, 2}) {
    for (uint64_t g = 0; g < run.index.groups.size(); ++g) {
      const bool plain = plan && plan->plain[g] != 0;
      const int kind = !plain ? 2 : plan->flow.keepsWhole(plan->opened[g]) ? 0 : 1;
      if (kind == pass) order.push_back(g);
    }
  }
  RowWinners row_winners(nbr, nbus);
  std::vector<std::pair<arma::uword, double>> unsolved;
  std::vector<std::pair<arma::uword, std::complex<double>>> all_unserved;  // (group, load de-energised)
  std::vector<arma::uword> retried;
  std::mutex unsolved_mutex;
  std::vector<arma::uword> islanding;  // stays empty: a full power flow solves every island
  // On threads, an outage that needs the retry order has the other workers run its tries with it.
  WorkerRetries retries;
  forEachGroupBlock(order, parallel, n_threads, [&](const NextGroups& next) {
    const WorkerRetries::Worker lent(retries);
    std::optional<NumericCircuit> copy;  // made when a group first needs it
    OutagePowerFlow::Workspace work;
    NumericPowerFlowResults solution(0, 0);
    arma::cx_vec voltages(nbus);
    arma::cx_vec flows(nbr);
    arma::vec loading(nbr);
    WorstCase worst(nbr, nbus);
    std::vector<std::pair<arma::uword, std::complex<double>>> unserved;
    StepBlock block;
    while (next(block)) {
      for (const uint64_t g : block.items) {
        retries.help();
        const ContingenciesGroup& group = *run.index.groups[g];
        bool found = false;
        const bool kept = plan && plan->plain[g] != 0 && plan->flow.prepare(plan->opened[g], work) &&
                          plan->flow.solve(plan->opened[g], work, solution);
        if (kept) {
          // Buses cut off without a unit are de-energised: their load (if any) is unserved.
          const std::optional<std::complex<double>> cut_off = plan->flow.deEnergisedLoad(work);
          if (cut_off && *cut_off != 0.0) unserved.emplace_back(g, *cut_off);
          // Buses and branches outside the island are out of service: zero, as the general path
          // leaves them.
          const arma::uvec& buses = plan->island.getBusOriginalIndices();
          const arma::uvec& branches = plan->island.getBranchOriginalIndices();
          voltages.zeros();
          flows.zeros();
          loading.zeros();
          voltages.elem(buses) = solution.V;
          flows.elem(branches) = solution.Sf;
          loading.elem(branches) = solution.Loading;
          found = true;
        } else {
          if (!copy) {
            copy.emplace(nc);
            copy->initializeSearchers();
          }
          for (const auto& contingency : run.index.contingenciesOf(group)) applyContingency(*copy, *contingency);
          const PowerFlowResults pf = parallel ? runSingleTimePowerFlowWith(*copy, general_options, V0, retries)
                                               : runSingleTimePowerFlow(*copy, general_options, V0);
          if (solvedByRetry(pf, general_options)) worst.retried.push_back(g);
          if (pf.Sf.n_cols == nbr && pf.voltage.n_cols == nbus && !pf.convergedAt(0)) {
            worst.unsolved.emplace_back(g, pf.getMaxErrorAt(0));
          } else if (pf.Sf.n_cols == nbr && pf.voltage.n_cols == nbus) {
            voltages = pf.voltage.row(0).st();
            flows = pf.Sf.row(0).st();
            loading = pf.Loading.row(0).t();
            found = true;
            // Buses out of service are no part of the grid the outage de-energises.
            arma::cx_vec energised = voltages;
            for (arma::uword b = 0; b < nbus; ++b)
              if (copy->bus_data.active[b] == 0) energised[b] = 1.0;
            const std::complex<double> cut_off = unservedLoad(copy->load_data, energised);
            if (cut_off != 0.0) unserved.emplace_back(g, cut_off);
          }
          copy->revertAllChanges();
        }
        if (found) {
          const auto id = static_cast<int64_t>(g);
          WorstCase::offer(worst.voltages, worst.voltage_magnitudes, worst.winners.voltages, voltages, id);
          WorstCase::offer(worst.flows, worst.flow_magnitudes, worst.winners.flows, flows, id);
          WorstCase::offer(worst.loading, worst.winners.loading, loading, id);
          for (const arma::uword i : monitored) {
            if (std::abs(loading[i]) > 1.0 && flowGrew(flows[i], base_flows[i])) {
              worst.violations.emplace_back(i, g);
              worst.rows.push_back(makeEntry({.row = row,
                                              .branch = i,
                                              .base_flow = base_flows[i],
                                              .base_loading = base_loading[i],
                                              .group = g,
                                              .post_flow = flows[i],
                                              .post_loading = loading[i]},
                                             nc, group));
            }
          }
        }
        throwIfCancelled();
        if (show_pg_bar) bar.tick();
      }
    }
    {
      const std::lock_guard<std::mutex> lock(unsolved_mutex);
      unsolved.insert(unsolved.end(), worst.unsolved.begin(), worst.unsolved.end());
      all_unserved.insert(all_unserved.end(), unserved.begin(), unserved.end());
      retried.insert(retried.end(), worst.retried.begin(), worst.retried.end());
    }
    run.merge(row, row_winners, worst, islanding);
  });
  run.logUnsolved(t, base_failed, base_error, unsolved);
  run.logUnserved(t, all_unserved);
  run.logRetried(t, base_method, retried);
}

void runContingencyStep(const StepRun& step, RunContext& run) {
  const bool show_pg_bar = step.show_progress;
  NumericCircuit nc = run.maps.compile(run.circuit, step.t);
  if (nc.getBranchCount() != run.results.n_branch || nc.getBusCount() != run.results.n_bus)
    assertTrue(false, "Step " + std::to_string(step.t) + " compiles to " + std::to_string(nc.getBusCount()) +
                          " buses and " + std::to_string(nc.getBranchCount()) + " branches; the results hold " +
                          std::to_string(run.results.n_bus) + " and " + std::to_string(run.results.n_branch));
  const uint64_t n_groups = run.index.groups.size();
  switch (run.options.mode) {
    case ContingencyAnalysisMode::Linear: {
      ProgressBar bar(n_groups, "Linear contingency analysis", !show_pg_bar, 50, '.');
      runLinearContingencies(step, nc, run, bar);
      if (show_pg_bar) bar.finish();
      break;
    }
    case ContingencyAnalysisMode::Full: {
      ProgressBar bar(n_groups, "Nonlinear contingency analysis", !show_pg_bar, 50, '.');
      runNonlinearContingencies(step, nc, run, bar);
      if (show_pg_bar) bar.finish();
      break;
    }
    default:
      throw std::runtime_error("Contingency method not implemented");
  }
}

// The report lists its rows by step, then by group, each group's rows in the order its outage found
// them: whatever order the threads finished in, and the groups were solved in.
void orderReport(ContingencyAnalysisResults& results) {
  std::deque<ContingencyTableEntry>& entries = results.report.entries;
  using Key = std::pair<uint64_t, uint64_t>;  // (step, group)
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (const ContingencyTableEntry& e : entries) keys.emplace_back(e.time_index, e.contingency_idx);
  if (std::is_sorted(keys.begin(), keys.end())) return;
  // The rows are large: the order is found on their positions, and each row then moves once.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::deque<ContingencyTableEntry> sorted;
  for (const std::size_t k : order) sorted.push_back(std::move(entries[k]));
  entries.swap(sorted);
}

}  // namespace

ContingencyAnalysisResults runContingencyAnalysisAt(uint64_t t, const HybridCircuit& circuit,
                                                    const ContingencyAnalysisOptions& options, bool show_pg_bar,
                                                    bool parallel, uint64_t n_threads) {
  requireTimeIndices({t}, circuit.getTimeArray().n_elem);
  ContingencyAnalysisResults results(circuit.getCalculationNodeNumber(), circuit.getCalculationBranchNumber(),
                                     circuit.getContingenciesGroupNumber(), 1);
  results.startClock();
  RunContext run(circuit, options, results);
  runContingencyStep({.t = t, .row = 0, .show_progress = show_pg_bar, .groups_on_threads = parallel, .n_threads = n_threads},
                     run);
  orderReport(results);
  results.stopClock();
  return results;
}

ContingencyAnalysisResults runContingencyAnalysis(const HybridCircuit& circuit, const ContingencyAnalysisOptions& options,
                                                  const std::vector<uint64_t>& time_indices, uint64_t n_threads,
                                                  bool parallel_then_serial_strategy) {
  const uint64_t time_steps = circuit.getTimeArray().n_elem;
  const std::vector<uint64_t> steps = requestedTimeSteps(time_indices, time_steps);
  const uint64_t N = steps.size();
  // The run has no switch of its own for the console: the power flow's verbose turns its lines on.
  const bool show = options.pf_options.verbose();
  if (show) ConsoleText() << "Using SRAP: " << (options.using_srap ? 1 : 0) << '\n';

  ContingencyAnalysisResults results(circuit.getCalculationNodeNumber(), circuit.getCalculationBranchNumber(),
                                     circuit.getContingenciesGroupNumber(), N);
  results.startClock();
  RunContext run(circuit, options, results);
  uint64_t B = n_threads == 0 ? static_cast<uint64_t>(defaultThreadCount()) : n_threads;

  if (parallel_then_serial_strategy && N > 0) {
    B = std::min(B, N);
    ProgressBar bar(N, "Contingency analysis (" + std::to_string(N) + " steps @" + std::to_string(B) + " threads)",
                    !show, 50, '.');
    TimeStepSchedule schedule;
    schedule.serial = B <= 1;
    schedule.chunk_count = B;
    runTimeStepLoop(steps, schedule, bar, [&](const TimeStep& step) {
      runContingencyStep({.t = step.time_index,
                          .row = step.row,
                          .show_progress = false,
                          .groups_on_threads = false,
                          .n_threads = B},
                         run);
    });
    bar.finish();
  } else if (N == 1) {
    runContingencyStep({.t = steps[0], .row = 0, .show_progress = show, .groups_on_threads = true, .n_threads = B}, run);
  } else if (N > 1) {
    ProgressBar bar(N, "Contingency analysis", !show, 50, '.');
    for (uint64_t k = 0; k < N; ++k) {
      throwIfCancelled();
      runContingencyStep(
          {.t = steps[k], .row = k, .show_progress = false, .groups_on_threads = true, .n_threads = B}, run);
      bar.tick();
    }
    bar.finish();
  }

  if (N > 0) results.flow_violation_probabilities /= static_cast<double>(N);
  orderReport(results);
  results.time_array = circuit.getTimeArray();
  results.bus_names = circuit.getCalculationNodeNames();
  results.branch_names = circuit.getCalculationBranchNames();
  results.stopClock();
  return results;
}

}  // namespace tarvik
