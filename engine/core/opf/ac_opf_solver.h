#pragma once

#include <armadillo>
#include <cstddef>
#include <vector>

#include "numeric/q_limits.h"
#include "opf/ac_opf_options.h"
#include "opf/ac_opf_state.h"

namespace tarvik {

class NumericCircuit;
struct NumericCircuitMatrices;

// The AC optimal power flow of one compiled circuit at one time step, a sequential linear
// program with a trust region. Each step solves the program of solveAcOpfSubproblem around the
// accepted iterate x (voltages and dispatch): the bus balances linearised at every bus in
// service (the slack units cover the losses within their limits, the units' reactive output
// stays within its limits), the flow limits at both ends, and moves of at most
// r * min(max_va, 0.1884 rad), r * min(max_vm, 0.03 p.u.) and r * (Pmax - Pmin). Only the branches whose flow came
// within 90 % of their rate (at an iterate or a candidate) have flow rows; a candidate that breaks
// the rate of a branch left out is solved again with its rows. Each program starts from the
// basis of the one before. Its merit
//   phi = cost + rho |imbalance|_1 + overload price * overload + rho * voltage deviation
// (rho above every price of the input) decides: a step is accepted when phi falls by at least a
// tenth of what the program predicted; r doubles (up to 1) after a step that did three quarters
// of it and shrinks to a quarter after a rejected or poor one, so that a price that flips with
// the dispatch (the losses) cannot make the dispatch cycle. At most max_iter - 1 steps;
// converged when an accepted iterate's largest imbalance is below the tolerance, the program
// with the whole region (r = 1, every unit's whole share) finds nothing worth more than a
// 1e-4 part of the merit (or that whole region's step was rejected there and a narrower one
// finds nothing), and the iterate keeps every voltage and flow limit within the tolerance.
// With optimize_voltage_set_points the magnitudes of the buses units hold move like those of PQ
// buses. A solve that does not converge names why in the state's `notes`; every shed load is
// named there too.
//
// The returned state is the last accepted iterate, in MW/MVAr where the results say so; the
// limits it breaks are named in `bus_voltage_deviation` (the p.u. change that would bring the
// magnitude within its limits) and
// `branch_overload` (p.u. beyond the rate at the worse end), zero elsewhere, and `rates` holds
// the rates used (MW). When no step was accepted it is built from V0 with `converged` false; a
// circuit without any bus in service is returned as solved, untouched. V0 holds one voltage
// per bus (std::invalid_argument otherwise).
AcOpfState solveAcOpfTimeStep(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                              const std::vector<NumericCircuitMatrices>& islands, const arma::cx_vec& V0,
                              const NonlinearOpfOptions& options);

// The step of the line search of a PF step shrinks by this factor after each trial.
inline constexpr double kAcOpfLineSearchFactor = 0.5;
// The mismatch (p.u.) below which a PF step applies the reactive limits of the PV buses' units:
// nearer the solution, where the units' reactive output has settled.
inline constexpr double kAcOpfQControlMismatch = 0.01;

// Inputs of one PF step.
struct AcOpfCorrectionInput {
  const NumericCircuit& nc;
  const NumericCircuitMatrices& matrices;
  const std::vector<NumericCircuitMatrices>& islands;
  const arma::cx_vec& Sbus;  // specified constant-power injections (p.u.)
  const arma::cx_vec& V_start;
  double mu0 = 1.0;
  const QLimits& q_limits;
  const arma::vec& rates;  // p.u.
  std::size_t max_iter = 20;
  double step_factor = kAcOpfLineSearchFactor;
  double tolerance = 1e-6;
  ReactivePowerControlMode control_q_mode = ReactivePowerControlMode::Direct;
  int verbose = 0;
};

// One PF step on the working state W, island by island when the islands are given (its units' dispatch is kept): Newton direction of the
// mismatch f(V) = [Re(Scalc - S) at pvpq; Im(Scalc - S) at pq], S = ZIP(Sbus, I0, Y0, |V|), then
// V - step * direction with step = mu0, mu0 * factor, ... until the mismatch improves. Near the
// solution the PV buses whose units leave their reactive limits become PQ at that limit.
void correctAcOpfStep(AcOpfState& W, const AcOpfCorrectionInput& in);

// Prints the bus and branch tables of one iteration to standard output.
void reportAcOpfIteration(std::size_t iteration, const NumericCircuit& nc, const AcOpfState& state,
                          const arma::vec& Pf, const arma::vec& Pt);

}  // namespace tarvik
