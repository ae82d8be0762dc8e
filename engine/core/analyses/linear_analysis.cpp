// Linear (DC) sensitivities, the equations of linear_analysis.h. Injections are positive into a
// bus, flows positive from the from end to the to end, both per unit on Sbase. Per island:
//   PTDF(:, ns) = Bf(:, ns) Bbus(ns, ns)^-1,  PTDF(:, s) = 0
//   LODF(:, k) = (PTDF(:, a) - PTDF(:, b)) / (1 - PTDF(k, a) + PTDF(k, b)),  LODF(k, k) = -1
//   shift_flows = Sbase (-PTDF Btau tau - diag(bs) tau)   (the phase shifters' flows)
// Several outages F at once: the opened branches carry the flows x of
//   (I - LODF(F, F)) x = f(F)  (diagonal taken as 1),  f' = f + LODF(:, F) x,  f'(F) = 0.
#include "analyses/linear_analysis.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/utils.h"
#include "common/worker_pool.h"
#include "numeric/branch_matrix_assembly.h"
#include "numeric/circuit_compiler.h"
#include "numeric/linear_matrices.h"
#include "numeric/numeric_circuit.h"
#include "numeric/simulation_indices.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/sparse_blocks.h"
#include "run/parallel_for.h"
#include "run/sparse_lu.h"

