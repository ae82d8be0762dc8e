#include "power_flow/island_power_flow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/console.h"
#include "numeric/fast_decoupled_matrices.h"
#include "numeric/linear_matrices.h"
#include "numeric/numeric_circuit.h"
#include "numeric/q_limits.h"
#include "numeric/series_admittance_matrices.h"
#include "power_flow/branch_results.h"
#include "power_flow/fast_decoupled_solver.h"
#include "power_flow/helm_solver.h"
#include "power_flow/iwamoto_solver.h"
#include "power_flow/levenberg_marquardt_solver.h"
#include "power_flow/linear_ac_solver.h"
#include "power_flow/linear_dc_solver.h"
#include "power_flow/controlled_branches.h"
#include "power_flow/nr_acdc_solver.h"
#include "power_flow/nr_solver.h"
#include "power_flow/power_flow_equations.h"
#include "power_flow/q_limit_control.h"
#include "run/retry_runner.h"
#include "power_flow/tied_island_power_flow.h"

namespace tarvik {

namespace {

// The error a solve starts from: any finite error improves on it.
constexpr double kStartError = 1e200;

// The matrices each solver needs besides the admittances, built on the first solver that asks
// for them and kept for the retries and the slack re-solve of the same island.
// So is the workspace of the Newton-Raphson solves, borrowed for the island's solves from the
// run's solver cache.
struct IslandSolverMatrices {
  std::optional<LinearMatrices> linear;
  std::optional<SeriesAdmittanceMatrices> series;
  std::optional<FastDecoupledMatrices> fast_decoupled;
  std::optional<QLimits> q_limits;
  std::optional<BorrowedNewtonWorkspace> newton;
};

// One island as its solvers see it: the options, the island and what is built for it.
struct IslandProblem {
  const PowerFlowOptions& options;
  NumericCircuit& island;
  IslandSolverMatrices& cache;
  const AdmittanceMatrices& admittances;
  const ConnectivityMatrices& connectivity;
  const Injections& injections;
  const SimulationIndices& indices;
  const arma::vec& Vset;  // per bus: the magnitude a voltage-controlled bus holds (|V| of the island's start)
  RetryRunner* runner = nullptr;  // lends threads to the retry order's tries; none: one after the other
  SolverCache* workspaces = nullptr;  // lends the Newton-Raphson solves their workspaces; none: their own
};

const LinearMatrices& linearMatrices(IslandSolverMatrices& cache, const NumericCircuit& island,
                                     const ConnectivityMatrices& connectivity) {
  if (!cache.linear) cache.linear = buildLinearMatrices(connectivity, island.branch_data);
  return *cache.linear;
}

const SeriesAdmittanceMatrices& seriesMatrices(IslandSolverMatrices& cache, const NumericCircuit& island,
                                               const ConnectivityMatrices& connectivity) {
  if (!cache.series) {
    cache.series = buildSeriesAdmittanceMatrices(connectivity, island.branch_data, island.shunt_data,
                                                 island.Sbase);
  }
  return *cache.series;
}

const FastDecoupledMatrices& fastDecoupledMatrices(IslandSolverMatrices& cache, const NumericCircuit& island,
                                                   const ConnectivityMatrices& connectivity,
                                                   const SimulationIndices& indices) {
  if (!cache.fast_decoupled) {
    cache.fast_decoupled =
        buildFastDecoupledMatrices(connectivity, island.branch_data, indices.no_slack, indices.pq);
  }
  return *cache.fast_decoupled;
}

const QLimits& qLimits(IslandSolverMatrices& cache, NumericCircuit& island, bool verbose) {
  if (!cache.q_limits) cache.q_limits = island.getQLimits(verbose);
  return *cache.q_limits;
}

// Whether the units' columns give limits without an error: the limits that a solver which does
// not control them never reads need not be built then.
bool unitLimitsReadable(const GeneratorData& units, arma::uword nbus) {
  const arma::uword n = units.C.n_cols;
  return units.C.n_rows == nbus && units.Qmax.n_elem == n && units.Qmin.n_elem == n && units.active.n_elem == n;
}

// The limits for a Newton method: the island's own when it controls the units' reactive power (or
// verbose asks for their trace, or their columns would be refused), none otherwise.
const QLimits& newtonLimits(IslandSolverMatrices& cache, NumericCircuit& island, const PowerFlowOptions& o) {
  static const QLimits kUnread;
  const arma::uword nbus = island.getBusCount();
  if (o.control_q_mode() == ReactivePowerControlMode::NoControl && !o.verbose() && island.hvdc_data.nelm == 0 &&
      unitLimitsReadable(island.generator_data, nbus) && unitLimitsReadable(island.battery_data, nbus))
    return kUnread;
  return qLimits(cache, island, o.verbose());
}

NewtonWorkspace& newtonWorkspace(const IslandProblem& p) {
  if (!p.cache.newton) p.cache.newton.emplace(p.workspaces);
  return p.cache.newton->get();
}

// S0 with the HVDC injections added to its real parts.
arma::cx_vec buildSbus(const Injections& injections, const arma::vec& Pbus) {
  if (Pbus.n_elem != injections.S0.n_elem) {
    throw std::invalid_argument("Power flow: Pbus has " + std::to_string(Pbus.n_elem) +
                                " entries, expected " + std::to_string(injections.S0.n_elem));
  }
  arma::cx_vec Sbus = injections.S0;
  for (arma::uword k = 0; k < Sbus.n_elem; ++k) Sbus[k] += Pbus[k];
  return Sbus;
}

void judgeByAcMismatch(NumericPowerFlowResults& result, const AdmittanceMatrices& admittances,
                       const Injections& injections, const SimulationIndices& indices, const arma::cx_vec& Sbus,
                       double tolerance) {
  const arma::cx_vec S = calcZipModel(Sbus, injections.I0, injections.Y0, arma::abs(result.V));
  const arma::vec f = calcFx(calcPower(admittances.Ybus, result.V), S, indices.pvpq, indices.pq);
  result.norm_f = calcFxError(f);
  if (!std::isfinite(result.norm_f)) result.norm_f = std::numeric_limits<double>::infinity();
  result.converged = result.norm_f < tolerance;
}

NumericPowerFlowResults runSolver(SolverType solver, const IslandProblem& p, const arma::cx_vec& V0,
                                  const arma::cx_vec& Sbus, Logger& log) {
  const PowerFlowOptions& o = p.options;
  NumericCircuit& island = p.island;
  IslandSolverMatrices& cache = p.cache;
  const ConnectivityMatrices& connectivity = p.connectivity;
  const Injections& inj = p.injections;
  const SimulationIndices& si = p.indices;
  const std::size_t nbus = island.getBusCount();
  const std::size_t nbr = island.getBranchCount();
  const auto newton_island = [&](const QLimits& q_limits) {
    return NewtonIsland{.nbus = nbus, .nbr = nbr, .Ybus = p.admittances.Ybus, .V0 = V0, .Sbus = Sbus,
                        .I0 = inj.I0, .Y0 = inj.Y0, .q_limits = q_limits};
  };
  const SolverIsland solver_island{.nbus = nbus, .nbr = nbr, .Ybus = p.admittances.Ybus, .V0 = V0, .Sbus = Sbus,
                                   .I0 = inj.I0, .Y0 = inj.Y0, .indices = si};
  const NewtonSettings settings{.tolerance = o.tolerance(), .max_iter = o.max_iter(),
                                .control_q_mode = o.control_q_mode(), .verbose = o.verbose()};
  // The trial steps of an iteration are limited by the iteration limit as well.
  const StepSearch search{.mu0 = o.mu0(), .correction_parameter = o.correction_parameter(),
                          .max_backtracks = o.max_iter()};
  switch (solver) {
    case SolverType::DC: {
      const LinearMatrices& lin = linearMatrices(cache, island, connectivity);
      return solveLinearDc(solver_island, lin.Bbus, lin.Btau, island.getBranchTapAngles());
    }
    case SolverType::LACPF:
      return solveLinearAc(solver_island, seriesMatrices(cache, island, connectivity).Yseries, o.tolerance());
    case SolverType::HELM: {
      const SeriesAdmittanceMatrices& series = seriesMatrices(cache, island, connectivity);
      return solveHelm(solver_island, series.Yseries, series.Yshunt, o.tolerance(), o.max_iter());
    }
    case SolverType::NR:
      if (si.any_control) {
        return solveNrAcDc(newton_island(qLimits(cache, island, o.verbose())),
                           {.admittances = p.admittances, .connectivity = connectivity, .data = island.branch_data},
                           si, log, settings, search);
      }
      return solveNr(newton_island(newtonLimits(cache, island, o)), si.pv, si.pq, settings, search,
                     newtonWorkspace(p));
    case SolverType::IWAMOTO:
      return NRI(newton_island(newtonLimits(cache, island, o)), si.pv, si.pq, settings);
    case SolverType::LM:
      return solveLevenbergMarquardt(newton_island(newtonLimits(cache, island, o)), si.pv, si.pq, settings);
    case SolverType::FD: {
      const FastDecoupledMatrices& fd = fastDecoupledMatrices(cache, island, connectivity, si);
      return solveFastDecoupled(solver_island, fd.B1, fd.B2, o.tolerance(), o.max_iter());
    }
    case SolverType::NoSolver:
      throw std::runtime_error("No solver selected!");
  }
  throw std::runtime_error("Solver not supported in power flow mode!");
}

// What a solver's result fails to honour of what the options ask; empty when nothing.
struct Breaches {
  std::vector<arma::uword> low_voltage;   // buses below kPlausibleVoltage
  std::vector<arma::uword> off_set_point; // voltage-controlled buses off their set point
  std::vector<arma::uword> beyond_limit;  // voltage-controlled buses whose units are beyond a limit
  std::vector<arma::uword> wrong_side;    // units at a limit on the wrong side: at Qmax above the set point, at Qmin below
  arma::uvec held;                        // buses kept at a limit because they had switched too often

