#pragma once

// Linear (DC) sensitivities of one compiled time step.
//
// Per island with one slack bus s, the DC model gives the bus angles of an injection P (per unit)
//   Bbus(ns, ns) theta(ns) = P(ns),  theta(s) = 0,   ns = the non-slack buses,
// and the from-end branch flows f = Bf theta. The PTDF is the linear map P -> f:
//   PTDF(:, ns) = Bf(:, ns) Bbus(ns, ns)^-1,  PTDF(:, s) = 0    (the slack absorbs the injection)
// With the slack distributed, each injection is balanced by equal withdrawals w = 1/N at the N
// non-slack buses instead:  PTDF_dist = PTDF - (PTDF w) 1', so PTDF_dist P is the flow of P less
// its imbalance spread by w.
//
// Opening branch k (from bus a, to bus b) with pre-outage flow f_k moves the flows by
//   LODF(:, k) f_k,   LODF(:, k) = L(:, k) / (1 - L(k, k)),  L(:, k) = PTDF(:, a) - PTDF(:, b),
// with LODF(k, k) = -1. A branch with 1 - L(k, k) = 0 splits its island (no other path for its
// flow): its column is left zero but for the -1.
//
// A phase shift tau_k at the from end of branch k makes its flow bs_k (theta_f - theta_t - tau_k);
// the network sees it as the injections -Btau tau (Btau of linear_matrices.h), which sum to zero
// in every island. So the flows of injections P are
//   f = PTDF P + s,   s = -PTDF Btau tau - diag(bs) tau   (the shifters' flows, whatever the slack),
// the DC power flow's flows. Opening a branch moves the flows f, shifters included, by the same
// LODF column: f' = f + LODF(:, k) f_k (an opened shifter takes its injections with it).

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "common/logger.h"
#include "numeric/sparse_helpers.h"

namespace tarvik {

class HybridCircuit;
class NumericCircuit;
struct ConnectivityMatrices;

struct LinearAnalysisOptions {
  bool distribute_slack = true;  // balance each injection at the non-slack buses, not the slack
  bool correct_values = true;    // clip every PTDF and LODF entry into [-1, 1]
  bool verbose = false;
  double ptdf_threshold = 1e-5;  // sparsity threshold of the contingency group factors
  double lodf_threshold = 1e-5;

  LinearAnalysisOptions() = default;
  LinearAnalysisOptions(bool distribute_slack, bool correct_values, bool verbose, double ptdf_threshold,
                        double lodf_threshold)
      : distribute_slack(distribute_slack),
        correct_values(correct_values),
        verbose(verbose),
        ptdf_threshold(ptdf_threshold),
        lodf_threshold(lodf_threshold) {}
};

// Asks the system to back the storage of a large dense matrix not yet written with huge pages:
// the first writes then fault a few large pages instead of thousands of small ones. Advice only:
// nothing changes where it is not taken.
void adviseHugePages(arma::mat& matrix);

// 1 - L(k, k) below this in magnitude marks a branch that splits its island.
inline constexpr double kBridgeTolerance = 1e-9;

class LinearAnalysisResults {
 public:
  uint64_t n_bus = 0;
  uint64_t n_branch = 0;
  double Sbase = 100.0;
  std::vector<std::string> bus_names;
  std::vector<std::string> branch_names;
  arma::mat PTDF;        // n_branch x n_bus
  arma::mat LODF;        // n_branch x n_branch
  arma::uvec bridges;    // per branch: 1 when opening it splits its island
  arma::vec shift_flows;  // per branch: the flows (MW) the phase shifters drive with no injection
  Logger logger;
  // True when the B matrix of an island could not be factorised: that island's PTDF (and so its
  // LODF columns) are left zero, and the log says so.
  bool singular = false;
  double elapsed = 0.0;  // seconds
  int64_t start_time = 0;

  LinearAnalysisResults() : LinearAnalysisResults(0, 0, {}, {}, 100.0) {}
  LinearAnalysisResults(uint64_t n_bus, uint64_t n_branch, std::vector<std::string> bus_names,
                        std::vector<std::string> branch_names, double Sbase);

