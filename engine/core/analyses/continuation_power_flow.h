#pragma once

#include <armadillo>
#include <cstdint>
#include <vector>

#include "analyses/continuation_power_flow_options.h"
#include "analyses/continuation_power_flow_results.h"
#include "common/logger.h"
#include "model/enums.h"
#include "numeric/sparse_helpers.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

class HybridCircuit;

// One island to trace, everything in island positions and per unit unless said otherwise.
struct CpfIsland {
  arma::sp_cx_mat Ybus;  // the network and the constant-admittance loads (Ybus - diag(Y0))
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
  // Per bus, the reactive part of the compiled injection without the units' reactive set points
  // (what the bus's loads draw at lambda = 0; empty: Im Sbus_base): a point's units supply their
  // bus's computed reactive power plus that plus the transfer's share.
  arma::vec other_q;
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
// recorded), by a corrector that fails (not recorded) or after kCpfMaxPoints points; `log`, when
// given, receives why a trace ended before its stop rule.
//
// With reactive limits (Direct) every recorded point honours the units' limits:
// - a step that takes a unit beyond a limit is shortened to the point where the first unit
//   reaches it (regula falsi on the step); that point is recorded and the bus is held at the limit
//   from there, the next step leaving it the way the limit forces (the voltage below its set point
//   at Qmax, above it at Qmin);
// - a corrector that fails halves the step and retries, down to step_min;
// - under Nose, a step whose lambda falls below the last point's is retried with half the step
//   until step_min passes the nose: the nose then lies within step_min of the last points, however
//   long the first step. Where lambda already falls at the last point (its tangent points down),
//   the step that reached it crossed the nose: that point is dropped and the trace goes on from
//   the one before with half that step. With the natural parametrisation, which cannot pass a
//   nose, a corrector that fails at step_min places it.
// A trace that ends otherwise than by its stop rule is not converged (`converged` false).
CpfResults traceContinuationCurve(const CpfIsland& island, const ContinuationPowerFlowOptions& options,
                                  uint64_t base_overload_number, ReactivePowerControlMode control_q_mode,
                                  bool distributed_slack, Logger* log = nullptr);

// Compiles the circuit at t and traces every island with a slack bus and a non-slack bus. Checked
// before tracing (std::invalid_argument): the options (see validate()), input columns shorter than
// the compiled circuit's bus count, and a target equal to the base at every bus ("no transfer
// direction"); t beyond the circuit's steps fails in the compilation.
ContinuationPowerFlowResults runContinuationPowerFlowAt(uint64_t t, const HybridCircuit& circuit,
                                                        const ContinuationPowerFlowInputs& inputs,
                                                        const ContinuationPowerFlowOptions& options,
                                                        const PowerFlowOptions& pf_options);

}  // namespace tarvik
