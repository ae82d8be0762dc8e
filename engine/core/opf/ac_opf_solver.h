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

// The AC optimal power flow of one compiled circuit at one time step. It alternates two kinds of
// step around the working voltages:
//  - OPF steps: the linear program of solveAcOpfSubproblem (dispatch and voltage increments);
//  - once those stop improving, PF steps (correctAcOpfStep): the specified powers of the best OPF
//    step are held and the voltages corrected by a Newton step with a backtracking line search.
// A step is accepted when its mismatch is below the best one; the increment bounds then grow by
// 1.2, else they halve. After six failures in a row, a non-optimal program or an error more than
// twice the best, the loop changes to PF steps, and in PF steps it stops. At most max_iter - 1
// steps; converged when the mismatch is below the tolerance. Units are priced at their average
// cost at the last dispatch (P in MW).
//
// The returned state is the best one, in MW/MVAr where the results say so, with the dispatch of
// the units at slack and PV buses made physical: what the solved voltages require there (the
// computed injection plus the local load minus the other injections), shared by Pmax (P, slack
// buses) and by Qmax - Qmin (Q). When no step was ever accepted it is built from V0 with
// `converged` false; a circuit without any bus in service is returned as solved, untouched. V0
// holds one voltage per bus (std::invalid_argument otherwise).
AcOpfState solveAcOpfTimeStep(const NumericCircuit& nc, const NumericCircuitMatrices& matrices,
                              const std::vector<NumericCircuitMatrices>& islands, const arma::cx_vec& V0,
                              const NonlinearOpfOptions& options);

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
  double step_factor = 0.5;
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