  // Sbase PTDF Pbus + shift_flows: branch flows (MW) of per-unit bus injections, one per bus
  // (std::invalid_argument otherwise), the phase shifters' flows included.
  arma::vec getBranchFlows(const arma::vec& Pbus) const;
  // The same for one column of injections per time step (n_bus rows), each with the shifters'
  // flows of this step.
  arma::mat getBranchFlowsTimeSeries(const arma::mat& Pbus) const;
  // Flows after opening the branches failed_idx together, from the pre-outage flows (one per
  // branch, std::invalid_argument otherwise; an index at or beyond n_branch: std::out_of_range).
  // The opened branches carry 0. Outages that split an island leave the system singular:
  // std::runtime_error "solve(): solution not found".
  arma::vec getMultipleFailureFlows(const arma::vec& flows, const arma::uvec& failed_idx) const;

  void startClock();
  void stopClock();
};

// PTDF of one island (island branches x island buses) from its DC matrices. no_slack lists every
// bus but the one slack, ascending. More than one slack bus (no_slack shorter by two or more) is
// refused with std::runtime_error; a singular system gives zeros, and *singular (when given) is
// set to whether the system was singular. The columns are spread over n_threads threads (0: every
// core); the result does not depend on their number.
arma::mat computePtdf(const arma::sp_mat& Bbus, const arma::sp_mat& Bf, const arma::uvec& no_slack,
                      bool distribute_slack, bool correct_values, uint64_t n_threads = 1, bool* singular = nullptr);

// LODF of a circuit from its PTDF and its branch-bus incidence Cf, Ct (a branch with an empty row
// gets the column of an open branch: zeros and -1 on the diagonal). bridges receives 1 for every
// branch that splits its island.
arma::mat computeLodf(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::mat& PTDF, bool correct_values,
                      arma::uvec& bridges, uint64_t n_threads = 1);

// The LODF of computeLodf column by column, for callers that need only some columns or use each
// once: column(k) equals column k of computeLodf(Cf, Ct, PTDF, correct_values, ...) bit for bit.
// Keeps a reference to PTDF, which must outlive it.
class LodfColumns {
 public:
  LodfColumns(const UwordSpMat& Cf, const UwordSpMat& Ct, const arma::mat& PTDF, bool correct_values);

  arma::uword size() const { return ptdf_.n_rows; }
  // Writes column k (n_branch entries) to out; returns true when branch k splits its island.
  // k below n_branch (std::out_of_range otherwise).
  bool column(arma::uword k, double* out) const;
  // For a branch with exactly one from-bus and one to-bus, each of weight 1 (the usual branch):
  // true with the PTDF columns of its from-bus and to-bus, from which column(k) is
  //   (from - to) / (1 - (from[k] - to[k])), clipped when the values are corrected, -1 at k,
  // to the same bits. False for any other branch (column() then serves). k below n_branch.
  bool plainEnds(arma::uword k, const double*& from, const double*& to) const;
  bool correctsValues() const { return correct_values_; }

 private:
  const arma::mat& ptdf_;
  bool correct_values_;
  UwordSpMat from_;  // per branch (column) its from-buses with their weights
  UwordSpMat to_;
};

// runLinearAnalysis without the LODF: LODF is left empty, bridges and the names too, and the log
// holds no line on bridges. `incidence` receives the active incidence of the branches inside an
// island with a PTDF, so that LodfColumns(incidence.Cf, incidence.Ct, PTDF, correct_values) gives
// the LODF of runLinearAnalysis.
LinearAnalysisResults runPtdfAnalysis(const NumericCircuit& numeric_circuit, const LinearAnalysisOptions& options,
                                      uint64_t n_threads, ConnectivityMatrices& incidence);

// The analysis of one compiled circuit, on n_threads threads (0: every core; workers that already
// run in parallel pass 1). Branches that split their island are named in the log, and so is an
// island whose B matrix is singular (its PTDF is left zero and `singular` is set).
LinearAnalysisResults runLinearAnalysis(const NumericCircuit& numeric_circuit, const LinearAnalysisOptions& options,
                                        uint64_t n_threads = 1);

// The circuit compiled at step t (std::out_of_range beyond its time steps), then analysed on
// every core.
LinearAnalysisResults runLinearAnalysisAt(uint64_t t, const HybridCircuit& circuit,
                                          const LinearAnalysisOptions& options);

}  // namespace tarvik
