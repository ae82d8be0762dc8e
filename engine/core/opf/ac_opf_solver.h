#pragma once

#include <armadillo>
#include <cstddef>
#include <vector>

#include "opf/ac_opf_options.h"
#include "opf/ac_opf_state.h"

namespace tarvik {

class NumericCircuit;
struct NumericCircuitMatrices;
struct AcOpfBalanceBuses;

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

// What the correction of a step reads besides the state it corrects.
struct AcOpfStepCorrection {
  const NumericCircuit& nc;
  const NumericCircuitMatrices& matrices;
  const std::vector<NumericCircuitMatrices>& islands;  // empty: the circuit is one island
  const std::vector<AcOpfBalanceBuses>& sets;          // acOpfBalanceBuses of the same circuit and islands
  const arma::vec& prices;  // per generator: what is left at a slack bus goes to the cheapest one with room
  bool reactive_limits = true;   // the units' reactive output stays within [Qmin, Qmax]
  bool free_set_points = false;  // the magnitudes of held buses may leave their set points
  double tolerance = 1e-6;       // p.u.
};

// The correction of a step's candidate s (per unit), the dispatch held: Newton steps on the power
// flow of s's specified injections Sbus, then the units at slack buses take the active power and
// those at slack and PV buses the reactive power the voltages need there, each within its limits
// (shared by Pmax and by Qmax - Qmin); what a slack bus's units cannot take goes to the cheapest
// dispatchable generator with room at a PV or PQ bus of the island (the dearest for a surplus),
// and the power flow is solved again. With free set points, a held bus whose units cannot give
// what its voltage needs keeps them at that limit and lets its magnitude go. What is left stays
// as imbalance in s.error; s's voltages, specified injections, dispatch and branch flows are
// those of the corrected point.
void correctStep(AcOpfState& s, const AcOpfStepCorrection& in);

// Prints the bus and branch tables of one iteration to standard output.
void reportAcOpfIteration(std::size_t iteration, const NumericCircuit& nc, const AcOpfState& state,
                          const arma::vec& Pf, const arma::vec& Pt);

}  // namespace tarvik
