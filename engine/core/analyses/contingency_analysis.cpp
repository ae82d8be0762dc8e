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
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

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

// Held magnitudes within these bounds have a normal square, and a candidate's squared magnitude
// below kScreenedSquare times that square is below it by a factor of at least 1 - 5e-8: far more
// than the few roundings of either and 2^-30, so its key is smaller (see WorstCase::offer).
constexpr double kLeastScreened = 1e-100;
constexpr double kMostScreened = 1e100;
constexpr double kScreenedSquare = 1.0 - 1e-7;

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
  // each held magnitude is the std::abs of its value. A candidate whose squared magnitude lies
  // below the held one's square by far more than its roundings and the ties' resolution has a
  // smaller key: it is passed over without its std::abs (a square root of its own).
  static void offer(arma::cx_vec& held, arma::vec& magnitudes, std::vector<int64_t>& held_group,
                    const arma::cx_vec& values, int64_t group) {
    for (arma::uword i = 0; i < values.n_elem; ++i) {
      const double h = magnitudes[i];
      if (h > kLeastScreened && h < kMostScreened) {
        const double x = values[i].real();
        const double y = values[i].imag();
        if (x * x + y * y < h * h * kScreenedSquare) continue;
      }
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

// Shared by the steps of one run; the results and the log flags only under its lock, which the
// workers of every step merge what they found under.
struct RunContext {
  const HybridCircuit& circuit;
  const CompilationMaps maps;
  const ContingencyGroupIndex index;
  const ContingencyAnalysisOptions& options;
  ContingencyAnalysisResults& results;
  std::vector<char> islanding_logged;
  std::mutex mutex;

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
    const std::lock_guard<std::mutex> lock(mutex);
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

  // A step whose base B matrix is singular, which has no linear results.
  void logSingular(uint64_t t) {
    const std::lock_guard<std::mutex> lock(mutex);
    LogLine(results.logger, "Time step ")
        << t << ": the base B matrix is singular; the linear results of this step are left out";
  }

  // The groups of a step that split an island, each named once in the run's log, in group order
  // whatever the threads.
  void logIslanding(std::vector<arma::uword>& islanding) {
    std::sort(islanding.begin(), islanding.end());
    const std::lock_guard<std::mutex> lock(mutex);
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
    const std::lock_guard<std::mutex> lock(mutex);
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
    const std::lock_guard<std::mutex> lock(mutex);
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
    const std::lock_guard<std::mutex> lock(mutex);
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

// The frame of one step's groups, taken in the order given (every group once): on the calling
// thread, or, when the step runs them on threads, on as many workers as asked for (at most one
// per group), each taking blocks of consecutive groups until none is left. Blocks shrink as the
// list runs out, so a worker whose groups solve slowly (or that gets less of the machine) does not
// hold up the end of the step.
RunFrame groupFrame(std::vector<uint64_t> groups, const StepRun& step) {
  TimeStepSchedule schedule;
  if (step.groups_on_threads && step.n_threads != 1 && groups.size() > 1) {
    schedule.serial = false;
    schedule.chunk_count = std::min<uint64_t>(threadCountOrDefault(step.n_threads), groups.size());
  }
  return RunFrame(std::move(groups), schedule);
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

// The report rows of one worker's overloads: the step's base flows and loading, and those after
// the outages of the group in hand (complex in Full mode, real in Linear mode).
template <typename Flows>
struct OverloadRows {
  const NumericCircuit& nc;
  uint64_t row = 0;
  const Flows& base_flows;
  const arma::vec& base_loading;
  const Flows& post_flows;
  const arma::vec& post_loading;

  // The row of branch `branch` after group g, whose model is `group`.
  ContingencyTableEntry of(arma::uword branch, uint64_t g, const ContingenciesGroup& group) const {
    return makeEntry({.row = row,
                      .branch = branch,
                      .base_flow = base_flows[branch],
                      .base_loading = base_loading[branch],
                      .group = g,
                      .post_flow = post_flows[branch],
                      .post_loading = post_loading[branch]},
                     nc, group);
  }
};

// What every Linear outage of one step starts from: the step's PTDF and LODF columns, and its base
// flows (MW) with their loading.
struct LinearBase {
  const NumericCircuit& nc;
  const arma::mat& ptdf;
  const LodfColumns& lodf;
  double threshold = 0.0;  // LODF and factor entries at or below it are left out
  arma::vec flows;
  arma::vec loading;           // over the base ratings
  arma::vec rating_divisor;    // the contingency ratings the post-outage loading divides by
  arma::vec bus_generation;    // per bus, for the re-dispatch check
  arma::vec generator_power;   // per generator, of the active ones
  arma::uvec monitored;

  LinearBase(const NumericCircuit& nc, const LinearAnalysisResults& lin, const LodfColumns& lodf,
             const LinearAnalysisOptions& options)
      : nc(nc),
        ptdf(lin.PTDF),
        lodf(lodf),
        threshold(options.ptdf_threshold),
        flows(lin.getBranchFlows(arma::real(nc.getInjections().S0))),
        loading(flows / (nc.branch_data.rates + kBaseRatingGuard)),
        rating_divisor(nc.branch_data.contingency_rates + kContingencyRatingGuard),
        bus_generation(nc.generator_data.getPbus()),
        generator_power(nc.generator_data.P % arma::conv_to<arma::vec>::from(nc.generator_data.active)),
        monitored(nc.branch_data.getMonitoredIndices()) {}
};

// One worker of a Linear step: the post-outage flows of its groups and the worst values over them.
// A group that opens one branch and changes no generator (the usual N-1 case) is handled without
// its factors,
//   post(i) = f(i) + LODF(i, k) f(k) where |LODF(i, k)| > threshold, f(i) elsewhere, post(k) = 0,
// the same sums as its factors would make; any other group builds its own factors.
class LinearGroupWorker {
 public:
  LinearGroupWorker(const LinearBase& base, const RunContext& run, uint64_t row)
      : base_(base),
        run_(run),
        row_(row),
        nbr_(base.flows.n_elem),
        worst_(nbr_, 0),
        flows_(nbr_, arma::fill::zeros),
        held_flows_(flows_, worst_.winners.flows),
        held_loading_(worst_.loading, worst_.winners.loading),
        column_(nbr_),
        post_(nbr_),
        post_loading_(nbr_),
        overloads_{.nc = base.nc, .row = row, .base_flows = base.flows, .base_loading = base.loading,
                   .post_flows = post_, .post_loading = post_loading_} {}
  LinearGroupWorker(const LinearGroupWorker&) = delete;
  LinearGroupWorker& operator=(const LinearGroupWorker&) = delete;

  void solve(uint64_t g) {
    const ContingencyGroupEntry& entry = run_.index.entries[g];
    factors_.reset();
    have_column_ = true;
    bool offered = false;  // the worst values already hold this group's
    if (postFlows(entry, g, offered)) {
      worst_.islanding.push_back(g);
      return;
    }
    if (!offered) offerPostFlows(g);
    reportOverloads(entry, g);
  }

  // What the worker found, into the step's row; the groups that split an island join `islanding`.
  void mergeInto(RunContext& run, RowWinners& row_winners, std::vector<arma::uword>& islanding) {
    worst_.flows = arma::cx_vec(flows_, arma::vec(nbr_, arma::fill::zeros));
    run.merge(row_, row_winners, worst_, islanding);
  }

 private:
  // The flows after the outages of group g into post_; true when the group splits an island.
  // offered: the worst values took them on the way.
  bool postFlows(const ContingencyGroupEntry& entry, uint64_t g, bool& offered) {
    const arma::uvec& b = entry.branch_indices;
    if (b.n_elem != 1 || !entry.generator_indices.is_empty()) return groupFlows(entry);
    const double* from = nullptr;
    const double* to = nullptr;
    if (!base_.lodf.plainEnds(b[0], from, to)) return singleOutageFlows(b[0]);
    have_column_ = false;
    offered = true;
    return singleOutageInOnePass(b[0], from, to, g);
  }

  // The LODF column of branch k from its ends' PTDF columns, the flows, their loading and the
  // worst values in one pass, with the very operations of LodfColumns::column and of the other
  // paths.
  bool singleOutageInOnePass(arma::uword k, const double* from, const double* to, uint64_t g) {
    const double d = 1.0 - (from[k] - to[k]);
    if (std::abs(d) < kBridgeTolerance) return true;
    const arma::vec& base = base_.flows;
    const double opened = base[k];
    const double threshold = base_.threshold;
    const bool clip = base_.lodf.correctsValues();
    const auto group = static_cast<int64_t>(g);
    for (arma::uword i = 0; i < nbr_; ++i) {
      double c = (from[i] - to[i]) / d;
      if (i == k) c = -1.0;
      if (clip) c = std::clamp(c, -1.0, 1.0);
      const double p = i == k ? 0.0 : (std::abs(c) > threshold ? base[i] + c * opened : base[i]);
      const double l = p / base_.rating_divisor[i];
      post_[i] = p;
      post_loading_[i] = l;
      held_flows_.offer(i, p, group);
      held_loading_.offer(i, l, group);
    }
    return false;
  }

  // The flows after branch k opens, from its LODF column (kept in column_).
  bool singleOutageFlows(arma::uword k) {
    if (base_.lodf.column(k, column_.memptr())) return true;
    const arma::vec& base = base_.flows;
    const double opened = base[k];
    for (arma::uword i = 0; i < nbr_; ++i) {
      const double c = column_[i];
      post_[i] = std::abs(c) > base_.threshold ? base[i] + c * opened : base[i];
    }
    post_[k] = 0.0;
    return false;
  }

  // The flows after a group of outages and generator changes, from its factors.
  bool groupFlows(const ContingencyGroupEntry& entry) {
    const arma::uvec& b = entry.branch_indices;
    columns_.set_size(nbr_, b.n_elem);
    bool any_bridge = false;
    for (arma::uword j = 0; j < b.n_elem; ++j) any_bridge = base_.lodf.column(b[j], columns_.colptr(j)) || any_bridge;
    buildFactors(entry, columns_, any_bridge);
    if (factors_->islanding) return true;
    post_ = factors_->getContingencyFlows(base_.flows, base_.generator_power);
    return false;
  }

  void buildFactors(const ContingencyGroupEntry& entry, const arma::mat& lodf_columns, bool any_bridge) {
    factors_.emplace(buildContingencyGroupFactorsOf(entry, lodf_columns, any_bridge, base_.ptdf, base_.threshold));
  }

  void offerPostFlows(uint64_t g) {
    const auto group = static_cast<int64_t>(g);
    for (arma::uword i = 0; i < nbr_; ++i) post_loading_[i] = post_[i] / base_.rating_divisor[i];
    for (arma::uword i = 0; i < nbr_; ++i) {
      held_flows_.offer(i, post_[i], group);
      held_loading_.offer(i, post_loading_[i], group);
    }
  }

  // Every monitored branch above its contingency rating is a report row, and a violation unless
  // the re-dispatch check relieves it.
  void reportOverloads(const ContingencyGroupEntry& entry, uint64_t g) {
    const ContingencyAnalysisOptions& options = run_.options;
    for (const arma::uword u : base_.monitored) {
      const double loading = std::abs(post_loading_[u]);
      if (!(loading > 1.0)) continue;
      std::optional<SrapResult> srap;
      if (options.using_srap && loading <= options.srap_max_loading) srap = redispatch(entry, u);
      if (!srap || !srap->relieved) worst_.violations.emplace_back(u, g);
      worst_.rows.push_back(overloads_.of(u, g, *run_.index.groups[g]));
      worst_.rows.back().srap = srap;
    }
  }

  // What re-dispatch can do for the overload of branch u after the group's outages.
  SrapResult redispatch(const ContingencyGroupEntry& entry, arma::uword u) {
    if (!have_column_) {
      base_.lodf.column(entry.branch_indices[0], column_.memptr());
      have_column_ = true;
    }
    if (!factors_) buildFactors(entry, arma::mat(column_), kNoBridge);
    const ContingencyAnalysisOptions& options = run_.options;
    const SparseSensitivity sensitivity =
        makeSparseSensitivity(u, computePostContingencySensitivity(*factors_, base_.ptdf, u), kSensitivityThreshold);
    return computeSrapRelief(sensitivity, post_[u], base_.nc.branch_data.contingency_rates[u], options.srap_max_power,
                             base_.bus_generation, options.srap_top_n);
  }

  const LinearBase& base_;
  const RunContext& run_;
  const uint64_t row_;
  const arma::uword nbr_;
  WorstCase worst_;
  arma::vec flows_;  // real: their magnitudes are compared without widening
  HeldReals held_flows_;
  HeldReals held_loading_;
  // Of the group in hand:
  std::optional<ContingencyGroupFactors> factors_;
  bool have_column_ = true;  // column_ holds the LODF column of a single outage
  arma::vec column_;
  arma::vec post_;
  arma::vec post_loading_;
  arma::mat columns_;
  const OverloadRows<arma::vec> overloads_;
};

// The LODF columns of every group's branches are made one group at a time, from the PTDF, and
// used at once: no LODF of n_branch squared entries and no stored factors.
// A step whose base B matrix is singular has no linear result: it enters no maximum, no report row
// and no count, and the log names the step.
void runLinearContingencies(const StepRun& step, const NumericCircuit& nc, RunContext& run) {
  RunFrame groups = groupFrame(positionsBelow(run.index.entries.size()), step);
  ProgressBar& bar = groups.progress("Linear contingency analysis", !step.show_progress);
  const LinearAnalysisOptions& options = run.options.lin_options;
  ConnectivityMatrices incidence(0, 0);
  const LinearAnalysisResults lin =
      runPtdfAnalysis(nc, options, step.groups_on_threads ? step.n_threads : 1, incidence);
  if (lin.singular) {
    run.logSingular(step.t);
    bar.finish();
    return;
  }
  const LodfColumns lodf(incidence.Cf, incidence.Ct, lin.PTDF, options.correct_values);
  const LinearBase base(nc, lin, lodf, options);
  RowWinners row_winners(nc.getBranchCount(), 0);
  std::vector<arma::uword> islanding_groups;  // of every worker, merged
  groups.run<LinearGroupWorker>(
      [&](uint64_t) { return std::make_unique<LinearGroupWorker>(base, run, step.row); },
      [](LinearGroupWorker& worker, const RunStep& group) { worker.solve(group.item); },
      [&](LinearGroupWorker& worker) { worker.mergeInto(run, row_winners, islanding_groups); });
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
// asked for: every island's converged run was made by it. None otherwise. An island settled
// without a method (de-energised, or nothing to iterate) names none and says nothing of it.
std::optional<SolverType> retriedBaseMethod(const PowerFlowResults& base, const PowerFlowOptions& options) {
  if (base.stats.empty() || base.stats[0].empty()) return std::nullopt;
  std::optional<SolverType> method;
  for (const SimulationStats& island : base.stats[0]) {
    if (island.solver.empty() || !island.converged.back()) return std::nullopt;
    if (island.solver.back() == SolverType::NoSolver) continue;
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

// What every Full outage of one step starts from: the base power flow (its voltages and flows,
// zero when it gave none), the options of the outages' power flows and the plan of those solved on
// the step's own matrices.
struct NonlinearBase {
  bool failed = false;  // the base power flow did not converge
  double error = 0.0;   // its error then
  std::optional<arma::cx_vec> V0;
  arma::cx_vec flows;
  arma::vec loading;
  // Where the base case needed the retry order, the method that solved it first.
  std::optional<SolverType> method;
  PowerFlowOptions general_options;  // of the outages solved as a power flow of their own
  arma::uvec monitored;
  std::unique_ptr<OutagePlan> plan;
};

// The base power flow of the step and what its outages start from. Every outage starts from the
// solved base case: its voltages, and, on a changed copy, where the base case needed the retry
// order, the method that solved it first; the rest of the retry order only when that fails.
// Outages that keep the island whole, or only cut off buses that no power flow solves, are solved
// on the step's own matrices with their values changed; any other group, and any such solve that
// does not converge, on a changed copy of the step as a power flow of its own. Buses cut off
// without a unit are a de-energised island: such an outage has its result, and its unserved load
// is logged, on either path.
NonlinearBase solveNonlinearBase(NumericCircuit& nc, const RunContext& run) {
  const arma::uword nbus = nc.getBusCount();
  const arma::uword nbr = nc.getBranchCount();
  const PowerFlowOptions& pf_options = run.options.pf_options;
  const PowerFlowResults base = runSingleTimePowerFlow(nc, pf_options, std::nullopt);
  const bool solved = base.voltage.n_cols == nbus && base.Sf.n_cols == nbr;
  const bool failed = solved && !base.convergedAt(0);
  const bool retry = pf_options.retry_with_other_methods();
  const PowerFlowOptions post_options = contingencyPowerFlowOptions(pf_options, pf_options.solver_type(), retry);
  const std::optional<SolverType> method = solved && !failed ? retriedBaseMethod(base, pf_options) : std::nullopt;
  NonlinearBase start{
      .failed = failed,
      .error = failed ? base.getMaxErrorAt(0) : 0.0,
      .V0 = solved ? std::optional<arma::cx_vec>(base.voltage.row(0).st()) : std::nullopt,
      .flows = solved ? arma::cx_vec(base.Sf.row(0).st()) : arma::cx_vec(nbr, arma::fill::zeros),
      .loading = solved ? arma::vec(base.Loading.row(0).t()) : arma::vec(nbr, arma::fill::zeros),
      .method = method,
      .general_options = method ? contingencyPowerFlowOptions(pf_options, *method, retry) : post_options,
      // As in the Linear mode: every branch enters the worst values, only monitored ones the report.
      .monitored = nc.branch_data.getMonitoredIndices(),
      .plan = nullptr};
  start.plan = planOutages(nc, run, post_options, start.V0);
  return start;
}

// Outages that keep the island whole come first, then the other ones solved on the kept
// matrices, then those of the general path: each solve's Jacobian pattern is then mostly the
// one before it, whose ordering and symbolic factorisation carry over. The order changes no
// result: every solve depends on its own inputs alone, and ties go to the earlier group.
std::vector<uint64_t> outageOrder(const OutagePlan* plan, uint64_t n_groups) {
  std::vector<uint64_t> order;
  order.reserve(n_groups);
  for (const int pass : {0, 1, 2}) {
    for (uint64_t g = 0; g < n_groups; ++g) {
      const bool plain = plan && plan->plain[g] != 0;
      const int kind = !plain ? 2 : plan->flow.keepsWhole(plan->opened[g]) ? 0 : 1;
      if (kind == pass) order.push_back(g);
    }
  }
  return order;
}

// What the workers of a Full step found besides the worst values, gathered for its log.
struct NonlinearFindings {
  std::mutex mutex;
  std::vector<std::pair<arma::uword, double>> unsolved;                     // (group, error)
  std::vector<std::pair<arma::uword, std::complex<double>>> unserved;        // (group, load de-energised)
  std::vector<arma::uword> retried;
};

// One worker of a Full step: the power flows of its groups' outages and the worst values over
// them. `retries` (null: none) takes the tries of an outage that needs the retry order to the
// other workers.
class NonlinearGroupWorker {
 public:
  NonlinearGroupWorker(const NumericCircuit& nc, const NonlinearBase& base, const RunContext& run, uint64_t row,
                       RetryRunner* retries)
      : nc_(nc),
        base_(base),
        run_(run),
        row_(row),
        retries_(retries),
        voltages_(nc.getBusCount()),
        flows_(nc.getBranchCount()),
        loading_(nc.getBranchCount()),
        worst_(nc.getBranchCount(), nc.getBusCount()),
        overloads_{.nc = nc, .row = row, .base_flows = base.flows, .base_loading = base.loading,
                   .post_flows = flows_, .post_loading = loading_} {}
  NonlinearGroupWorker(const NonlinearGroupWorker&) = delete;
  NonlinearGroupWorker& operator=(const NonlinearGroupWorker&) = delete;

  void solve(uint64_t g) {
    const ContingenciesGroup& group = *run_.index.groups[g];
    const OutagePlan* plan = base_.plan.get();
    const bool kept = plan && plan->plain[g] != 0 && plan->flow.prepare(plan->opened[g], work_) &&
                      plan->flow.solve(plan->opened[g], work_, solution_);
    if (kept) {
      takeKeptSolution(g);
      offer(g, group);
    } else if (solveOnCopy(g, group)) {
      offer(g, group);
    }
  }

  // What the worker found, into the step's row and findings.
  void mergeInto(RunContext& run, RowWinners& row_winners, NonlinearFindings& findings) {
    {
      const std::lock_guard<std::mutex> lock(findings.mutex);
      findings.unsolved.insert(findings.unsolved.end(), worst_.unsolved.begin(), worst_.unsolved.end());
      findings.unserved.insert(findings.unserved.end(), unserved_.begin(), unserved_.end());
      findings.retried.insert(findings.retried.end(), worst_.retried.begin(), worst_.retried.end());
    }
    std::vector<arma::uword> islanding;  // stays empty: a full power flow solves every island
    run.merge(row_, row_winners, worst_, islanding);
  }

 private:
  // The solution on the plan's island, placed in the step's buses and branches.
  void takeKeptSolution(uint64_t g) {
    OutagePlan& plan = *base_.plan;  // its island has no const accessors
    // Buses cut off without a unit are de-energised: their load (if any) is unserved.
    const std::optional<std::complex<double>> cut_off = plan.flow.deEnergisedLoad(work_);
    if (cut_off && *cut_off != 0.0) unserved_.emplace_back(g, *cut_off);
    // Buses and branches outside the island are out of service: zero, as the general path
    // leaves them.
    const arma::uvec& buses = plan.island.getBusOriginalIndices();
    const arma::uvec& branches = plan.island.getBranchOriginalIndices();
    voltages_.zeros();
    flows_.zeros();
    loading_.zeros();
    voltages_.elem(buses) = solution_.V;
    flows_.elem(branches) = solution_.Sf;
    loading_.elem(branches) = solution_.Loading;
  }

  // The outage as a power flow of its own on a changed copy of the step; false when it gives no
  // result.
  bool solveOnCopy(uint64_t g, const ContingenciesGroup& group) {
    const arma::uword nbus = nc_.getBusCount();
    const arma::uword nbr = nc_.getBranchCount();
    if (!copy_) {
      copy_.emplace(nc_);
      copy_->initializeSearchers();
    }
    for (const auto& contingency : run_.index.contingenciesOf(group)) applyContingency(*copy_, *contingency);
    const PowerFlowOptions& options = base_.general_options;
    const PowerFlowResults pf = retries_ != nullptr ? runSingleTimePowerFlowWith(*copy_, options, base_.V0, *retries_)
                                                    : runSingleTimePowerFlow(*copy_, options, base_.V0);
    if (solvedByRetry(pf, options)) worst_.retried.push_back(g);
    bool found = false;
    if (pf.Sf.n_cols == nbr && pf.voltage.n_cols == nbus && !pf.convergedAt(0)) {
      worst_.unsolved.emplace_back(g, pf.getMaxErrorAt(0));
    } else if (pf.Sf.n_cols == nbr && pf.voltage.n_cols == nbus) {
      voltages_ = pf.voltage.row(0).st();
      flows_ = pf.Sf.row(0).st();
      loading_ = pf.Loading.row(0).t();
      found = true;
      // Buses out of service are no part of the grid the outage de-energises.
      arma::cx_vec energised = voltages_;
      for (arma::uword b = 0; b < nbus; ++b)
        if (copy_->bus_data.active[b] == 0) energised[b] = 1.0;
      const std::complex<double> cut_off = unservedLoad(copy_->load_data, energised);
      if (cut_off != 0.0) unserved_.emplace_back(g, cut_off);
    }
    copy_->revertAllChanges();
    return found;
  }

  // The group's voltages and flows into the worst values, and its overloads of monitored
  // branches whose flow grew into the report.
  void offer(uint64_t g, const ContingenciesGroup& group) {
    const auto id = static_cast<int64_t>(g);
    WorstCase::offer(worst_.voltages, worst_.voltage_magnitudes, worst_.winners.voltages, voltages_, id);
    WorstCase::offer(worst_.flows, worst_.flow_magnitudes, worst_.winners.flows, flows_, id);
    WorstCase::offer(worst_.loading, worst_.winners.loading, loading_, id);
    for (const arma::uword i : base_.monitored) {
      if (std::abs(loading_[i]) > 1.0 && flowGrew(flows_[i], base_.flows[i])) {
        worst_.violations.emplace_back(i, g);
        worst_.rows.push_back(overloads_.of(i, g, group));
      }
    }
  }

  const NumericCircuit& nc_;
  const NonlinearBase& base_;
  const RunContext& run_;
  const uint64_t row_;
  RetryRunner* const retries_;
  std::optional<NumericCircuit> copy_;  // made when a group first needs it
  OutagePowerFlow::Workspace work_;
  NumericPowerFlowResults solution_{0, 0};
  arma::cx_vec voltages_;
  arma::cx_vec flows_;
  arma::vec loading_;
  WorstCase worst_;
  std::vector<std::pair<arma::uword, std::complex<double>>> unserved_;
  const OverloadRows<arma::cx_vec> overloads_;
};

// A post-contingency power flow that does not converge gives no result: its voltages and flows
// enter no maximum, no report row and no count, and the log names the group, the step and the
// solver's last error. A base power flow that does not converge is logged the same way; the
// outages still start from and compare with its values.
void runNonlinearContingencies(const StepRun& step, NumericCircuit& nc, RunContext& run) {
  const NonlinearBase base = solveNonlinearBase(nc, run);
  RunFrame groups = groupFrame(outageOrder(base.plan.get(), run.index.groups.size()), step);
  groups.progress("Nonlinear contingency analysis", !step.show_progress);
  // On threads, an outage that needs the retry order has the other workers run its tries with it.
  WorkerRetries retries;
  groups.shareRetries(retries);
  RowWinners row_winners(nc.getBranchCount(), nc.getBusCount());
  NonlinearFindings findings;
  groups.run<NonlinearGroupWorker>(
      [&](uint64_t) {
        return std::make_unique<NonlinearGroupWorker>(nc, base, run, step.row,
                                                      step.groups_on_threads ? &retries : nullptr);
      },
      [](NonlinearGroupWorker& worker, const RunStep& group) { worker.solve(group.item); },
      [&](NonlinearGroupWorker& worker) { worker.mergeInto(run, row_winners, findings); });
  run.logUnsolved(step.t, base.failed, base.error, findings.unsolved);
  run.logUnserved(step.t, findings.unserved);
  run.logRetried(step.t, base.method, findings.retried);
}

void runContingencyStep(const StepRun& step, RunContext& run) {
  NumericCircuit nc = run.maps.compile(run.circuit, step.t);
  if (nc.getBranchCount() != run.results.n_branch || nc.getBusCount() != run.results.n_bus)
    assertTrue(false, "Step " + std::to_string(step.t) + " compiles to " + std::to_string(nc.getBusCount()) +
                          " buses and " + std::to_string(nc.getBranchCount()) + " branches; the results hold " +
                          std::to_string(run.results.n_bus) + " and " + std::to_string(run.results.n_branch));
  switch (run.options.mode) {
    case ContingencyAnalysisMode::Linear:
      runLinearContingencies(step, nc, run);
      break;
    case ContingencyAnalysisMode::Full:
      runNonlinearContingencies(step, nc, run);
      break;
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
  std::vector<uint64_t> steps = requestedTimeSteps(time_indices, circuit.getTimeArray().n_elem);
  const uint64_t N = steps.size();
  // The run has no switch of its own for the console: the power flow's verbose turns its lines on.
  const bool show = options.pf_options.verbose();
  if (show) ConsoleText() << "Using SRAP: " << (options.using_srap ? 1 : 0) << '\n';

  ContingencyAnalysisResults results(circuit.getCalculationNodeNumber(), circuit.getCalculationBranchNumber(),
                                     circuit.getContingenciesGroupNumber(), N);
  results.startClock();
  RunContext run(circuit, options, results);
  const uint64_t threads = threadCountOrDefault(n_threads);
  if (parallel_then_serial_strategy && N > 0) {
    // The steps on threads, the groups of each in order on its worker.
    const uint64_t B = std::min(threads, N);
    RunFrame frame(std::move(steps), TimeStepSchedule{.serial = B <= 1, .chunk_count = B});
    frame.progress("Contingency analysis (" + std::to_string(N) + " steps @" + std::to_string(B) + " threads)", !show);
    frame.run([&](const RunStep& step) {
      runContingencyStep({.t = step.item, .row = step.row, .n_threads = B}, run);
    });
  } else {
    // The steps in order, the groups of each on threads; a single step shows its groups' bar.
    RunFrame frame(std::move(steps), TimeStepSchedule{}, LoopBlas::AsSet);
    if (N > 1) frame.progress("Contingency analysis", !show);
    frame.run([&](const RunStep& step) {
      runContingencyStep({.t = step.item,
                          .row = step.row,
                          .show_progress = show && N == 1,
                          .groups_on_threads = true,
                          .n_threads = threads},
                         run);
    });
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
