#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "power_flow/power_flow_options.h"

namespace tarvik {

class HybridCircuit;
class NumericCircuit;
struct HelmSeries;
struct SimulationIndices;

// How far each bus is from voltage collapse, per requested step (rows) and bus of the compiled
// circuit (columns): sigma and its distance. Sbus holds each step's bus injections S0, per unit.
class SigmaAnalysisResults {
 public:
  SigmaAnalysisResults(arma::uword nbus, arma::uword nsteps);
  SigmaAnalysisResults(arma::uword nbus, arma::uword nsteps, std::vector<std::string> names);

  void startClock();
  double stopClock();

  std::vector<std::string> bus_names;
  arma::cx_mat Sbus;
  arma::mat distances;
  arma::mat sigma_re;
  arma::mat sigma_im;
  double elapsed = 0.0;
  int64_t start_time = 0;
};

// Sigma and distance of each bus of one island, in the island's bus order (sigma 0 at the slack
// buses).
struct SigmaIslandResults {
  explicit SigmaIslandResults(arma::uword nbus);

  arma::vec distances;
  arma::vec sigma_re;
  arma::vec sigma_im;
};

// Fills the island's record from the embedding series of its non-slack buses (helmCore started at
// the slack voltage, one column per bus of indices.no_slack): sigma from the approximant of the
// highest order the series reached, at the voltage of the island's first slack bus; the distance
// of every bus. std::runtime_error "indices array size ir biggest than subarray size" when the
// series and no_slack differ in size.
void computeSigmaIndices(SigmaIslandResults& island_results, const HelmSeries& series, const NumericCircuit& island,
                         const SimulationIndices& indices);

// One sigma per column of the voltage series U (and X, the series of 1 / conj(V)) of the embedding
// that starts at the slack voltage Vs, from the Pade approximant of order a of the series
// normalised to the slack (U / Vs and X conj(Vs)), evaluated at s = 1.
arma::cx_vec sigmaPadeValues(const arma::cx_mat& U, const arma::cx_mat& X, arma::uword a, arma::cx_double Vs);

// The distance of each (Re sigma, Im sigma) to the collapse boundary; -0.25 at sigma = 0, 0 on the
// boundary. NaN where the closed form has no real value.
arma::vec sigmaDistances(const arma::vec& sigma_re, const arma::vec& sigma_im);

// Every island with a slack bus of every requested step (in request order; duplicates get their
// own rows). Checked before any work: pf_options.max_iter of at least 2 (std::invalid_argument)
// and the time indices (std::out_of_range). A step without islands keeps a zero row.
SigmaAnalysisResults runSigmaAnalysis(const HybridCircuit& circuit, const PowerFlowOptions& pf_options,
                                      const std::vector<uint64_t>& time_indices);

// The same for one compiled circuit: one row.
SigmaAnalysisResults runSingleTimeSigmaAnalysis(const NumericCircuit& numeric_circuit,
                                                const PowerFlowOptions& pf_options);

}  // namespace tarvik
