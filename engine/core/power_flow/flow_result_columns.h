#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "common/logger.h"

namespace tarvik {

class HybridCircuit;

// What the power-flow and the short-circuit results hold alike beside their own bus and branch
// matrices: the HVDC flows by requested step, the branch and HVDC ends, the time stamps, the
// element names, the run clock and the log. Powers in MW, HVDC loading in %.
class FlowResultColumns {
 public:
  FlowResultColumns(arma::uword nbus, arma::uword nbr, arma::uword nhvdc, const arma::uvec& times);

  // Each list must have as many names as there are columns ("Tarvik assertion error" otherwise).
  void setBusNames(std::vector<std::string> names);
  void setBranchNames(std::vector<std::string> names);
  void setHvdcNames(std::vector<std::string> names);
  // Run clock: startClock() starts it, stopClock() stores and returns the seconds since, to the
  // microsecond.
  void startClock();
  double stopClock();

  // The start of a run over the circuit: the columns take its calculation node, calculation branch
  // and HVDC line names, and the clock starts. false, with the clock stopped, for a run of no step.
  bool startRun(const HybridCircuit& circuit);

  arma::mat hvdc_Pf;
  arma::mat hvdc_Pt;
  arma::mat hvdc_losses;
  arma::mat hvdc_loading;
  // Bus positions of each branch's and HVDC link's two ends at the first row's step (zero for no rows).
  arma::uvec F;
  arma::uvec T;
  arma::uvec hvdc_F;
  arma::uvec hvdc_T;
  arma::uvec time_indices;  // the time stamps of the requested steps
  std::vector<std::string> bus_names;
  std::vector<std::string> branch_names;
  std::vector<std::string> hvdc_names;
  double elapsed = 0.0;
  int64_t start_time = 0;
  Logger logger;
};

}  // namespace tarvik