  bool any() const {
    return !low_voltage.empty() || !off_set_point.empty() || !beyond_limit.empty() || !wrong_side.empty();
  }
};

// The buses whose voltage a controlled branch regulates: their magnitude and reactive power are
// the branch's, not a unit's.
std::vector<char> branchRegulated(const SimulationIndices& indices, arma::uword nbus) {
  std::vector<char> regulated(nbus, 0);
  for (const arma::uvec* buses : {&indices.i_vf_beq, &indices.i_vt_m}) {
    for (const arma::uword b : *buses) {
      if (b < nbus) regulated[b] = 1;
    }
  }
  return regulated;
}

// Checks a converged result against what it must honour: every bus at a plausible voltage, the
// voltage-controlled buses at their set points, and with reactive control on, their units within
// their limits and the units at a limit on the side of the set point the limit explains.
Breaches findBreaches(const IslandProblem& p, const NumericPowerFlowResults& r, const arma::cx_vec& Sbus) {
  Breaches out;
  const arma::uword nbus = r.V.n_elem;
  if (p.indices.vd.is_empty() || nbus == 0) return out;
  const arma::vec Vm = arma::abs(r.V);
  for (arma::uword b = 0; b < nbus; ++b) {
    if (!(Vm[b] >= kPlausibleVoltage)) out.low_voltage.push_back(b);
  }
  const bool control_q = p.options.control_q_mode() != ReactivePowerControlMode::NoControl;
  std::vector<char> limited(nbus, 0);
  for (const arma::uword b : r.limited_buses) {
    if (b < nbus) limited[b] = 1;
  }
  const std::vector<char> regulated = branchRegulated(p.indices, nbus);
  std::optional<arma::vec> q_gen;
  const QLimits* limits = nullptr;
  if (control_q) {
    limits = &qLimits(p.cache, p.island, false);
    const arma::cx_vec Scalc = calcPower(p.admittances.Ybus, r.V);
    const arma::cx_vec Sspec = calcZipModel(Sbus, p.injections.I0, p.injections.Y0, Vm);
    q_gen = arma::imag(Scalc) - arma::imag(Sspec);
  }
  const double q_margin = p.options.tolerance();
  for (const arma::uword b : p.indices.pv) {
    if (regulated[b] != 0) continue;
    const double vset = p.Vset[b];
    if (limited[b] == 0) {
      if (std::abs(Vm[b] - vset) > kSetPointMargin) out.off_set_point.push_back(b);
      if (!control_q) continue;
      const double qmin = limits->qmin_bus[b], qmax = limits->qmax_bus[b];
      if (!(qmin <= qmax)) continue;  // inverted limits: not controlled
      if ((*q_gen)[b] > qmax + q_margin || (*q_gen)[b] < qmin - q_margin) out.beyond_limit.push_back(b);
    } else if (control_q) {
      const double qmin = limits->qmin_bus[b], qmax = limits->qmax_bus[b];
      if (!(qmin < qmax)) continue;  // no reactive range: it holds no voltage
      const bool at_qmax = std::abs((*q_gen)[b] - qmax) <= std::abs((*q_gen)[b] - qmin);
      if (at_qmax ? Vm[b] > vset + kSetPointMargin : Vm[b] < vset - kSetPointMargin) out.wrong_side.push_back(b);
    }
  }
  out.held = r.held_buses;
  return out;
}

std::string busList(const NumericCircuit& island, const std::vector<arma::uword>& buses, const arma::vec& Vm) {
  constexpr std::size_t kShown = 10;
  const std::vector<std::string>& names = island.bus_data.names;
  std::string out;
  for (std::size_t k = 0; k < buses.size() && k < kShown; ++k) {
    const arma::uword b = buses[k];
    if (k > 0) out += ", ";
    out += b < names.size() && !names[b].empty() ? names[b] : "bus " + std::to_string(b);
    out += " (|V| " + std::to_string(Vm[b]) + ")";
  }
  if (buses.size() > kShown) out += " and " + std::to_string(buses.size() - kShown) + " more";
  return out;
}

// The log lines of the breaches of a result that the method reported converged.
void logBreaches(const IslandProblem& p, SolverType solver, const Breaches& b, const arma::cx_vec& V, Logger& log) {
  const arma::vec Vm = arma::abs(V);
  const std::string who = getSolverTypeName(solver) + ": ";
  const arma::uword nbus = V.n_elem;
  if (!b.low_voltage.empty()) {
    LogLine(log, "") << who << "island of " << nbus << " buses solved to an implausible state, below "
                     << kPlausibleVoltage << " p.u. at " << busList(p.island, b.low_voltage, Vm);
  }
  if (!b.off_set_point.empty()) {
    LogLine(log, "") << who << "voltage-controlled buses off their set points: "
                     << busList(p.island, b.off_set_point, Vm);
  }
  if (!b.beyond_limit.empty()) {
    LogLine(log, "") << who << "voltage-controlled buses whose units are beyond their reactive limits: "
                     << busList(p.island, b.beyond_limit, Vm);
  }
  if (!b.wrong_side.empty()) {
    LogLine(log, "") << who << "units at a reactive limit on the wrong side of their voltage set point: "
                     << busList(p.island, b.wrong_side, Vm);
  }
  if (!b.held.is_empty()) {
    LogLine(log, "") << who << "units kept at a reactive limit after switching back to voltage control "
                     << kMaxQLimitReturns << " times: "
                     << busList(p.island, std::vector<arma::uword>(b.held.begin(), b.held.end()), Vm);
  }
}

// The start for a second try: the start's magnitudes with the angles of the linear DC solution,
// near the high-voltage solution where the start found a low one or none. None when the linear
// system does not solve.
std::optional<arma::cx_vec> linearStart(const IslandProblem& p, const arma::cx_vec& V0, const arma::cx_vec& Sbus,
                                        Logger& log) {
  NumericPowerFlowResults dc = runSolver(SolverType::DC, p, V0, Sbus, log);
  if (!dc.converged || dc.V.n_elem != V0.n_elem || !dc.V.is_finite()) return std::nullopt;
  return std::move(dc.V);
}

// One try of the retry order: solver from V0, counted converged only when it honours what the
// options ask; otherwise a failed run with its error, and what it breaks goes to `messages`.
NumericPowerFlowResults runTry(const IslandProblem& p, SolverType solver, const arma::cx_vec& V0,
                               const arma::cx_vec& Sbus, Logger& log, Logger& messages) {
  NumericPowerFlowResults run = runSolver(solver, p, V0, Sbus, log);
  // The linear DC answer is judged by its AC mismatch alone.
  if (solver == SolverType::DC) {
    judgeByAcMismatch(run, p.admittances, p.injections, p.indices, Sbus, p.options.tolerance());
    return run;
  }
  if (!run.converged) return run;
  const Breaches breaches = findBreaches(p, run, Sbus);
  if (!breaches.any()) return run;
  run.converged = false;
  logBreaches(p, solver, breaches, run.V, messages);
  return run;
}

// Whether a method of the order tries again from the linear start when it fails.
bool retriesFromLinearStart(SolverType solver) { return solver != SolverType::DC && solver != SolverType::LACPF; }

bool needsLinearStart(const std::vector<SolverType>& order) {
  return std::any_of(order.begin(), order.end(), retriesFromLinearStart);
}

// Builds into the island's cache what the tries of `order` read, as each would on its first run,
// so that tries side by side only read it.
void prepareTries(const IslandProblem& p, const std::vector<SolverType>& order) {
  const PowerFlowOptions& o = p.options;
  for (const SolverType solver : order) {
    switch (solver) {
      case SolverType::DC:
        linearMatrices(p.cache, p.island, p.connectivity);
        break;
      case SolverType::LACPF:
      case SolverType::HELM:
        seriesMatrices(p.cache, p.island, p.connectivity);
        break;
      case SolverType::NR:
        if (p.indices.any_control) {
          qLimits(p.cache, p.island, o.verbose());
        } else {
          newtonLimits(p.cache, p.island, o);
        }
        break;
      case SolverType::IWAMOTO:
      case SolverType::LM:
        newtonLimits(p.cache, p.island, o);
        break;
      case SolverType::FD:
        fastDecoupledMatrices(p.cache, p.island, p.connectivity, p.indices);
        break;
      case SolverType::NoSolver:
        break;
    }
  }
  // The checks of a converged run read the units' limits when the options control them.
  if (o.control_q_mode() != ReactivePowerControlMode::NoControl) qLimits(p.cache, p.island, false);
}

// The tries of a retry order after its first one (the first method from the linear start, then
// every other method from the start and from the linear start), run side by side by the problem's
// runner, each on a copy of the island's cache with a Newton workspace of its own. They are taken
// back in the order the retry loop asks for them, with what each wrote to its logs, as if each
// had run just then: the solution and the logs are those of the tries one after the other.
class SideBySideTries {
 public:
  // None when what the tries read cannot be built beforehand (the tries then run one after the
  // other, and meet the error where they would).
  static std::optional<SideBySideTries> run(const IslandProblem& p, const std::vector<SolverType>& order,
                                            const arma::cx_vec& V0, const std::optional<arma::cx_vec>& linear_start,
                                            const arma::cx_vec& Sbus) {
    try {
      prepareTries(p, order);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    SideBySideTries tries;
    for (std::size_t attempt = 0; attempt < order.size(); ++attempt) {
      if (attempt > 0) tries.add(attempt, false);
      if (linear_start && retriesFromLinearStart(order[attempt])) tries.add(attempt, true);
    }
    // Levenberg-Marquardt's tries, each a factorisation of its damped normal matrix per iteration,
    // take the longest: they start first, so that the batch ends about when its longest try does.
    std::stable_partition(tries.tries_.begin(), tries.tries_.end(),
                          [&](const Try& one) { return order[one.attempt] == SolverType::LM; });
    p.runner->run(tries.tries_.size(), [&](std::size_t k) {
      Try& one = tries.tries_[k];
      IslandSolverMatrices cache{.linear = p.cache.linear, .series = p.cache.series,
                                 .fast_decoupled = p.cache.fast_decoupled, .q_limits = p.cache.q_limits};
      const IslandProblem own{.options = p.options, .island = p.island, .cache = cache, .admittances = p.admittances,
                              .connectivity = p.connectivity, .injections = p.injections, .indices = p.indices,
                              .Vset = p.Vset, .workspaces = p.workspaces};
      try {
        one.result = runTry(own, order[one.attempt], one.from_linear ? *linear_start : V0, Sbus, one.log,
                            one.messages);
      } catch (...) {
        one.error = std::current_exception();
      }
    });
    return tries;
  }

  NumericPowerFlowResults take(std::size_t attempt, bool from_linear, Logger& log, Logger& messages) {
    for (Try& one : tries_) {
      if (one.attempt != attempt || one.from_linear != from_linear) continue;
      if (one.error) std::rethrow_exception(one.error);
      log.lines.insert(log.lines.end(), one.log.lines.begin(), one.log.lines.end());
      messages.lines.insert(messages.lines.end(), one.messages.lines.begin(), one.messages.lines.end());
      return std::move(*one.result);
    }
    throw std::logic_error("retry order: no try of method " + std::to_string(attempt) + " was run");
  }

 private:
  struct Try {
    std::size_t attempt = 0;
    bool from_linear = false;
    std::optional<NumericPowerFlowResults> result;
    Logger log;
    Logger messages;
    std::exception_ptr error;
  };

  void add(std::size_t attempt, bool from_linear) {
    Try& one = tries_.emplace_back();
    one.attempt = attempt;
    one.from_linear = from_linear;
  }

  std::vector<Try> tries_;
};

// Runs the solvers of the retry list, each from V0, until one converges and returns the best
// solution seen: a run replaces the best only when its error is finite and smaller (or it
// converged). A run counts as converged only when its voltages are plausible (no bus below
// kPlausibleVoltage), its voltage-controlled buses hold their set points (|V0|) and, with reactive
// control on, their units are within their limits and no unit sits at a limit on the wrong side
// of its set point; what a run breaks is logged. A method that fails from V0 tries again from the
// angles of the linear DC solution. bus_types of the result are the final types: a bus whose
// units ended at a reactive limit is PQ. Every run that became the best is added to `stats`.
// Without retries, linear DC runs once. `log` goes to the solvers that write one; `messages`
// receives what the checks and the retries have to say.
NumericPowerFlowResults solveIsland(const IslandProblem& p, const arma::cx_vec& V0, const arma::vec& Pbus,
                                    SimulationStats& stats, Logger& log, Logger& messages) {
  const PowerFlowOptions& o = p.options;
  const SimulationIndices& indices = p.indices;
  const arma::cx_vec Sbus = buildSbus(p.injections, Pbus);
  // The linear methods solve one system; every other one iterates.
  if (o.max_iter() == 0 && o.solver_type() != SolverType::DC && o.solver_type() != SolverType::LACPF) {
    throw std::invalid_argument("PowerFlowOptions.max_iter is 0: " + getSolverTypeName(o.solver_type()) +
                                " needs at least one iteration");
  }

  // Linear DC is an approximation of its own: it is never retried with the AC methods.
  if (o.solver_type() == SolverType::DC) {
    NumericPowerFlowResults solved = runSolver(SolverType::DC, p, V0, Sbus, log);
    solved.bus_types = indices.types;
    stats.add(solved);
    return solved;
  }

  // Until a run gives a finite error the best is the start point with the start error; it is
  // built only when no run replaces it.
  std::optional<NumericPowerFlowResults> best;
  std::optional<std::optional<arma::cx_vec>> dc_start;  // built on the first method that needs it
  const auto consider = [&](NumericPowerFlowResults& latest) {
    // Only a finite, smaller error replaces the best solution, so a failed try never hides a
    // better one and the reported error is the error of the voltages reported.
    const bool finite = std::isfinite(latest.norm_f);
    if (finite && (latest.converged || std::abs(latest.norm_f) < std::abs(best ? best->norm_f : kStartError))) {
      best = std::move(latest);
      stats.add(*best);
    }
  };
  const std::vector<SolverType> order = getSolverRetryList(o);
  // Once the first try has failed, the runner (when there is one) may run the others side by
  // side; they are then taken in the order below, as if each had just run.
  std::optional<SideBySideTries> side_by_side;
  const auto obtain = [&](std::size_t attempt, bool from_linear) {
    if (side_by_side) return side_by_side->take(attempt, from_linear, log, messages);
    return runTry(p, order[attempt], from_linear ? **dc_start : V0, Sbus, log, messages);
  };
  for (std::size_t attempt = 0; attempt < order.size(); ++attempt) {
    const SolverType solver = order[attempt];
    if (o.verbose()) ConsoleText() << "Trying with " << static_cast<int>(solver) << "...\n";
    // Every method starts from the island's start, not from where the one before stopped.
    NumericPowerFlowResults latest = obtain(attempt, false);
    if (attempt == 0 && !latest.converged && p.runner != nullptr && !o.verbose() && order.size() > 1) {
      if (!dc_start && needsLinearStart(order)) dc_start = linearStart(p, V0, Sbus, log);
      side_by_side = SideBySideTries::run(p, order, V0, dc_start ? *dc_start : std::nullopt, Sbus);
    }
    bool from_linear_start = false;
    if (!latest.converged && solver != SolverType::DC && solver != SolverType::LACPF) {
      // No solution, or a low-voltage one, from the start: again from the linear solution's angles.
      if (!dc_start) dc_start = linearStart(p, V0, Sbus, log);
      if (*dc_start) {
        NumericPowerFlowResults again = obtain(attempt, true);
        from_linear_start = again.converged;
        consider(latest);
        latest = std::move(again);
      }
    }
    consider(latest);
    if (best && best->converged) {
      if (attempt > 0 || from_linear_start) {
        LogLine(messages, "") << "island of " << V0.n_elem << " buses solved by " << getSolverTypeName(solver)
                         << (from_linear_start ? " from the linear (DC) start" : "")
                         << (attempt > 0 ? " after " + getSolverTypeName(order[0]) + " failed" : "");
      }
      break;
    }
  }
  if (!best) {
    best.emplace(p.island.getBusCount(), p.island.getBranchCount());
    best->norm_f = kStartError;
    best->V = V0;
  }
  best->bus_types = indices.types;
  // The units held at a reactive limit no longer control their bus voltage.
  for (const arma::uword b : best->limited_buses) {
    if (b < best->bus_types.size()) best->bus_types[b] = BusType::PQ;
  }
  return std::move(*best);
}

// Solves the island again with the slack power shared out (Pbus2) and keeps that solution, or
// the one without sharing when it does not converge. The start is the solution with the
// voltage-controlled buses back at their set points (a unit that ended at a reactive limit left
// its bus elsewhere).
void resolveWithSharedSlack(const IslandProblem& p, const arma::vec& Pbus2, NumericPowerFlowResults& result,
                            SimulationStats& stats, Logger& log) {
  arma::cx_vec start = result.V;
  for (const arma::uword b : p.indices.pv) start[b] = std::polar(p.Vset[b], std::arg(start[b]));
  NumericPowerFlowResults solved = solveIsland(p, start, Pbus2, stats, result.logger, log);
  if (!solved.converged) {
    LogLine(log, "") << "slack power distribution did not converge; the solution without it is kept";
    return;
  }
  result.Scalc = solved.Scalc;
  result.V = solved.V;
  result.norm_f = solved.norm_f;
  result.tap_module = solved.tap_module;
  result.tap_angle = solved.tap_angle;
  result.Beq = solved.Beq;
  result.bus_types = std::move(solved.bus_types);
  result.limited_buses = std::move(solved.limited_buses);
  result.held_buses = std::move(solved.held_buses);
}

// The power the slack buses take above their set point, spread over the island's generators by
// their installed power (or, without any, by their generation), and solved again. The second
// solution is kept only when it converges, with its own error; otherwise the first stays.
void distributeSlack(const IslandProblem& p, const arma::vec& Pbus, NumericPowerFlowResults& result,
                     SimulationStats& stats, Logger& log) {
  NumericCircuit& island = p.island;
  double P = 0.0;
  for (const arma::uword b : p.indices.vd) P += result.Scalc[b].real();

  arma::vec shares;
  const arma::vec installed = island.getInstalledPowerPerBus();
  const double total_installed = arma::accu(installed);
  if (total_installed > 0.0) {
    shares = installed / total_installed;
  } else {
    const double G = island.getTotalGeneration();
    if (!(G > 0.0)) {
      LogLine(log, "") << "slack power cannot be distributed because there is no installed power or generating power";
      return;
    }
    LogLine(log, "") << "slack power cannot be distributed because there is no installed power";
    shares = island.getGenerationPerBus(G);
  }
  resolveWithSharedSlack(p, shares * P + Pbus, result, stats, log);
}

// Whether no load, unit or shunt in service is attached to the island.
bool nothingAttached(const NumericCircuit& island) {
  const auto none = [](const InjectionData& block) { return arma::accu(block.active) == 0; };
  return none(island.load_data) && none(island.generator_data) && none(island.battery_data) &&
         none(island.shunt_data);
}

// "island of 3 buses (A, B, C)": the buses by name, the first few of a large island.
std::string islandName(const NumericCircuit& island) {
  constexpr arma::uword kNamedBuses = 10;
  const arma::uword nbus = island.getBusCount();
  std::string text = "island of " + std::to_string(nbus) + (nbus == 1 ? " bus (" : " buses (");
  for (arma::uword b = 0; b < std::min(nbus, kNamedBuses); ++b) {
    if (b > 0) text += ", ";
    text += island.bus_data.names[b];
  }
  if (nbus > kNamedBuses) text += ", and " + std::to_string(nbus - kNamedBuses) + " more";
  return text + ")";
}

// The unit that balances an island whose slack bus the classification chose among its
// voltage-controlled buses: the first generator (else battery) in service that controls the
// voltage of that bus; none when only an HVDC terminal holds it.
struct SlackUnit {
  arma::uword bus = 0;
  const GeneratorData* units = nullptr;  // null: no unit at the bus
  arma::uword index = 0;
  const char* kind = "generator";

