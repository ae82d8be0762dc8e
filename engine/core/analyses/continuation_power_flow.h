#pragma once

#include <armadillo>
#include <cstdint>
#include <vector>

#include "analyses/continuation_power_flow_options.h"
#include "analyses/continuation_power_flow_results.h"
#include "model/enums.h"
#include "numeric/sparse_helpers.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

class HybridCircuit;

// One island to trace, everything in island positions and per unit unless said otherwise.
struct CpfIsland {
  arma::sp_cx_mat Ybus;
  arma::sp_cx_mat Yf;
  arma::sp_cx_mat Yt;
  UwordSpMat Cf;
  UwordSpMat Ct;
  arma::vec rates;  // MVA
  arma::cx_vec I0;  // constant-current injections
  arma::cx_vec Sbus_base;
  arma::cx_vec Sbus_target;
  arma::vec installed_power;  // per bus, MVA
  arma::cx_vec V;             // start voltages
  arma::vec qmax_bus;
  arma::vec qmin_bus;
  std::vector<BusType> types;
  arma::uvec pv;
  arma::uvec pq;
  arma::uvec vd;
  double Sbase = 100.0;
};

// The largest number of points of one trace.
inline constexpr std::size_t kCpfMaxPoints = 100000;

// Traces the island's steady states while its injections move from Sbus_base towards
// Sbus_target: predict along the tangent, correct, (redistribute the slack), record, (switch
// reactive limits), test the stop rule, (adapt the step). Ends by the stop rule (its last point
// recorded), by a corrector that fails (not recorded) or after kCpfMaxPoints points.
CpfResults traceContinuationCurve(const CpfIsland& island, const ContinuationPowerFlowOptions& options,
                                  uint64_t base_overload_number, ReactivePowerControlMode control_q_mode,
                                  bool distributed_slack);

// Compiles the circuit at t and traces every island with a slack bus and a non-slack bus. Checked
// before tracing (std::invalid_argument): the options (see validate()), input columns shorter than
// the compiled circuit's bus count, and a target equal to the base at every bus ("no transfer
// direction"); t beyond the circuit's steps fails in the compilation.
ContinuationPowerFlowResults runContinuationPowerFlowAt(uint64_t t, const HybridCircuit& circuit,
                                                        const ContinuationPowerFlowInputs& inputs,
                                                        const ContinuationPowerFlowOptions& options,
                                                        const PowerFlowOptions& pf_options);

}  // namespace tarvik