namespace tarvik {

namespace {

// Below this reciprocal condition number the outage system of a multiple failure counts as
// singular: the outages split an island.
constexpr double kSingularOutageRcond = 1e-12;

void requireLength(arma::uword given, arma::uword expected, const char* what) {
  if (given != expected) {
    throw std::invalid_argument(std::string(what) + ": " + std::to_string(given) + " entries given, " +
                                std::to_string(expected) + " expected");
  }
}

// Injections and flows are powers: a NaN or an infinity would spread through every flow it reaches.
template <typename Values>
void requireFinite(const Values& values, const char* what) {
  if (values.is_finite()) return;
  for (arma::uword k = 0; k < values.n_elem; ++k) {
    if (!std::isfinite(values[k])) {
      const std::string where = values.n_cols == 1 ? "entry " + std::to_string(k)
                                                   : "row " + std::to_string(k % values.n_rows) + ", column " +
                                                         std::to_string(k / values.n_rows);
      throw std::invalid_argument(std::string(what) + ": " + where + " is " +
                                  (std::isnan(values[k]) ? "NaN" : "infinite") + "; powers must be finite");
    }
  }
}

// Below this many columns a matrix is filled on the calling thread: the threads would cost more
// than they save.
constexpr arma::uword kSmallestThreadedColumns = 256;

// Runs body(first, last) over consecutive blocks of [0, n) on up to n_threads threads (0: the
// hardware count); small problems stay on the calling thread.
void forEachColumnBlock(arma::uword n, uint64_t n_threads, const std::function<void(arma::uword, arma::uword)>& body) {
  const uint64_t threads = threadCountOrDefault(n_threads);
  const arma::uword blocks = n < kSmallestThreadedColumns ? 1 : std::min<arma::uword>(threads, n);
  if (blocks <= 1) {
    body(0, n);
    return;
  }
  const arma::uword size = n / blocks;
  parallelForPowerFlow(
      0, static_cast<int>(blocks),
      [&](int b) {
        const arma::uword first = size * static_cast<arma::uword>(b);
        body(first, b + 1 == static_cast<int>(blocks) ? n : first + size);
      },
      blocks);
}

// Whether the island's positions are the whole circuit's, in order, so its block is the matrix.
bool coversAll(const arma::uvec& positions, arma::uword n) {
  if (positions.n_elem != n) return false;
  for (arma::uword i = 0; i < n; ++i) {
    if (positions[i] != i) return false;
  }
  return true;
}

}  // namespace

LinearAnalysisResults::LinearAnalysisResults(uint64_t n_bus, uint64_t n_branch, std::vector<std::string> bus_names,
                                             std::vector<std::string> branch_names, double Sbase)
    : n_bus(n_bus),
      n_branch(n_branch),
      Sbase(Sbase),
      bus_names(std::move(bus_names)),
      branch_names(std::move(branch_names)),
      PTDF(n_branch, n_bus, arma::fill::zeros),
      LODF(n_branch, n_branch, arma::fill::zeros),
      bridges(n_branch, arma::fill::zeros),
      shift_flows(n_branch, arma::fill::zeros) {}

arma::vec LinearAnalysisResults::getBranchFlows(const arma::vec& Pbus) const {
  requireLength(Pbus.n_elem, n_bus, "getBranchFlows: Pbus");
  requireFinite(Pbus, "getBranchFlows: Pbus");
  arma::vec flows = Sbase * (PTDF * Pbus);
  if (shift_flows.n_elem == flows.n_elem) flows += shift_flows;
  return flows;
}

arma::mat LinearAnalysisResults::getBranchFlowsTimeSeries(const arma::mat& Pbus) const {
  requireLength(Pbus.n_rows, n_bus, "getBranchFlowsTimeSeries: rows of Pbus");
  requireFinite(Pbus, "getBranchFlowsTimeSeries: Pbus");
  arma::mat flows = Sbase * (PTDF * Pbus);
  if (shift_flows.n_elem == flows.n_rows) flows.each_col() += shift_flows;
  return flows;
}

arma::vec LinearAnalysisResults::getMultipleFailureFlows(const arma::vec& flows, const arma::uvec& failed_idx) const {
  requireLength(flows.n_elem, n_branch, "getMultipleFailureFlows: flows");
  requireFinite(flows, "getMultipleFailureFlows: flows");
  for (const arma::uword k : failed_idx) {
    if (k >= n_branch) {
      throw std::out_of_range("getMultipleFailureFlows: branch index " + std::to_string(k) +
                              " out of range for " + std::to_string(n_branch) + " branches");
    }
  }
  if (failed_idx.is_empty()) return flows;
  // x are the flows that the opened branches would have to carry for the rest of the grid to see
  // them as gone: x - LODF(F, F) x = flows(F) with the diagonal taken as 1.
  arma::mat A = -LODF.submat(failed_idx, failed_idx);
  A.diag().ones();
  arma::vec x;
  if (arma::rcond(A) < kSingularOutageRcond ||
      !arma::solve(x, A, arma::vec(flows.elem(failed_idx)), arma::solve_opts::no_approx)) {
    throw std::runtime_error("solve(): solution not found");
  }
  arma::vec result = flows + LODF.cols(failed_idx) * x;
  result.elem(failed_idx).zeros();
  return result;
}

void LinearAnalysisResults::startClock() { start_time = steadyClockNanoseconds(); }

void LinearAnalysisResults::stopClock() { elapsed = secondsSince(start_time); }

void adviseHugePages(arma::mat& matrix) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t(1) << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(matrix.memptr());
  const std::uintptr_t end = begin + matrix.n_elem * sizeof(double);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = end & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

arma::mat computePtdf(const arma::sp_mat& Bbus, const arma::sp_mat& Bf, const arma::uvec& no_slack,
                      bool distribute_slack, bool correct_values, uint64_t n_threads, bool* singular_out) {
  if (singular_out != nullptr) *singular_out = false;
  const arma::uword n = Bbus.n_rows;
  const arma::uword N = no_slack.n_elem;
  const arma::uword nbr = Bf.n_rows;
  if (N + 1 < n) {
    throw std::runtime_error(
        "spsolve(): solving under-determined / over-determined systems is currently not supported");
  }
  // A single bus, or no slack to balance against.
  if (N == 0 || N == n) return arma::mat(nbr, n, arma::fill::zeros);

  const arma::sp_mat B = extractSubmatrix(Bbus, no_slack, no_slack);
  // Bf by rows: each entry of a PTDF column gathers the few terms of its branch, in the order of
  // their buses, as the sum over the buses would add them.
  const arma::sp_mat rows = Bf.t();
  rows.sync();
  constexpr arma::uword kSlack = arma::uword(-1);
  std::vector<arma::uword> position(n, kSlack);
  for (arma::uword c = 0; c < N; ++c) position[no_slack[c]] = c;
  // Every column but the slack's is written whole below: the matrix is not zeroed first.
  arma::mat ptdf(nbr, n, arma::fill::none);
  adviseHugePages(ptdf);
  for (arma::uword bus = 0; bus < n; ++bus) {
    if (position[bus] == kSlack) ptdf.col(bus).zeros();
  }
  // Column no_slack[j] of the PTDF is Bf(:, ns) times the angles of a unit injection at that bus.
  // Each block of columns has a factorisation of its own, so the blocks run on threads and every
  // column comes out the same whatever the thread count.
  std::atomic<bool> singular = false;
  forEachColumnBlock(N, n_threads, [&](arma::uword first, arma::uword last) {
    RealSparseLu lu;
    if (!lu.factorise(B)) {
      singular = true;
      return;
    }
    arma::vec theta(N);
    for (arma::uword j = first; j < last && !singular; ++j) {
      theta.zeros();
      theta[j] = 1.0;
      if (!lu.solve(theta.memptr())) {
        singular = true;
        return;
      }
      double* out = ptdf.colptr(no_slack[j]);
      for (arma::uword r = 0; r < nbr; ++r) {
        double sum = 0.0;
        for (arma::uword p = rows.col_ptrs[r]; p < rows.col_ptrs[r + 1]; ++p) {
          const arma::uword c = position[rows.row_indices[p]];
          if (c == kSlack) continue;
          const double angle = theta[c];
          if (angle != 0.0) sum += rows.values[p] * angle;
        }
        out[r] = sum;
      }
    }
  });
  if (singular) {
    if (singular_out != nullptr) *singular_out = true;
    return arma::mat(nbr, n, arma::fill::zeros);
  }
  if (distribute_slack || correct_values) {
    // PTDF w with w = 1/N at every non-slack bus (the slack column is still zero here) taken
    // from every column, and the entries clipped, in one pass.
    const arma::vec balance = distribute_slack ? arma::vec(arma::sum(ptdf, 1) / static_cast<double>(N)) : arma::vec();
    for (arma::uword c = 0; c < n; ++c) {
      double* column = ptdf.colptr(c);
      for (arma::uword r = 0; r < nbr; ++r) {
        double value = column[r];
        if (distribute_slack) value -= balance[r];
        if (correct_values) value = std::clamp(value, -1.0, 1.0);
        column[r] = value;
      }
    }
  }
  return ptdf;
}

arma::mat computeLodf(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::mat& PTDF, bool correct_values,
                      arma::uvec& bridges, uint64_t n_threads) {
  const arma::uword nbr = PTDF.n_rows;
  if (Cf.n_rows != nbr || Ct.n_rows != nbr || Cf.n_cols != PTDF.n_cols || Ct.n_cols != PTDF.n_cols) {
    throw std::invalid_argument("computeLodf: incidence matrices do not match the PTDF");
  }
  // L = PTDF (Cf - Ct)': column k is PTDF(:, from bus) - PTDF(:, to bus).
  arma::mat lodf(nbr, nbr, arma::fill::zeros);
  const auto addIncidence = [&](const UwordSpMat& C, double sign) {
    C.sync();
    for (arma::uword bus = 0; bus < C.n_cols; ++bus) {
      for (arma::uword p = C.col_ptrs[bus]; p < C.col_ptrs[bus + 1]; ++p) {
        const double weight = sign * static_cast<double>(C.values[p]);
        lodf.col(C.row_indices[p]) += weight * PTDF.col(bus);
      }
    }
  };
  addIncidence(Cf, 1.0);
  addIncidence(Ct, -1.0);

  bridges.zeros(nbr);
  forEachColumnBlock(nbr, n_threads, [&](arma::uword first, arma::uword last) {
    for (arma::uword k = first; k < last; ++k) {
      const double d = 1.0 - lodf(k, k);
      if (std::abs(d) < kBridgeTolerance) {
        lodf.col(k).zeros();
        bridges[k] = 1;
      } else {
        lodf.col(k) /= d;
      }
      lodf(k, k) = -1.0;
      if (correct_values) lodf.col(k).clamp(-1.0, 1.0);
    }
  });
  return lodf;
}

LodfColumns::LodfColumns(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::mat& PTDF, bool correct_values)
    : ptdf_(PTDF), correct_values_(correct_values) {
  const arma::uword nbr = PTDF.n_rows;
  if (Cf.n_rows != nbr || Ct.n_rows != nbr || Cf.n_cols != PTDF.n_cols || Ct.n_cols != PTDF.n_cols) {
    throw std::invalid_argument("LodfColumns: incidence matrices do not match the PTDF");
  }
  from_ = Cf.t();
  to_ = Ct.t();
  from_.sync();
  to_.sync();
}

bool LodfColumns::column(arma::uword k, double* out) const {
  const arma::uword nbr = ptdf_.n_rows;
  if (k >= nbr) {
    throw std::out_of_range("LodfColumns: branch " + std::to_string(k) + " out of range for " + std::to_string(nbr) +
                            " branches");
  }
  // The same sums in the same order as computeLodf: from zero, the from-buses ascending, then the
  // to-buses ascending.
  std::fill(out, out + nbr, 0.0);
  const auto add = [&](const UwordSpMat& C, double sign) {
    for (arma::uword p = C.col_ptrs[k]; p < C.col_ptrs[k + 1]; ++p) {
      const double weight = sign * static_cast<double>(C.values[p]);
      const double* column = ptdf_.colptr(C.row_indices[p]);
      for (arma::uword i = 0; i < nbr; ++i) out[i] += weight * column[i];
    }
  };
  add(from_, 1.0);
  add(to_, -1.0);
  const double d = 1.0 - out[k];
  const bool bridge = std::abs(d) < kBridgeTolerance;
  if (bridge) {
    std::fill(out, out + nbr, 0.0);
  } else {
    for (arma::uword i = 0; i < nbr; ++i) out[i] /= d;
  }
  out[k] = -1.0;
  if (correct_values_) {
    for (arma::uword i = 0; i < nbr; ++i) out[i] = std::clamp(out[i], -1.0, 1.0);
  }
  return bridge;
}

bool LodfColumns::plainEnds(arma::uword k, const double*& from, const double*& to) const {
  const auto single = [k](const UwordSpMat& C, const double*& column, const arma::mat& ptdf) {
    const arma::uword p = C.col_ptrs[k];
    if (C.col_ptrs[k + 1] != p + 1 || C.values[p] != 1) return false;
    column = ptdf.colptr(C.row_indices[p]);
    return true;
  };
  return single(from_, from, ptdf_) && single(to_, to, ptdf_);
}

namespace {

// The flows (per unit) that the phase shifters of an island drive with no injection, from its
// PTDF: -PTDF Btau tau - diag(bs) tau, bs and the active ends as the DC power flow's branch flows
// take them. Zero without a phase shift.
arma::vec islandShiftFlows(const NumericCircuit& island, const ConnectivityMatrices& connectivity,
                           const LinearMatrices& linear, const arma::mat& ptdf) {
  const BranchData& branches = island.branch_data;
  const arma::uword nbr = branches.nelm;
  arma::vec flows(nbr, arma::fill::zeros);
  if (!arma::any(branches.tap_angle != 0.0)) return flows;
  const BranchEnds ends = readBranchEnds(connectivity, nbr);
  const arma::vec injections = linear.Btau * branches.tap_angle;
  for (arma::uword b = 0; b < injections.n_elem; ++b) {
    if (injections[b] != 0.0) flows -= injections[b] * ptdf.col(b);
  }
  for (arma::uword k = 0; k < nbr; ++k) {
    if (branches.tap_angle[k] == 0.0 || (ends.from_coef[k] == 0.0 && ends.to_coef[k] == 0.0)) continue;
    flows[k] -= linearSusceptance(branches.tap_module[k], branches.x[k]) * branches.tap_angle[k];
  }
  return flows;
}

// The PTDF of every island with a slack bus into results.PTDF (n_branch x n_bus, zero where no
// such island reaches), and the flows of its phase shifters into results.shift_flows (MW);
// `covered` marks the branches inside one. An island whose B matrix is
// singular keeps a zero PTDF, sets results.singular and is named in the log. False when there is
// no island.
bool fillPtdf(const NumericCircuit& nc, const LinearAnalysisOptions& options, uint64_t n_threads,
              LinearAnalysisResults& results, arma::uvec& covered) {
  const arma::uword nbus = nc.getBusCount();
  const arma::uword nbr = nc.getBranchCount();
  covered.zeros(nbr);
  results.shift_flows.zeros(nbr);
  const auto sizePtdf = [&] {
    if (results.PTDF.n_rows != nbr || results.PTDF.n_cols != nbus) results.PTDF.zeros(nbr, nbus);
  };
  const std::vector<arma::uvec> bus_sets = nc.getIslandBuses();
  if (bus_sets.empty()) {
    sizePtdf();
    return false;
  }
  // A circuit that is one island whole is its own slice: no copy of it is made.
  const bool whole = bus_sets.size() == 1 && nc.slicesToItself(bus_sets[0]);
  std::vector<NumericCircuit> islands;
  if (!whole) {
    islands.reserve(bus_sets.size());
    for (const arma::uvec& buses : bus_sets) islands.push_back(nc.slice(buses));
  }
  const std::size_t n_islands = whole ? 1 : islands.size();
  for (std::size_t i = 0; i < n_islands; ++i) {
    const NumericCircuit& island = whole ? nc : islands[i];
    const Injections injections = island.getInjections();
    // The island's bus sets as getSimulationIndices gives them; its log lines are not kept.
    SimulationIndices indices;
    Logger discarded;
    computeBusIndices(island.bus_data.types, injections.S0, discarded, /*verbose=*/false, indices);
    indices.fillControlIndices(island.branch_data);
    indices.fillPvpq();
    if (indices.vd.is_empty()) continue;
    const ConnectivityMatrices connectivity = island.getConnectivity();
    const LinearMatrices linear = island.getLinearMatrices(connectivity);
    bool singular = false;
    arma::mat block = computePtdf(linear.Bbus, linear.Bf, indices.no_slack, options.distribute_slack,
                                  options.correct_values, n_threads, &singular);
    if (singular) {
      results.singular = true;
      LogLine(results.logger, "Island ") << i << ": the base B matrix is singular; its PTDF is left zero";
    }
    const arma::uvec& buses = island.bus_data.original_indices;
    const arma::uvec& branches = island.branch_data.original_indices;
    if (!singular) {
      results.shift_flows.elem(branches) = results.Sbase * islandShiftFlows(island, connectivity, linear, block);
    }
    if (coversAll(buses, nbus) && coversAll(branches, nbr)) {
      results.PTDF = std::move(block);
    } else {
      sizePtdf();
      results.PTDF.submat(branches, buses) = block;
    }
    covered.elem(branches).ones();
  }
  sizePtdf();
  return true;
}

}  // namespace

LinearAnalysisResults runPtdfAnalysis(const NumericCircuit& nc, const LinearAnalysisOptions& options,
                                      uint64_t n_threads, ConnectivityMatrices& incidence) {
  // Only the PTDF is sized: an LODF of n_branch squared zeros would be written for nothing.
  LinearAnalysisResults results;
  results.n_bus = nc.getBusCount();
  results.n_branch = nc.getBranchCount();
  results.Sbase = nc.Sbase;
  results.LODF.reset();
  results.bridges.reset();
  results.startClock();
  arma::uvec covered;
  if (!fillPtdf(nc, options, n_threads, results, covered)) {
    results.logger.lines.emplace_back("run(): NO ISLANDS LOCATED !");
  }
  incidence = nc.getConnectivity().getActiveCopy(covered);
  results.stopClock();
  return results;
}

LinearAnalysisResults runLinearAnalysis(const NumericCircuit& nc, const LinearAnalysisOptions& options,
                                        uint64_t n_threads) {
  const arma::uword nbus = nc.getBusCount();
  const arma::uword nbr = nc.getBranchCount();
  LinearAnalysisResults results(nbus, nbr, nc.bus_data.names, nc.branch_data.names, nc.Sbase);
  results.startClock();

  // Branches inside an island with a PTDF; any other keeps the LODF column of an open branch.
  arma::uvec covered;
  if (!fillPtdf(nc, options, n_threads, results, covered)) {
    results.logger.lines.emplace_back("run(): NO ISLANDS LOCATED !");
    return results;
  }

  const ConnectivityMatrices connectivity = nc.getConnectivity().getActiveCopy(covered);
  results.LODF = computeLodf(connectivity.Cf, connectivity.Ct, results.PTDF, options.correct_values, results.bridges,
                             n_threads);
  for (arma::uword k = 0; k < nbr; ++k) {
    if (results.bridges[k] != 0) LogLine(results.logger, "Branch ") << results.branch_names[k] << " splits its island";
  }
  results.stopClock();
  return results;
}

LinearAnalysisResults runLinearAnalysisAt(uint64_t t, const HybridCircuit& circuit,
                                          const LinearAnalysisOptions& options) {
  return runLinearAnalysis(compileAt(circuit, t), options, 0);
}

}  // namespace tarvik