  std::string describe(const NumericCircuit& island) const {
    const std::string at = "bus " + island.bus_data.names[bus];
    return units ? std::string(kind) + " " + units->names[index] + " at " + at : at + " (no unit)";
  }
};

std::optional<arma::uword> controllingUnitAt(const GeneratorData& units, arma::uword bus) {
  units.C.sync();
  for (arma::uword k = 0; k < units.nelm; ++k) {
    if (units.active[k] == 0 || units.controllable[k] == 0) continue;
    for (arma::uword e = units.C.col_ptrs[k]; e < units.C.col_ptrs[k + 1]; ++e)
      if (units.C.row_indices[e] == bus && units.C.values[e] != 0) return k;
  }
  return std::nullopt;
}

std::optional<SlackUnit> chosenSlackUnit(const NumericCircuit& island, const SimulationIndices& indices) {
  const std::vector<BusType>& types = island.bus_data.types;
  if (indices.vd.n_elem != 1 || std::find(types.begin(), types.end(), BusType::VD) != types.end()) return std::nullopt;
  SlackUnit slack{.bus = indices.vd[0]};
  if (const auto k = controllingUnitAt(island.generator_data, slack.bus)) {
    slack.units = &island.generator_data;
    slack.index = *k;
  } else if (const auto k = controllingUnitAt(island.battery_data, slack.bus)) {
    slack.units = &island.battery_data;
    slack.index = *k;
    slack.kind = "battery";
  }
  return slack;
}

// The slack bus's power beyond its specified injection (p.u.): what its units supply above their
// active set point, and (the voltage-controlling units' reactive set points being left out of
// the specified injection) their whole reactive power.
std::complex<double> slackExcess(const SlackUnit& slack, const IslandProblem& p, const arma::cx_vec& Sbus,
                                 const NumericPowerFlowResults& result) {
  const arma::uword b = slack.bus;
  const arma::cx_vec S = calcZipModel(Sbus.rows(b, b), p.injections.I0.rows(b, b), p.injections.Y0.rows(b, b),
                                      arma::abs(result.V.rows(b, b)));
  // The slack bus's power as the voltages give it (a solver may leave Scalc there open).
  const arma::cx_vec injected = calcPower(p.admittances.Ybus, result.V);
  return injected[b] - S[0];
}

// The imbalance an island's chosen slack takes up, shared among the island's dispatchable
// generators in service (the slack's unit among them) in proportion to their installed power
// (equally when none has any), each within its [Pmin, Pmax]: a unit that reaches a limit stays
// there and the others share the rest. The island is solved again with the shares as injections;
// the slack's unit then takes only what the limits leave (and the change in losses). The second
// solution is kept only when it converges.
void shareAmongDispatchableUnits(const SlackUnit& slack, const IslandProblem& p, const arma::vec& Pbus,
                                 NumericPowerFlowResults& result, SimulationStats& stats, Logger& log) {
  const GeneratorData& units = p.island.generator_data;
  const double Sbase = p.island.Sbase;
  const double excess = slackExcess(slack, p, buildSbus(p.injections, Pbus), result).real() * Sbase;  // MW
  std::vector<arma::uword> sharing;
  for (arma::uword k = 0; k < units.nelm; ++k)
    if (units.active[k] != 0 && units.dispatchable[k] != 0) sharing.push_back(k);
  if (sharing.empty() || excess == 0.0) return;
  double total_installed = 0.0;
  for (const arma::uword k : sharing) total_installed += units.installed_power[k];
  // Water-filling: the units still free share what is left by weight; one whose share would pass
  // its limit is held there.
  std::vector<double> share(units.nelm, 0.0);
  std::vector<char> held(units.nelm, 0);
  double left = excess;
  for (std::size_t round = 0; round < sharing.size() && std::abs(left) > 0.0; ++round) {
    double weight = 0.0;
    for (const arma::uword k : sharing)
      if (!held[k]) weight += total_installed > 0.0 ? units.installed_power[k] : 1.0;
    if (!(weight > 0.0)) break;
    double given = 0.0;
    bool any_held = false;
    for (const arma::uword k : sharing) {
      if (held[k]) continue;
      const double w = (total_installed > 0.0 ? units.installed_power[k] : 1.0) / weight;
      const double room = left > 0.0 ? units.Pmax[k] - units.P[k] - share[k] : units.Pmin[k] - units.P[k] - share[k];
      double add = w * left;
      if ((left > 0.0 && add >= room) || (left < 0.0 && add <= room)) {
        add = left > 0.0 ? std::max(room, 0.0) : std::min(room, 0.0);
        held[k] = 1;
        any_held = true;
      }
      share[k] += add;
      given += add;
    }
    left -= given;
    if (!any_held) break;
  }
  arma::vec Pbus2 = Pbus;
  units.C.sync();
  for (const arma::uword k : sharing) {
    if (k == slack.index && slack.units == &units) continue;  // the slack bus takes its unit's share itself
    for (arma::uword e = units.C.col_ptrs[k]; e < units.C.col_ptrs[k + 1]; ++e)
      Pbus2[units.C.row_indices[e]] += share[k] / Sbase;
  }
  resolveWithSharedSlack(p, Pbus2, result, stats, log);
}

// The unit taken as the slack of an island supplies its set point plus whatever the slack bus
// injects beyond its specified injection; a result that puts it outside [Pmin, Pmax] is logged
// with the amount, and, when the reactive limits are controlled, one that puts the reactive power
// of the bus's voltage-controlling units outside the sum of their [Qmin, Qmax].
void checkSlackUnitLimits(const SlackUnit& slack, const NumericCircuit& island, const IslandProblem& p,
                          const arma::cx_vec& Sbus, const NumericPowerFlowResults& result, Logger& log) {
  if (!slack.units) return;
  const std::complex<double> excess = slackExcess(slack, p, Sbus, result) * island.Sbase;
  const double P = slack.units->P[slack.index] + excess.real();
  const double Pmin = slack.units->Pmin[slack.index];
  const double Pmax = slack.units->Pmax[slack.index];
  const double beyond = P > Pmax ? P - Pmax : P < Pmin ? P - Pmin : 0.0;
  if (beyond != 0.0) {
    LogLine(log, "") << "the slack " << slack.describe(island) << " supplies " << P << " MW, outside its limits ["
                     << Pmin << ", " << Pmax << "] MW by " << beyond << " MW";
  }
  if (p.options.control_q_mode() == ReactivePowerControlMode::NoControl) return;
  double Qmin = 0.0;
  double Qmax = 0.0;
  for (const GeneratorData* units : {static_cast<const GeneratorData*>(&island.generator_data),
                                     static_cast<const GeneratorData*>(&island.battery_data)}) {
    units->C.sync();
    for (arma::uword k = 0; k < units->nelm; ++k) {
      if (units->active[k] == 0 || units->controllable[k] == 0) continue;
      for (arma::uword e = units->C.col_ptrs[k]; e < units->C.col_ptrs[k + 1]; ++e) {
        if (units->C.row_indices[e] == slack.bus && units->C.values[e] != 0) {
          Qmin += units->Qmin[k];
          Qmax += units->Qmax[k];
        }
      }
    }
  }
  const double Q = excess.imag();
  const double q_beyond = Q > Qmax ? Q - Qmax : Q < Qmin ? Q - Qmin : 0.0;
  if (q_beyond != 0.0) {
    LogLine(log, "") << "the slack " << slack.describe(island) << " supplies " << Q
                     << " MVAr, outside the reactive limits [" << Qmin << ", " << Qmax << "] MVAr of its bus by "
                     << q_beyond << " MVAr";
  }
}

}  // namespace

std::complex<double> unservedLoad(const LoadData& loads, const arma::cx_vec& V) {
  loads.C.sync();
  std::complex<double> total = 0.0;
  for (arma::uword k = 0; k < loads.nelm; ++k) {
    if (loads.active[k] == 0) continue;
    for (arma::uword e = loads.C.col_ptrs[k]; e < loads.C.col_ptrs[k + 1]; ++e) {
      const arma::uword bus = loads.C.row_indices[e];
      if (loads.C.values[e] != 0 && bus < V.n_elem && V[bus] == 0.0) total += loads.S[k] + loads.I[k] + loads.Y[k];
    }
  }
  return total;
}

// The reactive set point of a unit that controls its bus voltage is no specified injection: the
// unit supplies whatever the voltage needs. Removing it from S0 at the voltage-controlled and
// slack buses leaves there only the local loads' demand, which is what the reactive-limit control
// takes the units' output to be measured against.
void releaseControlledReactivePower(const GeneratorData& units, const std::vector<BusType>& types, double Sbase,
                                    arma::cx_vec& S0) {
  units.C.sync();
  for (arma::uword k = 0; k < units.nelm; ++k) {
    if (units.active[k] == 0 || units.controllable[k] == 0) continue;
    for (arma::uword e = units.C.col_ptrs[k]; e < units.C.col_ptrs[k + 1]; ++e) {
      const arma::uword bus = units.C.row_indices[e];
      if (types[bus] == BusType::PV || types[bus] == BusType::VD) S0[bus] -= arma::cx_double(0.0, units.Q[k] / Sbase);
    }
  }
}

std::vector<SolverType> getSolverRetryList(const PowerFlowOptions& pf_options) {
  const SolverType chosen = pf_options.solver_type();
  if (!pf_options.retry_with_other_methods()) return {chosen};
  std::vector<SolverType> list{chosen};
  // The methods that solve without the reactive-limit control cannot stand in for one that
  // applies it: with the control on, only the Newton-type methods follow.
  const bool control_q = pf_options.control_q_mode() != ReactivePowerControlMode::NoControl;
  for (const SolverType s : {SolverType::NR, SolverType::IWAMOTO, SolverType::HELM, SolverType::FD, SolverType::LM, SolverType::LACPF, SolverType::DC}) {
    // HELM's series needs two terms at least: with fewer it cannot stand in for the method asked for.
    if (s == SolverType::HELM && pf_options.max_iter() < 2) continue;
    if (control_q && s != SolverType::NR && s != SolverType::IWAMOTO && s != SolverType::LM) continue;
    if (s != chosen) list.push_back(s);
  }
  return list;
}

namespace {

bool sameValue(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Whether the n values at a are those of b, bit for bit.
template <typename T>
bool sameBits(const T* a, arma::uword n, const arma::Col<T>& b) {
  return n == b.n_elem && (n == 0 || std::memcmp(a, b.memptr(), n * sizeof(T)) == 0);
}

}  // namespace

// The shunt rows the admittances were built from: value, state and bus of every shunt. Equal rows
// give equal bus shunts (unequal ones may too; the matrices are then built again).
struct KeptShuntRows {
  arma::cx_vec S;
  arma::uvec active;
  arma::uword nbus;
  arma::uvec col_ptrs;
  arma::uvec row_indices;
  arma::uvec values;
};

namespace {

KeptShuntRows shuntRows(const ShuntData& shunts) {
  const UwordSpMat& C = shunts.C;
  C.sync();
  return {shunts.S,
          shunts.active,
          C.n_rows,
          arma::uvec(C.col_ptrs, C.n_cols + 1),
          arma::uvec(C.row_indices, C.n_nonzero),
          arma::uvec(C.values, C.n_nonzero)};
}

bool sameShuntRows(const ShuntData& shunts, const KeptShuntRows& kept) {
  const UwordSpMat& C = shunts.C;
  C.sync();
  return sameBits(shunts.S.memptr(), shunts.S.n_elem, kept.S) &&
         sameBits(shunts.active.memptr(), shunts.active.n_elem, kept.active) &&
         sameBits(C.col_ptrs, C.n_cols + 1, kept.col_ptrs) && sameBits(C.row_indices, C.n_nonzero, kept.row_indices) &&
         sameBits(C.values, C.n_nonzero, kept.values) && C.n_rows == kept.nbus;
}

}  // namespace

std::pair<const ConnectivityMatrices&, const AdmittanceMatrices&> IslandMatrixReuse::matrices(
    const NumericCircuit& island, uint64_t generation) {
  const bool same = generation != 0 && generation == generation_ && connectivity_ && admittances_ &&
                    sameValue(island.Sbase, sbase_) && shunts_ && sameShuntRows(island.shunt_data, *shunts_);
  if (!same) {
    generation_ = 0;
    connectivity_ = island.getConnectivity();
    admittances_ = island.getAdmittances(*connectivity_);
    shunts_ = std::make_shared<const KeptShuntRows>(shuntRows(island.shunt_data));
    sbase_ = island.Sbase;
    generation_ = generation;
  }
  return {*connectivity_, *admittances_};
}

const SimulationIndices& IslandMatrixReuse::simulationIndices(NumericCircuit& island, uint64_t generation,
                                                              const arma::cx_vec& Sbus, bool verbose) {
  const std::vector<BusType>& types = island.bus_data.types;
  if (generation == 0 || generation != controls_generation_) {
    indices_kept_ = false;
    controls_generation_ = 0;
    controls_ = SimulationIndices();
    controls_.fillControlSets(island.branch_data);
    controls_generation_ = generation;
  } else if (indices_kept_ && !verbose && types == indices_types_ && Sbus.n_elem == types.size()) {
    return indices_;
  }
  indices_kept_ = false;
  indices_ = SimulationIndices();
  computeBusIndices(types, Sbus, island.logger, verbose, indices_);
  indices_.takeControlSets(controls_);
  indices_.fillPvpq();
  // Without a slack bus among the types the injections choose one: nothing to keep.
  indices_kept_ = generation != 0 && std::find(types.begin(), types.end(), BusType::VD) != types.end();
  if (indices_kept_) indices_types_ = types;
  return indices_;
}

IslandPowerFlow runIslandPowerFlow(NumericCircuit& island, const PowerFlowOptions& pf_options,
                                   const arma::vec& Pbus, const arma::cx_vec& V0, Logger& log,
                                   const IslandRun& run) {
  const arma::uword nbus = island.getBusCount();
  // Sized where nothing solves the island; otherwise the solution replaces it.
  IslandPowerFlow out{NumericPowerFlowResults(0, 0), SimulationStats()};
  NumericPowerFlowResults& result = out.results;
  if (V0.n_elem != nbus) {
    throw std::invalid_argument("Power flow: V0 has " + std::to_string(V0.n_elem) + " entries, expected " +
                                std::to_string(nbus));
  }
  // Branches of (near) zero impedance join their buses: solved on the island they merge.
  if (std::optional<BusTies> ties = findBusTies(island, log)) {
    return solveTiedIsland(island, *ties, pf_options, Pbus, V0, log, {.runner = run.runner, .workspaces = run.workspaces});
  }

  Injections injections = island.getInjections();
  std::optional<SimulationIndices> own_indices;
  IslandMatrixReuse* reuse = run.reuse;
  if (!reuse) own_indices = island.getSimulationIndices(injections.S0, pf_options.verbose());
  const SimulationIndices& indices =
      reuse ? reuse->simulationIndices(island, run.generation, injections.S0, pf_options.verbose()) : *own_indices;
  releaseControlledReactivePower(island.generator_data, indices.types, island.Sbase, injections.S0);
  releaseControlledReactivePower(island.battery_data, indices.types, island.Sbase, injections.S0);
  std::optional<ConnectivityMatrices> own_connectivity;
  std::optional<AdmittanceMatrices> own_admittances;
  if (!reuse) {
    own_connectivity = island.getConnectivity();
    own_admittances = island.getAdmittances(*own_connectivity);
  }
  const auto [connectivity, admittances] =
      reuse ? reuse->matrices(island, run.generation)
            : std::pair<const ConnectivityMatrices&, const AdmittanceMatrices&>(*own_connectivity, *own_admittances);

  if (indices.vd.is_empty()) {
    // Nothing holds a voltage in this island: it is de-energised, with zero voltages and flows.
    // That is its solution, so it counts as converged; what it leaves unserved is logged.
    result = NumericPowerFlowResults(nbus, island.getBranchCount());
    result.norm_f = 0.0;
    result.converged = true;
    result.solver = SolverType::NoSolver;
    out.stats.add(result);
    const std::complex<double> unserved = unservedLoad(island.load_data, result.V);
    const bool empty = nothingAttached(island);
    if (!(empty && nbus == 1 && pf_options.ignore_single_node_islands())) {
      LogLine(log, "") << islandName(island) << " has no source: de-energised, unserved load " << unserved.real()
                       << " MW, " << unserved.imag() << " MVAr";
    }
    fillBranchSettings(island.branch_data, result);
    return out;
  }
  // An island without a slack bus among its types has been given one from its voltage-controlled
  // buses; the unit that balances it is named, and later checked against its limits.
  const std::optional<SlackUnit> chosen = chosenSlackUnit(island, indices);
  if (chosen) {
    LogLine(log, "") << islandName(island) << " has no slack bus: " << chosen->describe(island)
                     << " is taken as its slack";
  }

  IslandSolverMatrices cache;
  const arma::vec Vset = arma::abs(V0);
  const IslandProblem problem{.options = pf_options, .island = island, .cache = cache, .admittances = admittances,
                              .connectivity = connectivity, .injections = injections, .indices = indices,
                              .Vset = Vset, .runner = run.runner, .workspaces = run.workspaces};
  Logger solver_log;
  result = solveIsland(problem, V0, Pbus, out.stats, solver_log, log);
  if (pf_options.distributed_slack() && result.converged) {
    if (chosen) {
      shareAmongDispatchableUnits(*chosen, problem, Pbus, result, out.stats, log);
    } else {
      distributeSlack(problem, Pbus, result, out.stats, log);
    }
  }
  result.logger.lines.insert(result.logger.lines.end(), solver_log.lines.begin(), solver_log.lines.end());
  if (!result.converged) {
    LogLine(log, "") << "island of " << nbus << " buses did not converge: mismatch " << result.norm_f
                     << " p.u. against the tolerance " << pf_options.tolerance();
  } else if (chosen) {
    checkSlackUnitLimits(*chosen, island, problem, buildSbus(injections, Pbus), result, log);
  }

  // Only the AC/DC Newton-Raphson method moves the controlled taps and Beq; any other method that
  // converged has solved the grid with the controls frozen at their compiled values.
  const bool controls_solved = indices.any_control && result.solver == SolverType::NR;
  if (indices.any_control && result.converged && !controls_solved) {
    LogLine(log, "") << "island of " << nbus << " buses solved by " << getSolverTypeName(result.solver)
                     << ": controls ignored";
  }

  // The flows follow the chosen method, whichever solver produced the voltages.
  const arma::vec rates =
      pf_options.use_contingency_ratings() ? island.getBranchContingencyRates() : island.getBranchRates();
  if (pf_options.solver_type() == SolverType::DC) {
    computeLinearBranchPowers(connectivity, rates, island.Sbase, island.branch_data, result);
    result.Scalc *= island.Sbase;  // bus powers in MW, as the AC branch results leave them
  } else if (controls_solved) {
    // The flows follow the solved tap settings, which the result already carries.
    AdmittanceMatrices solved_admittances = admittances;
    applyBranchSettings(solved_admittances, island.branch_data, connectivity.F, connectivity.T, indices,
                        result.tap_module, result.tap_angle, result.Beq);
    computeBranchPowers(solved_admittances, connectivity, indices.vd, indices.pv, rates, island.Sbase,
                        pf_options.use_real_flow_for_loading(), result);
    return out;
  } else {
    computeBranchPowers(admittances, connectivity, indices.vd, indices.pv, rates, island.Sbase,
                        pf_options.use_real_flow_for_loading(), result);
  }
  fillBranchSettings(island.branch_data, result);
  return out;
}

}  // namespace tarvik
