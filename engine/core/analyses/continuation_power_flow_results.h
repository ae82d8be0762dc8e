#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "common/logger.h"

namespace tarvik {

// The accepted points of one traced island, in island bus and branch positions: entry k of each
// list belongs to the k-th point.
struct CpfResults {
  std::vector<arma::cx_vec> voltages;          // per unit
  std::vector<arma::cx_vec> power_injections;  // computed bus powers, per unit
  std::vector<arma::cx_vec> branch_flows;      // from-side power, MVA
  std::vector<arma::vec> branch_loading;       // Re(flow) / rate
  std::vector<double> lmbda;
  double error = 0.0;      // mismatch norm of the last accepted point
  bool converged = false;  // of the last accepted point

  void clear();
};

// One island's trace as matrices, one row per point, with the island's positions in the whole
// compiled circuit.
struct CpfFinalResults {
  arma::uvec original_idx;
  arma::uvec original_branch_idx;
  std::vector<std::string> bus_names;
  std::vector<std::string> branch_names;
  arma::cx_mat voltages;
  arma::cx_mat power_injections;
  arma::cx_mat branch_flows;
  arma::mat branch_loading;
  arma::vec lmbda;
  double error = 0.0;
  bool convergedAt = false;

  CpfFinalResults() = default;
  // std::invalid_argument when a point of res has fewer bus or branch values than the indices.
  CpfFinalResults(const CpfResults& res, const arma::uvec& bus_idx, const arma::uvec& branch_idx,
                  std::vector<std::string> bus_names, std::vector<std::string> branch_names);
};

class ContinuationPowerFlowResults {
 public:
  double elapsed = 0.0;
  int64_t start_time = 0;
  std::vector<CpfFinalResults> results;  // one per traced island, in island order
  Logger logger;  // why a trace ended before its stop rule, per island

  void startClock();
  // Stores and returns the seconds since startClock(), to whole microseconds.
  double stopClock();
  void addIslandResults(const CpfFinalResults& island);
};

}  // namespace tarvik
